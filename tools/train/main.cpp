// kelo-train: trains an acoustic-model database from transcribed recordings,
// and measures forced alignments against known phone times.
//
//   kelo-train train --corpus LIST --work DIR --out DB --set NAME --phonemes CHARS
//                    [--context-phonemes CHARS] [--min-context N] [--mixtures 2,4]
//                    [--iterations N] [--threads N] [--seed N] [--from-stage K]
//                    [--options -ne-nm-zs-] [--version N]
//   kelo-train eval --db DB --list LIST
//
// A corpus line is "wav<TAB>transcript" (see Network.h for the transcript); an
// evaluation line may add "<TAB>start:end start:end ..." in seconds, one pair per
// phoneme of the transcript; without it only the share that aligns and the
// likelihood are counted.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "tools/train/Evaluate.h"
#include "tools/train/Trainer.h"

namespace {

using namespace train;

int Usage() {
    std::cerr << "usage: kelo-train train --corpus LIST --work DIR --out DB --set NAME --phonemes CHARS [...]\n"
                 "       kelo-train eval --db DB --list LIST\n";
    return 2;
}

bool ParseArgs(int argc, char** argv, std::map<std::string, std::string>& args) {
    for (int i = 2; i < argc; i += 2) {
        const std::string key = argv[i];
        if (key.rfind("--", 0) != 0 || i + 1 >= argc) return false;
        args[key.substr(2)] = argv[i + 1];
    }
    return true;
}

void ParseOptions(const std::string& word, DatabaseHeader& h) {
    h.options = CSignalProcessingOption();
    h.options.normalizeLogEnergy = word.find("ne") != std::string::npos;
    h.options.normalizeCepstralMean = word.find("nm") != std::string::npos;
    h.options.zeroSampleMean = word.find("zs") != std::string::npos;
    h.signalEnhancement = word.find("se") != std::string::npos;
}

int Train(std::map<std::string, std::string>& a) {
    for (const char* need : {"corpus", "work", "out", "set", "phonemes"})
        if (!a.count(need)) return Usage();
    TrainConfig c;
    c.corpus = a["corpus"];
    c.workDir = a["work"];
    c.output = a["out"];
    c.header.phonemeSet = a["set"];
    c.header.frameDef = StandardFrameDef();
    c.header.version = a.count("version") ? std::atoi(a["version"].c_str()) : 0;
    ParseOptions(a.count("options") ? a["options"] : "-ne-nm-zs-", c.header);
    c.phonemes = a["phonemes"];
    c.contextPhonemes = a.count("context-phonemes") ? a["context-phonemes"] : "";
    if (a.count("min-context")) c.minContextCount = std::atoi(a["min-context"].c_str());
    if (a.count("iterations")) c.iterations = std::atoi(a["iterations"].c_str());
    if (a.count("threads")) c.threads = std::atoi(a["threads"].c_str());
    if (a.count("seed")) c.seed = static_cast<unsigned>(std::strtoul(a["seed"].c_str(), nullptr, 10));
    if (a.count("from-stage")) c.fromStage = std::atoi(a["from-stage"].c_str());
    if (a.count("mixtures")) {
        c.mixtures.clear();
        std::istringstream in(a["mixtures"]);
        std::string item;
        while (std::getline(in, item, ',')) c.mixtures.push_back(std::atoi(item.c_str()));
    }
    Trainer trainer(c);
    if (!trainer.LoadCorpus()) return 1;
    return trainer.Run();
}

int Eval(std::map<std::string, std::string>& a) {
    if (!a.count("db") || !a.count("list")) return Usage();
    ModelSet models;
    DatabaseHeader header;
    if (int rc = ModelSet::Load(a["db"], models, &header); rc != 0) {
        std::cerr << "cannot load " << a["db"] << ": " << rc << "\n";
        return 1;
    }
    const LabelRule rule = LabelRule::ForSet(header.phonemeSet);
    const CWaveFrameDef& def = header.frameDef;
    const double rate = def.GetNumSamplesPerSecond();
    std::ifstream in(a["list"]);
    std::string line;
    EvalStats total;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream fields(line);
        std::string wav, transcript, times;
        if (!std::getline(fields, wav, '\t') || !std::getline(fields, transcript, '\t')) continue;
        std::getline(fields, times);
        std::vector<PhoneTime> truth;
        std::istringstream ts(times);
        std::string pair;
        while (ts >> pair) {
            const size_t colon = pair.find(':');
            if (colon == std::string::npos) continue;
            truth.push_back({std::atof(pair.substr(0, colon).c_str()), std::atof(pair.substr(colon + 1).c_str())});
        }
        std::vector<Utterance> utts(1);
        utts[0].wav = wav;
        if (LoadFeatures(utts, def, header.options, "", header.signalEnhancement) != 0 ||
            utts[0].frames == 0) {
            ++total.utterances;
            continue;
        }
        Network net;
        std::string error;
        if (!net.Build(models, Transcript::Parse(transcript), rule, error)) {
            std::cerr << wav << ": " << error << "\n";
            ++total.utterances;
            continue;
        }
        const Alignment al = ViterbiAlign(net, models, utts[0].features.data(), utts[0].frames);
        if (times.empty())
            total.Add(CountAlignment(al, utts[0].frames));
        else
            total.Add(ScoreAlignment(net, al, truth, utts[0].frames, def.GetNumSamplesBetweenFrames() / rate,
                                     def.GetNumSamplesPerFrame() / rate));
    }
    std::cout << total.Report() << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::map<std::string, std::string> args;
    if (!ParseArgs(argc, argv, args)) return Usage();
    const std::string command = argv[1];
    if (command == "train") return Train(args);
    if (command == "eval") return Eval(args);
    return Usage();
}

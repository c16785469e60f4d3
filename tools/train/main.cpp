// kelo-train: trains an acoustic-model database from transcribed recordings,
// and measures forced alignments against known phone times.
//
//   kelo-train train --corpus LIST --work DIR --out DB --set NAME --phonemes CHARS
//                    [--context-phonemes CHARS] [--min-context N] [--mixtures 2,4]
//                    [--iterations N] [--threads N] [--seed N] [--from-stage K]
//                    [--labelled-passes N] [--baum-welch 1] [--skip-phonemes CHARS]
//                    [--options -ne-nm-zs-] [--version N]
//   kelo-train eval --db DB --list LIST [--contrast 1] [--gop FILE] [--offsets FILE]
//   kelo-train times --db DB --list LIST --out LIST [--onsets 1]
//
// A corpus line is "wav<TAB>transcript" (see Network.h for the transcript); an
// evaluation line may add "<TAB>start:end start:end ..." in seconds, one pair per
// phoneme of the transcript; without it only the share that aligns and the
// likelihood are counted. eval names every line it cannot judge and then exits
// with 1; with --contrast 1 it also reports how often the right transcript
// scores above another sentence and above near-silence; with --gop FILE it
// writes each phoneme's plain goodness-of-pronunciation score to FILE, with
// --offsets FILE each phoneme's signed boundary offsets. times writes the list again with the
// pronunciation each line aligns best with and its phone times; with --onsets 1 (Mandarin databases
// only: the rule knows Mandarin's voiceless initials) a voiceless initial ends where the voicing of
// its final starts; see PhoneTiming.h.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <locale>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "tools/train/Evaluate.h"
#include "tools/train/PhoneTiming.h"
#include "tools/train/Trainer.h"

namespace {

using namespace train;

int Usage() {
    std::cerr << "usage: kelo-train train --corpus LIST --work DIR --out DB --set NAME --phonemes CHARS [...]\n"
                 "       kelo-train eval --db DB --list LIST [--contrast 1] [--gop FILE] [--offsets FILE]\n"
                 "       kelo-train times --db DB --list LIST --out LIST [--onsets 1]\n";
    return 2;
}

// Options "--key value"; false (with a message) for anything else or a key the command does not take.
bool ParseArgs(int argc, char** argv, const std::set<std::string>& known, std::map<std::string, std::string>& args) {
    for (int i = 2; i < argc; i += 2) {
        const std::string key = argv[i];
        if (key.rfind("--", 0) != 0 || i + 1 >= argc || !known.count(key.substr(2))) {
            std::cerr << "kelo-train " << argv[1] << ": unknown option or missing value: " << key << "\n";
            return false;
        }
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
    if (a.count("skip-phonemes")) c.skipPhonemes = a["skip-phonemes"];
    if (a.count("baum-welch")) c.baumWelch = a["baum-welch"] == "1";
    if (a.count("labelled-passes")) c.labelledPasses = std::atoi(a["labelled-passes"].c_str());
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
    EvalOptions options;
    options.contrast = a.count("contrast") && a["contrast"] == "1";
    std::ofstream gop, offsets;
    for (auto [key, stream, target] : {std::tuple{"gop", &gop, &options.gop}, {"offsets", &offsets, &options.offsets}}) {
        if (!a.count(key)) continue;
        stream->open(a[key]);
        stream->imbue(std::locale::classic());
        if (!*stream) {
            std::cerr << a[key] << ": cannot write\n";
            return 1;
        }
        *target = stream;
    }
    return EvalCommand(a["db"], a["list"], options, std::cout, std::cerr);
}

int Times(std::map<std::string, std::string>& a) {
    if (!a.count("db") || !a.count("list") || !a.count("out")) return Usage();
    const bool onsets = a.count("onsets") && a["onsets"] == "1";
    return TimesCommand(a["db"], a["list"], a["out"], onsets, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    const std::set<std::string> trainKeys = {"corpus", "work", "out", "set", "phonemes", "context-phonemes",
                                             "min-context", "mixtures", "iterations", "threads", "seed",
                                             "from-stage", "options", "version", "labelled-passes", "baum-welch", "skip-phonemes"};
    const std::set<std::string> evalKeys = {"db", "list", "contrast", "gop", "offsets"};
    const std::set<std::string> timesKeys = {"db", "list", "out", "onsets"};
    std::map<std::string, std::string> args;
    if (command == "train") return ParseArgs(argc, argv, trainKeys, args) ? Train(args) : Usage();
    if (command == "eval") return ParseArgs(argc, argv, evalKeys, args) ? Eval(args) : Usage();
    if (command == "times") return ParseArgs(argc, argv, timesKeys, args) ? Times(args) : Usage();
    return Usage();
}

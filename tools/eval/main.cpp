// kelo-eval: aligns recordings to their sentences with the shipped models and reports how the
// alignment went.
//
//   kelo-eval align --list LIST --language en|cmn|ja --data DIR --out DIR
//                   [--db-version N] [--other-sentence 1]
//
// A list line is "id<TAB>WAV path<TAB>UTF-8 text" (16-bit mono WAV at the models' rate). The tool
// writes DIR/alignments.tsv (a row per word and phone, and a result row per recording) and
// DIR/<id>.TextGrid, and prints the counts: recordings, aligned, rejected, failed, mean rank; the
// exit status is 1 when any recording failed (unreadable, silent or not analysed). Times are in
// seconds of the recording, a frame boundary halfway between two window centres.
// --db-version sets the model database's version for the run (measuring the Mandarin silence
// adjustment); --other-sentence 1 aligns each recording to the next line's text instead (how
// often a wrong sentence is rejected).
//
//   kelo-eval grade (--list LIST | --learners DIR --references DIR --language en|cmn|ja)
//                   --data DIR --out DIR [--vocab]
//
// Grades learner recordings against teacher recordings of the same sentences. A list line is
// "id<TAB>learner file<TAB>reference file<TAB>language<TAB>UTF-8 text"; the folder form takes
// every NAME.wav of --learners with NAME.txt beside it and --references/NAME.wav. Any voice file,
// resampled to the models' rate. --vocab grades English single words in vocabulary mode. Writes
// DIR/sentences.tsv, DIR/words.tsv and DIR/phonemes.tsv (a failing item gets an error row) and
// prints the counts: items, graded, failed. Language codes are read in any case. The exit status is
// 1 when any item failed (after every row is written), as for kelo-train eval.
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio/Wave.h"
#include "tools/eval/Eval.h"
#include "tools/grading/GradeRun.h"
#include "tools/train/Features.h"

namespace {

struct Line {
    std::string id, wav, text;
};

int Usage() {
    std::cerr << "usage: kelo-eval align --list LIST --language en|cmn|ja --data DIR --out DIR [--db-version N]"
                 " [--other-sentence 1]\n"
                 "       kelo-eval grade (--list LIST | --learners DIR --references DIR --language en|cmn|ja)"
                 " --data DIR --out DIR [--vocab]\n";
    return 2;
}

int GradeMain(int argc, char** argv) {
    std::map<std::string, std::string> args;
    grading::Options options;
    for (int i = 2; i < argc; ++i) {
        const std::string key = argv[i];
        if (key == "--vocab") {
            options.vocab = true;
        } else if (key.rfind("--", 0) == 0 && i + 1 < argc) {
            args[key.substr(2)] = argv[++i];
        } else {
            return Usage();
        }
    }
    if (!args.count("data") || !args.count("out")) return Usage();
    std::vector<grading::Item> items;
    if (args.count("list")) {
        std::string error;
        if (!grading::ReadList(args["list"], items, error)) {
            std::cerr << "kelo-eval: " << error << '\n';
            return 1;
        }
    } else if (args.count("learners") && args.count("references") && args.count("language")) {
        items = grading::ReadFolder(args["learners"], args["references"], args["language"]);
    } else {
        return Usage();
    }
    grading::Run run(args["data"], args["out"], options);
    if (!run.IsOpen()) {
        std::cerr << "kelo-eval: cannot write the TSV files in " << args["out"] << '\n';
        return 1;
    }
    int graded = 0;
    for (const grading::Item& item : items) graded += run.Grade(item) ? 1 : 0;
    std::cout << "items " << items.size() << "  graded " << graded << "  failed " << items.size() - graded << '\n';
    if (!run.Close()) {
        std::cerr << "kelo-eval: the TSV files in " << args["out"] << " could not be written whole\n";
        return 1;
    }
    return graded == static_cast<int>(items.size()) ? 0 : 1;
}

// An id becomes a file name: only letters, digits, '-', '_' and '.' are kept.
std::string SafeName(const std::string& id) {
    std::string name;
    for (char c : id) name += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
    return name.empty() || name[0] == '.' ? "_" + name : name;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "grade") return GradeMain(argc, argv);
    if (argc < 2 || std::string(argv[1]) != "align") return Usage();
    std::map<std::string, std::string> args;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key.rfind("--", 0) != 0) return Usage();
        args[key.substr(2)] = argv[i + 1];
    }
    eval::Language language;
    if (!args.count("list") || !args.count("data") || !args.count("out") ||
        !eval::ParseLanguage(args["language"], language))
        return Usage();

    CDictionary dict;
    CPhonemeDB db;
    const std::filesystem::path data(args["data"]);
    if (dict.LoadFromFile((data / eval::DictionaryFile(language)).string().c_str()) != 0 ||
        db.LoadFromFile((data / eval::DatabaseFile(language)).string().c_str()) != 0) {
        std::cerr << "kelo-eval: cannot load the dictionary or models from " << data << '\n';
        return 1;
    }
    if (args.count("db-version")) {
        const std::string& text = args["db-version"];
        int version = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version);
        if (error != std::errc() || end != text.data() + text.size()) return Usage();
        db.SetVersion(version);
    }

    std::ifstream list(args["list"]);
    if (!list) {
        std::cerr << "kelo-eval: cannot read " << args["list"] << '\n';
        return 1;
    }
    std::vector<Line> lines;
    for (std::string row; std::getline(list, row);) {
        if (!row.empty() && row.back() == '\r') row.pop_back();
        std::istringstream fields(row);
        Line line;
        if (std::getline(fields, line.id, '\t') && std::getline(fields, line.wav, '\t') &&
            std::getline(fields, line.text))
            lines.push_back(line);
    }
    const bool other = args.count("other-sentence") && args["other-sentence"] == "1";

    const std::filesystem::path out(args["out"]);
    std::filesystem::create_directories(out);
    std::ofstream tsv(out / "alignments.tsv");
    if (!tsv) {
        std::cerr << "kelo-eval: cannot write " << (out / "alignments.tsv") << '\n';
        return 1;
    }
    bool written = true;  // every TextGrid and row written whole
    int aligned = 0, rejected = 0, failed = 0, ranked = 0, ended = 0;
    double rankSum = 0.0, endErrorSum = 0.0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const std::string& text = other && lines.size() > 1 ? lines[(i + 1) % lines.size()].text : line.text;
        CWave wave;
        bool loaded = true;
        try {
            wave.Load(line.wav.c_str());
        } catch (...) {
            loaded = false;
        }
        const WAVEFORMATEX format = wave.GetFormat();
        if (!loaded || wave.GetBuffer() == nullptr || format.nChannels != 1 || format.wBitsPerSample != 16) {
            std::cerr << "kelo-eval: cannot read " << line.wav << '\n';
            ++failed;
            continue;
        }
        const auto* samples = reinterpret_cast<const short*>(wave.GetBuffer());
        const DWORD count = wave.GetNumSamples() / 2;  // bytes to 16-bit samples
        if (const std::string silent = train::SilenceError(train::PeakAmplitude(samples, count)); !silent.empty()) {
            std::cerr << "kelo-eval: " << line.wav << ": " << silent << '\n';
            ++failed;
            continue;
        }
        const eval::Result result = eval::Analyse(line.id, samples, count, format.nSamplesPerSec, db, dict, language,
                                                  eval::TextForDictionary(language, text));
        eval::WriteRows(tsv, result);
        std::ofstream grid(out / (SafeName(line.id) + ".TextGrid"));
        eval::WriteTextGrid(grid, result);
        grid.close();
        if (grid.fail()) {
            std::cerr << "kelo-eval: cannot write the TextGrid of " << line.id << '\n';
            written = false;
        }
        if (result.result == 0) ++aligned;
        else if (result.rejected) ++rejected;
        else ++failed;
        if (!result.words.empty() && result.energyEndSec >= 0.0) {
            endErrorSum += std::abs(result.words.back().end - result.energyEndSec);
            ++ended;
        }
        if (result.avgRank >= 0.0) {
            rankSum += result.avgRank;
            ++ranked;
        }
    }
    std::cout << "recordings " << lines.size() << "  aligned " << aligned << "  rejected " << rejected << "  failed "
              << failed << "  mean rank " << (ranked ? rankSum / ranked : -1.0) << "  mean |end - energy end| s "
              << (ended ? endErrorSum / ended : -1.0) << '\n';
    tsv.close();
    if (tsv.fail()) {
        std::cerr << "kelo-eval: cannot write " << (out / "alignments.tsv") << '\n';
        written = false;
    }
    return failed || !written ? 1 : 0;
}

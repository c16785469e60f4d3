// kelo-grading-tables: derives the grading tables that are not given (Japanese and Mandarin ratio
// thresholds, English state-length limits) from speech analysed by the engine itself, and writes
// them as a generated source with a notes section.
//
//   kelo-grading-tables --data DIR --list LANG:KIND:LIST [--list ...] --source OUT.cpp --notes OUT.md
//                       [--min-samples N] [--ja-t0-level Q] [--ja-vowel-t0-level Q]
//                       [--ja-phoneme-t0-level "PHONEMES=Q ..."] [--rows all|ja|en]
//
// LANG is en, cmn or ja; KIND is train (derives the tables) or heldout (the English check). A list
// line is "id<TAB>WAV path<TAB>UTF-8 text" (16-bit mono WAV at the models' rate), as kelo-eval's.
// --ja-t0-level gives the Japanese rows a t0 level of their own in place of the one fitted on
// English, --ja-vowel-t0-level the rows of the five vowels, --ja-phoneme-t0-level the rows of the
// phonemes named, group by group (QJP characters, such as "n=0.9 dgz=0.2") (t1..t4 keep the fitted
// levels);
// --rows ja derives the Japanese rows only and writes the Mandarin ratio rows and the English
// state-length rows as the built-in tables hold them; --rows en derives the English state-length
// rows only (after new English models) and writes the Japanese and Mandarin rows as built in.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/grading/AnalysedList.h"
#include "tools/grading/TableDerivation.h"

namespace {

int Usage() {
    std::cerr << "usage: kelo-grading-tables --data DIR --list en|cmn|ja:train|heldout:LIST [--list ...] "
                 "--source OUT.cpp --notes OUT.md [--min-samples N] [--ja-t0-level Q] "
                 "[--ja-vowel-t0-level Q] [--ja-phoneme-t0-level \"PHONEMES=Q ...\"] [--rows all|ja|en]\n";
    return 2;
}

// A level in 0..1, the whole text.
bool ParseLevel(const std::string& text, double& level) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    return (in >> level) && (in >> std::ws).eof() && level >= 0.0 && level <= 1.0;
}

// "PHONEMES=Q ...": groups of phonemes (at least one each, each phoneme in one group) and their t0
// levels, apart by spaces (a group's other levels are set once they are fitted).
bool ParsePhonemeLevels(const std::string& text, std::vector<gradingtables::PhonemeLevels>& groups) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    std::string item, named;
    while (in >> item) {
        const size_t at = item.find('=');
        gradingtables::PhonemeLevels group{item.substr(0, at), {}};
        if (at == 0 || at == std::string::npos || !ParseLevel(item.substr(at + 1), group.levels.t0)) return false;
        for (char p : group.phonemes)
            if (named.find(p) != std::string::npos) return false;
        named += group.phonemes;
        groups.push_back(group);
    }
    return !groups.empty();
}

struct ListArg {
    eval::Language language;
    bool heldOut = false;
    std::string path;
};

bool ParseList(const std::string& text, ListArg& arg) {
    const size_t a = text.find(':'), b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos) return false;
    const std::string kind = text.substr(a + 1, b - a - 1);
    if (kind != "train" && kind != "heldout") return false;
    arg.heldOut = kind == "heldout";
    arg.path = text.substr(b + 1);
    return eval::ParseLanguage(text.substr(0, a), arg.language) && !arg.path.empty();
}

// Analyses every line of a list into stats, `lines` the number of lines read; false (and a line on
// stderr) when the dictionary or models cannot be loaded from `data`, the list cannot be opened, or a
// training list gives no accepted recording. A held-out list may give none: it only checks the tables.
bool ReadList(const ListArg& arg, const std::filesystem::path& data, gradingtables::Stats& stats, unsigned& lines) {
    gradingtables::ListCounts counts;
    const std::string failure = gradingtables::AnalyseList(
        arg.path, arg.language, data,
        [&](const CUtterance& utt, const gradingtables::ListLine&) { gradingtables::Collect(utt, arg.language, stats); },
        counts, !arg.heldOut);
    if (!failure.empty()) {
        std::cerr << "kelo-grading-tables: " << failure << '\n';
        return false;
    }
    stats.recordings += counts.analysed - counts.accepted;  // Collect counts the accepted ones
    lines = counts.lines;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<ListArg> lists;
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--list") {
            ListArg arg;
            if (!ParseList(argv[i + 1], arg)) return Usage();
            lists.push_back(arg);
        } else if (key.rfind("--", 0) == 0) {
            args[key.substr(2)] = argv[i + 1];
        } else {
            return Usage();
        }
    }
    if (!args.count("data") || !args.count("source") || !args.count("notes") || lists.empty()) return Usage();
    // The level options are read before the lists are analysed (a minute or more): each t0 given, to
    // go with the levels fitted on the lists.
    double japaneseT0 = -1.0, vowelT0 = -1.0;
    std::vector<gradingtables::PhonemeLevels> own;
    if ((args.count("ja-t0-level") && !ParseLevel(args["ja-t0-level"], japaneseT0)) ||
        (args.count("ja-vowel-t0-level") && !ParseLevel(args["ja-vowel-t0-level"], vowelT0)) ||
        (args.count("ja-phoneme-t0-level") && !ParsePhonemeLevels(args["ja-phoneme-t0-level"], own)))
        return Usage();
    const std::string rows = args.count("rows") ? args["rows"] : "all";
    if (rows != "all" && rows != "ja" && rows != "en") return Usage();
    const unsigned minSamples = args.count("min-samples") ? static_cast<unsigned>(std::stoul(args["min-samples"])) : 20;

    gradingtables::Stats english, mandarin, japanese, heldOut;
    std::vector<std::string> sources;
    for (const ListArg& arg : lists) {
        gradingtables::Stats& stats = arg.heldOut ? heldOut
                                      : arg.language == eval::Language::Mandarin ? mandarin
                                      : arg.language == eval::Language::Japanese ? japanese
                                                                                 : english;
        const unsigned before = stats.aligned;
        unsigned lines = 0;
        if (!ReadList(arg, args["data"], stats, lines)) return 1;  // no table is written from no speech
        std::ostringstream line;
        line << std::filesystem::path(arg.path).parent_path().filename().string() << "/"
             << std::filesystem::path(arg.path).filename().string() << " (" << (arg.heldOut ? "held out" : "train")
             << "): " << lines << " recordings, " << stats.aligned - before << " aligned and accepted";
        sources.push_back(line.str());
        std::cerr << sources.back() << '\n';
    }
    const gradingtables::Levels levels = gradingtables::FitLevels(english, minSamples);
    gradingtables::Derived derived = gradingtables::Derive(english, mandarin, japanese, levels, minSamples);
    const auto withT0 = [&levels](double t0) {
        gradingtables::Levels result = levels;
        if (t0 >= 0.0) result.t0 = t0;
        return result;
    };
    const gradingtables::Levels japaneseLevels = withT0(japaneseT0);
    const gradingtables::Levels vowelLevels = withT0(vowelT0);
    for (gradingtables::PhonemeLevels& group : own) group.levels = withT0(group.levels.t0);
    const bool ownLevels = japaneseT0 >= 0.0 || vowelT0 >= 0.0 || !own.empty();
    if (ownLevels)  // else the rows derived above
        gradingtables::DeriveJapanese(japanese, japaneseLevels, vowelLevels, minSamples, derived, own);
    const eval::Language derivedOnly = rows == "ja" ? eval::Language::Japanese : eval::Language::English;
    if (rows != "all") gradingtables::KeepBuiltInRows(derived, derivedOnly);
    const gradingtables::HeldOutCheck check = gradingtables::CheckHeldOut(heldOut, derived);

    std::ofstream source(args["source"]);
    gradingtables::WriteSource(source, derived);
    std::ofstream notes(args["notes"]);
    gradingtables::NotesInput input{sources, minSamples, &english, &mandarin, &japanese, &check,
                                    ownLevels ? &japaneseLevels : nullptr, ownLevels ? &vowelLevels : nullptr,
                                    own, rows == "all" ? nullptr : &derivedOnly};
    gradingtables::WriteNotes(notes, derived, levels, input);
    if (!source || !notes) {
        std::cerr << "kelo-grading-tables: cannot write " << args["source"] << " or " << args["notes"] << '\n';
        return 1;
    }
    return 0;
}

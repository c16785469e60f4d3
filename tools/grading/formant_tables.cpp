// kelo-formant-tables: counts the cells of the built-in English formant tables from speech the
// engine analyses and aligns itself, checks how well they tell vowels apart, and writes them as a
// generated source with a notes section.
//
//   kelo-formant-tables --data DIR --train LIST [--train ...] --check LIST [--check ...]
//                       --source OUT.cpp --notes OUT.md [--smooth CELLS] [--min-count N]
//
// A list line is "id<TAB>WAV path<TAB>UTF-8 text" (16-bit mono WAV at the models' rate), English.
// Each entry keeps the bounds and sizes of the built-in database. A frame aligned to a phoneme of
// an entry, with F3 not 0, counts into the cell of its truncated F1/F2 (vowels) or F2/F3 (the
// others); counts are smoothed over a square of cells. A vowel cell's value is the entry's frames
// over the sum (--by sum) or the largest (--by max) of all vowel entries' frames at that cell; an
// F2/F3 cell's is the entry's share of all counted frames there, vowels' too, so that both kinds
// compare in GetGuessPhoneme. Cells with fewer frames in all than the minimum are 0. Shares of a
// sum come from the database's own normaliser: the counts are written as a "v4.1" file with
// normaliser flag 1, loaded, and read back cell by cell.
// With --boxes it also derives the Mandarin formant boxes (tools/grading/FormantBoxes.h) from the
// --cmn-train list and checks them on the --cmn-check list.
// The `i` column at F1 390 Hz keeps its given ramp.
// With --keep FILE (lines "id<TAB>word<TAB>index<TAB>phoneme": the actual word's and the phoneme's
// positions, from 0) only the listed phonemes of the --train lists count, and only the vowel cells
// are made from them: a vowel with fewer than --min-entry-frames counted frames (default 200), and a
// cell where all vowels have fewer than --min-cell-frames (default 20) over the smoothing square,
// keep the built-in cells, as do the F2/F3 tables. This fits the vowel cells on the phonemes human
// judges marked right.
#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <fstream>
#include <iostream>
#include <locale>
#include <map>
#include <set>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

#include "engine/grading/FormantRange.h"
#include "tools/grading/AnalysedList.h"
#include "tools/grading/FormantBoxes.h"
#include "tools/grading/FormantTables.h"

using namespace formanttables;
using gradingtables::AnalyseList;
using gradingtables::ListCounts;

int main(int argc, char** argv) {
    std::vector<std::string> train, held;
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--train") train.push_back(argv[i + 1]);
        else if (key == "--check") held.push_back(argv[i + 1]);
        else if (key.rfind("--", 0) == 0) args[key.substr(2)] = argv[i + 1];
        else return 2;
    }
    if (!args.count("data") || !args.count("source") || !args.count("notes") || train.empty()) {
        std::cerr << "usage: kelo-formant-tables --data DIR --train LIST [...] --check LIST [...] --source OUT.cpp "
                     "--notes OUT.md [--smooth CELLS] [--min-count N] [--by max|sum] [--frames OUT.tsv]\n"
                     "       [--boxes OUT.inc --cmn-train LIST --cmn-check LIST [--min-frames N] [--box-quantile Q]]\n";
        return 2;
    }
    CellOptions options;
    options.smoothCells = args.count("smooth") ? std::stoi(args["smooth"]) : 1;
    options.minCount = args.count("min-count") ? std::stod(args["min-count"]) : 1.0;
    // A vowel cell is the entry's frames over the most frames any vowel has there (--by max, the
    // default, as the struct says) or over all vowels' frames there (--by sum).
    options.byMaximum = !(args.count("by") && args["by"] == "sum");
    const int smooth = options.smoothCells;
    const double minCount = options.minCount;
    const bool byMaximum = options.byMaximum;

    // --keep: the phonemes of the training lists that count, by (id, word, index, phoneme).
    using Kept = std::tuple<std::string, unsigned, unsigned, char>;
    std::set<Kept> keep;
    if (args.count("keep")) {
        std::ifstream in(args["keep"]);
        in.imbue(std::locale::classic());
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::istringstream fields(line);
            fields.imbue(std::locale::classic());
            std::string id, phoneme;
            unsigned word = 0, index = 0;
            if (std::getline(fields, id, '\t') && fields >> word >> index >> phoneme && phoneme.size() == 1)
                keep.insert({id, word, index, phoneme[0]});
        }
        if (keep.empty()) {
            std::cerr << "kelo-formant-tables: no phonemes to keep in " << args["keep"] << '\n';
            return 2;
        }
    }
    const bool keeping = args.count("keep") > 0;
    std::vector<Occurrence> trainOcc, heldOcc;
    std::ostringstream sources;
    // --frames OUT.tsv: every vowel's span and our medians, for a comparison with another tracker
    // (written with the tables, once every list has been read).
    const bool framing = args.count("frames") > 0;
    std::ostringstream spans;
    spans.imbue(std::locale::classic());
    spans << "list\twav\tphoneme\tstart_sec\tend_sec\tf1_hz\tf2_hz\n";
    // Reads a list into `into`; false (and a line on stderr) when nothing can be counted from it (a
    // held-out list, `counted` false, may give no speech).
    auto read = [&](const std::string& path, std::vector<Occurrence>& into, const char* kind, bool counted, bool filter) {
        std::vector<Occurrence> found;
        ListCounts counts;
        const std::string list = std::filesystem::path(path).parent_path().filename().string();
        auto collect = [&](const CUtterance& utt, const gradingtables::ListLine& line) {
            const size_t before = found.size();
            CollectOccurrences(utt, found);
            if (filter)
                found.erase(std::remove_if(found.begin() + static_cast<std::ptrdiff_t>(before), found.end(),
                                           [&](const Occurrence& o) {
                                               return !keep.count({line.id, o.word, o.index, o.phoneme});
                                           }),
                            found.end());
            if (framing) WriteSpans(spans, list, line.wav, utt.GetWaveFrameDef(), found, before);
        };
        if (const std::string failure = AnalyseList(path, eval::Language::English, args["data"], collect, counts, counted);
            !failure.empty()) {
            std::cerr << "kelo-formant-tables: " << failure << '\n';
            return false;
        }
        std::ostringstream line;
        line << "- " << std::filesystem::path(path).parent_path().filename().string() << " (" << kind
             << "): " << counts.lines << " recordings, " << counts.accepted << " aligned and accepted, "
             << found.size() << " phonemes with formant frames\n";
        std::cerr << line.str();
        sources << line.str();
        into.insert(into.end(), found.begin(), found.end());
        return true;
    };
    // No table is written from no speech.
    for (const auto& p : train)
        if (!read(p, trainOcc, keeping ? "counted, kept phonemes only" : "counted", true, keeping)) return 1;
    for (const auto& p : held)
        if (!read(p, heldOcc, "held out", false, false)) return 1;

    const CFormantRange placeholder;  // the built-in content as it stands: bounds, and the figures before
    const Counts counts = Count(placeholder, trainOcc);
    std::vector<CMatrix> cells = Cells(placeholder, counts, options);
    if (keeping)
        cells = VowelCellsWhereCounted(
            placeholder, counts, cells, smooth,
            args.count("min-entry-frames") ? static_cast<unsigned>(std::stoul(args["min-entry-frames"])) : 200,
            args.count("min-cell-frames") ? std::stod(args["min-cell-frames"]) : 20.0);
    const CFormantRange derived = WithCells(placeholder, cells);

    // --boxes OUT.inc with --cmn-train and --cmn-check lists: the Mandarin boxes, derived before any
    // file is written.
    const bool boxing = args.count("boxes") > 0;
    BoxFrames cmnTrain, cmnCheck;
    ListCounts trainCounts, checkCounts;
    const unsigned minFrames = args.count("min-frames") ? static_cast<unsigned>(std::stoul(args["min-frames"])) : 20;
    Boxes boxes;
    if (boxing) {
        auto readStates = [&](const std::string& path, BoxFrames& into, ListCounts& counts, const char* kind, bool counted) {
            if (const std::string failure = AnalyseList(
                    path, eval::Language::Mandarin, args["data"],
                    [&](const CUtterance& utt, const gradingtables::ListLine&) { CollectStateFrames(utt, into); }, counts,
                    counted);
                !failure.empty()) {
                std::cerr << "kelo-formant-tables: " << failure << '\n';
                return false;
            }
            std::cerr << path << " (" << kind << "): " << counts.lines << " recordings, " << counts.accepted
                      << " aligned and accepted\n";
            return true;
        };
        if (!readStates(args["cmn-train"], cmnTrain, trainCounts, "counted", true) ||
            !readStates(args["cmn-check"], cmnCheck, checkCounts, "held out", false))
            return 1;
        const double quantile = args.count("box-quantile") ? std::stod(args["box-quantile"]) : 0.0;
        boxes = DeriveBoxes(cmnTrain, minFrames, quantile);
        if (boxes.rows.size() > static_cast<size_t>(CFormantGraderTW::kMaxRows)) {
            std::cerr << "kelo-formant-tables: " << boxes.rows.size() << " Mandarin boxes, more than the "
                      << CFormantGraderTW::kMaxRows << " the grader holds\n";
            return 1;
        }
    }

    std::ofstream source(args["source"]);
    WriteSource(source, cells);
    std::ofstream frames;
    if (framing) {
        frames.open(args["frames"]);
        frames << spans.str();
    }
    std::ofstream notes(args["notes"]);
    notes.imbue(std::locale::classic());
    notes << "## Formant range tables\n\n"
             "The cells of the 22 built-in formant tables (bounds and sizes as built in) are counted from\n"
             "the frames the engine aligns to each entry's phoneme, by its own F1/F2/F3 (truncated to Hz,\n"
             "frames with F3 0 left out): F1/F2 cells for the vowels, F2/F3 cells for j w l r c. Counts\n"
             "are summed over a square of "
          << 2 * smooth + 1 << " x " << 2 * smooth + 1
          << " cells. A vowel cell is then the entry's frames over the "
          << (byMaximum ? "largest" : "sum") << " of all vowel entries'\n"
             "frames at that cell; an F2/F3 cell the entry's share of all counted frames there (vowels' too);\n"
             "0 where all frames there are below "
          << minCount
          << ". The `i` column at F1 390 Hz keeps its given\n"
             "ramp (0 at F2 cell 44 to 1 from cell 101). Shares of a sum (the F2/F3 cells, and vowel cells\n"
             "with --by sum) are the database's own: the counts are written as a \"v4.1\" file with normaliser\n"
             "flag 1, loaded by CFormantRange::LoadFromFile and read back cell by cell. Generated by\n"
             "kelo-formant-tables.\n\n"
          << sources.str() << "\nFrames counted per entry:\n\n| entry | frames |\n|---|---|\n";
    for (int i = 0; i < placeholder.GetEntryCount(); ++i)
        notes << "| `" << placeholder.GetEntry(i).name << "` | " << counts.frames[static_cast<size_t>(i)] << " |\n";
    notes << "\nVowel separation: per vowel occurrence, the mean ratio of its frames under each of the "
          << kVowels.size()
          << " vowel\ntables (`3` aside); own wins when its own table's is above every other; own >= 80 is the\n"
             "grader's score of its own mean. \"Before\" are the tables built into the tool that counted: the\n"
             "placeholder ramps for the first count; a later rerun compares the counted tables with themselves.\n\n"
             "| speech | vowels | built in before: own wins | before: own >= 80 | counted: own wins | counted: own >= 80 |\n"
             "|---|---|---|---|---|---|\n";
    WriteCheck(notes, "counted speech", CheckVowels(placeholder, trainOcc),
               CheckVowels(derived, trainOcc));
    const Check heldPlaceholder = CheckVowels(placeholder, heldOcc);
    const Check heldDerived = CheckVowels(derived, heldOcc);
    WriteCheck(notes, "held out", heldPlaceholder, heldDerived);
    notes << "\nConfusions on held-out speech, counted tables (row: aligned vowel; the best other table where\n"
             "its own loses):\n\n";
    for (const auto& [phoneme, row] : heldDerived.confusion) {
        notes << "- `" << phoneme << "`:";
        for (const auto& [best, n] : row) notes << " " << best << "=" << n;
        notes << '\n';
    }
    if (boxing) {
        auto shortName = [](const std::string& path) {
            const std::filesystem::path p(path);
            return (p.parent_path().filename() / p.filename()).string();
        };
        std::ofstream inc(args["boxes"]);
        WriteBoxes(inc, boxes);
        unsigned checked = 0, checkedSelf = 0;
        const double inside = ShareInside(boxes, cmnCheck, checked);
        const double insideSelf = ShareInside(boxes, cmnTrain, checkedSelf);
        notes << "\n### Mandarin formant boxes\n\n"
                 "Rows keyed as the Mandarin grader asks: phoneme, the state's index within its entry (the\n"
                 "phoneme's first state + s), enough-phonemes flag (the recording's entries hold 3 phonemes or\n"
                 "more). Bounds are the q and 1 - q quantiles of the truncated F1, F2, F3 of the frames (F3 not 0)\n"
                 "aligned to the state, q = "
              << std::setprecision(4) << boxes.quantile << ". The q that fits the given rows best is "
              << boxes.fittedQuantile << " (mean error " << std::setprecision(1) << boxes.fitErrorHz
              << " Hz per bound);\nthe 8 given rows are kept as given. A key with fewer than " << minFrames
              << " frames of its own is bounded by pooled frames: (1) the same phoneme and state in both flag sets,\n"
                 "else (2) the phoneme's states with the same flag, else (3) all its states; a key without even\n"
                 "those gets no row and scores 100.\n\n"
              << "- counted: " << shortName(args["cmn-train"]) << ", " << trainCounts.accepted << " of " << trainCounts.lines
              << " recordings aligned and accepted\n- held out: " << shortName(args["cmn-check"]) << ", " << checkCounts.accepted
              << " of " << checkCounts.lines << " recordings aligned and accepted\n- rows: " << boxes.rows.size()
              << " of " << MandarinBoxKeys().size() << "; frames inside their box: " << std::setprecision(1)
              << 100.0 * insideSelf << "% of " << checkedSelf << " counted, " << 100.0 * inside << "% of " << checked
              << " held out\n- keys without a row:";
        for (const BoxKey& k : boxes.missing)
            notes << " `" << k.phoneme << "` " << k.state << (k.enoughPhonemes ? "+" : "-");
        notes << (boxes.missing.empty() ? " none\n" : "\n");
        notes << "- keys bounded by pooled frames (pool level):";
        for (const auto& [k, level] : boxes.pooled)
            notes << " `" << k.phoneme << "` " << k.state << (k.enoughPhonemes ? "+" : "-") << " (" << level << ")";
        notes << (boxes.pooled.empty() ? " none\n" : "\n");
        if (!inc) return 1;
    }
    if (!source || !notes || (framing && !frames)) return 1;
    return 0;
}

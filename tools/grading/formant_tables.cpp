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
// compare in GetGuessPhoneme. Cells with fewer frames in all than the minimum are 0.
// The `i` column at F1 390 Hz keeps its given ramp.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio/Wave.h"
#include "engine/grading/FormantGrader.h"
#include "engine/grading/FormantRange.h"
#include <locale>
#include "tools/eval/Eval.h"

namespace {

struct Frame {
    int f1, f2, f3;
};
struct Occurrence {
    char phoneme;
    std::vector<Frame> frames;  // those with F3 not 0
};

// Analyses and aligns every line of a list; the phoneme occurrences found.
std::vector<Occurrence> ReadList(const std::string& path, const std::filesystem::path& data, unsigned& recordings,
                                 unsigned& aligned) {
    std::vector<Occurrence> out;
    CDictionary dict;
    CPhonemeDB db;
    if (dict.LoadFromFile((data / eval::DictionaryFile(eval::Language::English)).string().c_str()) != 0 ||
        db.LoadFromFile((data / eval::DatabaseFile(eval::Language::English)).string().c_str()) != 0) {
        std::cerr << "kelo-formant-tables: cannot load the dictionary or models from " << data << '\n';
        return out;
    }
    std::ifstream list(path);
    for (std::string row; std::getline(list, row);) {
        if (!row.empty() && row.back() == '\r') row.pop_back();
        std::istringstream fields(row);
        std::string id, wav, text;
        if (!std::getline(fields, id, '\t') || !std::getline(fields, wav, '\t') || !std::getline(fields, text)) continue;
        ++recordings;
        CWave wave;
        try {
            wave.Load(wav.c_str());
        } catch (...) {
            continue;
        }
        const WAVEFORMATEX format = wave.GetFormat();
        if (wave.GetBuffer() == nullptr || format.nChannels != 1 || format.wBitsPerSample != 16) continue;
        CUtterance utt;
        CUtterance::CAnalyzeUttOptions options;
        CUtterance::SetTeacherDefaultUttOptions(options);
        options.bRejectByRank = true;
        options.bViterbiSummary = true;
        const CString sentence = eval::TextForDictionary(eval::Language::English, text);
        const int result = utt.AnalyzeUtterance(reinterpret_cast<const short*>(wave.GetBuffer()),
                                                wave.GetNumSamples() / 2,  // bytes to 16-bit samples
                                                format.nSamplesPerSec, 16, db, sentence.GetString(), dict, options);
        if (result != 0 || utt.IsRejected()) continue;
        ++aligned;
        const CWordAlignInfoArray& records = utt.GetWordAlignInfoArray();
        for (DWORD i = 0; i < records.GetNumWordAlignInfo(); ++i) {
            const CWordAlignInfo& info = records[i];
            if (!info.IsActualWord()) continue;
            for (DWORD p = 0; p < info.GetNumPhonemes(); ++p) {
                Occurrence o{info.GetPhonemes()[static_cast<int>(p)], {}};
                const DWORD first = info.GetPhonemeStartFrame(p);
                const DWORD end = std::min<DWORD>(info.GetPhonemeStartFrame(p + 1), utt.GetNumFrames());
                for (DWORD f = first; f < end; ++f) {
                    const CWaveFrame& frame = utt.GetWaveFrame(f);
                    const Frame x{static_cast<int>(frame.GetF1()), static_cast<int>(frame.GetF2()),
                                  static_cast<int>(frame.GetF3())};
                    if (x.f3 != 0) o.frames.push_back(x);
                }
                if (!o.frames.empty()) out.push_back(std::move(o));
            }
        }
    }
    return out;
}

// Counted tables over each entry's own cells, (column, row) as the database addresses them.
struct Counts {
    std::vector<CMatrix> tables;
    std::vector<unsigned> frames;  // per entry
    // Frames of every entry's phoneme by absolute F2/F3 cell: vowel frames compete there too.
    std::map<std::pair<int, int>, double> f2f3All;
};

Counts Count(const CFormantRange& range, const std::vector<Occurrence>& occurrences) {
    Counts c;
    const int f1Cell = range.GetF1CellHz(), f2Cell = range.GetF2CellHz();
    for (int i = 0; i < range.GetEntryCount(); ++i) {
        const CMatrix* t = range.GetTable(range.GetEntry(i).name);
        c.tables.emplace_back(t->GetNumColumns(), t->GetNumRows());
        c.frames.push_back(0);
    }
    for (const Occurrence& o : occurrences) {
        const int i = range.GetPhonemeIndex(std::string(1, o.phoneme));
        if (i < 0) continue;
        const CFormantRange::Entry& e = range.GetEntry(i);
        for (const Frame& x : o.frames) {
            c.f2f3All[{x.f2 / f2Cell, x.f3 / f2Cell}] += 1.0;
            int column, row;
            if (e.isF2F3) {
                column = x.f2 / f2Cell - e.f2Low;
                row = x.f3 / f2Cell - e.f3Low;
            } else {
                column = x.f1 / f1Cell - e.f1Low;
                row = x.f2 / f2Cell - e.f2Low;
            }
            CMatrix& t = c.tables[static_cast<size_t>(i)];
            if (column < 0 || row < 0 || column >= t.GetNumColumns() || row >= t.GetNumRows()) continue;
            t.SetElement(column, row, t.GetElement(column, row) + 1.0f);
            ++c.frames[static_cast<size_t>(i)];
        }
    }
    return c;
}

// Absolute cell -> smoothed count of each entry, per kind; then each cell's share.
std::vector<CMatrix> Shares(const CFormantRange& range, const Counts& counts, int smooth, double minCount,
                            bool byMaximum) {
    const int n = range.GetEntryCount();
    auto lowOf = [&](const CFormantRange::Entry& e, bool columns) {
        return e.isF2F3 ? (columns ? e.f2Low : e.f3Low) : (columns ? e.f1Low : e.f2Low);
    };
    std::vector<CMatrix> smoothed;
    for (int i = 0; i < n; ++i) {
        const CMatrix& t = counts.tables[static_cast<size_t>(i)];
        CMatrix s(t.GetNumColumns(), t.GetNumRows());
        for (int c = 0; c < t.GetNumColumns(); ++c)
            for (int r = 0; r < t.GetNumRows(); ++r) {
                double sum = 0.0;
                for (int dc = -smooth; dc <= smooth; ++dc)
                    for (int dr = -smooth; dr <= smooth; ++dr) {
                        const int cc = c + dc, rr = r + dr;
                        if (cc >= 0 && rr >= 0 && cc < t.GetNumColumns() && rr < t.GetNumRows())
                            sum += t.GetElement(cc, rr);
                    }
                s.SetElement(c, r, static_cast<float>(sum));
            }
        smoothed.push_back(std::move(s));
    }
    // Totals over entries of one kind at one absolute cell.
    std::map<std::pair<bool, std::pair<int, int>>, double> totals, maxima;
    for (int i = 0; i < n; ++i) {
        const CFormantRange::Entry& e = range.GetEntry(i);
        const CMatrix& s = smoothed[static_cast<size_t>(i)];
        for (int c = 0; c < s.GetNumColumns(); ++c)
            for (int r = 0; r < s.GetNumRows(); ++r)
            {
                const std::pair<bool, std::pair<int, int>> key{e.isF2F3, {c + lowOf(e, true), r + lowOf(e, false)}};
                totals[key] += s.GetElement(c, r);
                maxima[key] = std::max<double>(maxima[key], s.GetElement(c, r));
            }
    }
    std::vector<CMatrix> out;
    for (int i = 0; i < n; ++i) {
        const CFormantRange::Entry& e = range.GetEntry(i);
        const CMatrix& s = smoothed[static_cast<size_t>(i)];
        CMatrix v(s.GetNumColumns(), s.GetNumRows());
        for (int c = 0; c < s.GetNumColumns(); ++c)
            for (int r = 0; r < s.GetNumRows(); ++r) {
                const std::pair<bool, std::pair<int, int>> key{e.isF2F3, {c + lowOf(e, true), r + lowOf(e, false)}};
                double total = totals[key];
                const double divisor = byMaximum && !e.isF2F3 ? maxima[key] : total;
                if (e.isF2F3) {
                    // The share among all frames at the cell, so F2/F3 values compare with vowels'.
                    total = 0.0;
                    for (int dc = -smooth; dc <= smooth; ++dc)
                        for (int dr = -smooth; dr <= smooth; ++dr) {
                            const auto at = counts.f2f3All.find({c + lowOf(e, true) + dc, r + lowOf(e, false) + dr});
                            if (at != counts.f2f3All.end()) total += at->second;
                        }
                }
                v.SetElement(c, r, total >= minCount && divisor > 0 ? static_cast<float>(s.GetElement(c, r) / divisor) : 0.0f);
            }
        // The given column of `i` at F1 390 Hz: 0 at F2 cell 44 rising to 1 at cell 101 and on.
        if (e.name == "i" && !e.isF2F3) {
            const int column = 390 / range.GetF1CellHz() - e.f1Low;
            for (int r = 0; r < v.GetNumRows(); ++r) {
                const int cell = r + e.f2Low;
                v.SetElement(column, r, cell >= 101 ? 1.0f : static_cast<float>(cell - 44) / (101 - 44));
            }
        }
        out.push_back(std::move(v));
    }
    return out;
}

CFormantRange WithCells(const CFormantRange& base, const std::vector<CMatrix>& cells) {
    CFormantRange out;
    out.FreePointer();
    out.SetMatrixF1F2Size(base.GetF1CellHz(), base.GetF2CellHz());
    for (int i = 0; i < base.GetEntryCount(); ++i) {
        const CFormantRange::Entry& e = base.GetEntry(i);
        if (e.isF2F3)
            out.SetF2F3RangeMatrix(e.name, e.f1Low, e.f1High, e.f2Low, e.f2High, e.f3Low, e.f3High, e.total,
                                   e.minimum, e.maximum, cells[static_cast<size_t>(i)], e.weight);
        else
            out.SetF1F2RangeMatrix(e.name, e.f1Low, e.f1High, e.f2Low, e.f2High, e.total, e.minimum, e.maximum,
                                   cells[static_cast<size_t>(i)], e.weight);
    }
    return out;
}

// Vowels: the F1/F2 entries other than `3` (which the grader looks up over F2/F3).
const std::string kVowels = "iIE{AOuUV@ReoYWy";

struct Check {
    unsigned occurrences = 0, ownWins = 0, ownAbove80 = 0;
    std::map<char, std::map<char, unsigned>> confusion;  // phoneme -> best entry -> occurrences
};

double MeanRatio(const CFormantRange& range, char entry, const std::vector<Frame>& frames) {
    double sum = 0.0;
    for (const Frame& x : frames) sum += std::min(1.0, range.GetRangeRatio(std::string(1, entry), x.f1, x.f2, x.f3));
    return sum / frames.size();
}

Check CheckVowels(const CFormantRange& range, const std::vector<Occurrence>& occurrences, const std::string& vowels) {
    Check check;
    for (const Occurrence& o : occurrences) {
        if (vowels.find(o.phoneme) == std::string::npos) continue;
        ++check.occurrences;
        const double own = MeanRatio(range, o.phoneme, o.frames);
        bool wins = true;
        char best = o.phoneme;
        double bestValue = own;
        for (char v : vowels) {
            if (v == o.phoneme) continue;
            const double other = MeanRatio(range, v, o.frames);
            if (other >= own) wins = false;
            if (other > bestValue) {
                bestValue = other;
                best = v;
            }
        }
        check.ownWins += wins;
        ++check.confusion[o.phoneme][wins ? o.phoneme : best];
        check.ownAbove80 +=
            CFormantGrader::ScoreOfMeanRatio(o.phoneme, own, static_cast<DWORD>(o.frames.size())) >= 80;
    }
    return check;
}

void WriteSource(std::ostream& out, const std::vector<CMatrix>& cells) {
    out << "// Generated by tools/grading/make-formant-tables.sh (kelo-formant-tables); do not edit.\n"
           "// The cells of the built-in formant tables, entry by entry in the order of the built-in\n"
           "// list, column by column; see data/grading-tables.md.\n"
           "#include \"engine/grading/FormantRangeCells.h\"\n\n"
           "const float kFormantRangeCells[] = {\n";
    for (const CMatrix& t : cells)
        for (int c = 0; c < t.GetNumColumns(); ++c) {
            out << "   ";
            for (int r = 0; r < t.GetNumRows(); ++r) {
                char text[32];
                std::snprintf(text, sizeof text, "%.5g", static_cast<double>(t.GetElement(c, r)));
                // Whole numbers stay integer literals; others get the float suffix.
                out << ' ' << text << (std::string(text).find_first_of(".e") != std::string::npos ? "f," : ",");
            }
            out << '\n';
        }
    out << "};\n";
}

void WriteCheck(std::ostream& out, const char* title, const Check& a, const Check& b) {
    auto pct = [](unsigned n, unsigned d) { return d ? 100.0 * n / d : 0.0; };
    out << "| " << title << " | " << a.occurrences << " | " << std::fixed << std::setprecision(1)
        << pct(a.ownWins, a.occurrences) << "% | " << pct(a.ownAbove80, a.occurrences) << "% | "
        << pct(b.ownWins, b.occurrences) << "% | " << pct(b.ownAbove80, b.occurrences) << "% |\n";
}

}  // namespace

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
                     "--notes OUT.md [--smooth CELLS] [--min-count N]\n";
        return 2;
    }
    const int smooth = args.count("smooth") ? std::stoi(args["smooth"]) : 1;
    const double minCount = args.count("min-count") ? std::stod(args["min-count"]) : 1.0;
    // --by max: a vowel cell is the entry's frames over the most frames any vowel has there.
    const bool byMaximum = args.count("by") && args["by"] == "max";

    std::vector<Occurrence> trainOcc, heldOcc;
    std::ostringstream sources;
    auto read = [&](const std::string& path, std::vector<Occurrence>& into, const char* kind) {
        unsigned recordings = 0, aligned = 0;
        auto found = ReadList(path, args["data"], recordings, aligned);
        std::ostringstream line;
        line << "- " << std::filesystem::path(path).parent_path().filename().string() << " (" << kind
                << "): " << recordings << " recordings, " << aligned << " aligned and accepted, " << found.size()
                << " phonemes with formant frames\n";
        std::cerr << line.str();
        sources << line.str();
        into.insert(into.end(), found.begin(), found.end());
    };
    for (const auto& p : train) read(p, trainOcc, "counted");
    for (const auto& p : held) read(p, heldOcc, "held out");

    const CFormantRange placeholder;  // the built-in content as it stands: bounds, and the figures before
    const Counts counts = Count(placeholder, trainOcc);
    const std::vector<CMatrix> cells = Shares(placeholder, counts, smooth, minCount, byMaximum);
    const CFormantRange derived = WithCells(placeholder, cells);

    std::ofstream source(args["source"]);
    WriteSource(source, cells);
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
             "ramp (0 at F2 cell 44 to 1 from cell 101). Generated by kelo-formant-tables.\n\n"
          << sources.str() << "\nFrames counted per entry:\n\n| entry | frames |\n|---|---|\n";
    for (int i = 0; i < placeholder.GetEntryCount(); ++i)
        notes << "| `" << placeholder.GetEntry(i).name << "` | " << counts.frames[static_cast<size_t>(i)] << " |\n";
    notes << "\nVowel separation: per vowel occurrence, the mean ratio of its frames under each of the "
          << kVowels.size()
          << " vowel\ntables (`3` aside); own wins when its own table's is above every other; own >= 80 is the\n"
             "grader's score of its own mean.\n\n"
             "| speech | vowels | built in before: own wins | before: own >= 80 | counted: own wins | counted: own >= 80 |\n"
             "|---|---|---|---|---|---|\n";
    WriteCheck(notes, "counted speech", CheckVowels(placeholder, trainOcc, kVowels),
               CheckVowels(derived, trainOcc, kVowels));
    const Check heldPlaceholder = CheckVowels(placeholder, heldOcc, kVowels);
    const Check heldDerived = CheckVowels(derived, heldOcc, kVowels);
    WriteCheck(notes, "held out", heldPlaceholder, heldDerived);
    notes << "\nConfusions on held-out speech, counted tables (row: aligned vowel; the best other table where\n"
             "its own loses):\n\n";
    for (const auto& [phoneme, row] : heldDerived.confusion) {
        notes << "- `" << phoneme << "`:";
        for (const auto& [best, n] : row) notes << " " << best << "=" << n;
        notes << '\n';
    }
    if (!source || !notes) return 1;
    return 0;
}

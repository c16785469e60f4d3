#include "tools/grading/FormantTables.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <stdexcept>

#include "engine/frontend/WaveFrame.h"
#include "engine/grading/FormantGrader.h"
#include "engine/records/WordAlignInfo.h"

namespace formanttables {

void CollectOccurrences(const CUtterance& utt, std::vector<Occurrence>& out) {
    const CWordAlignInfoArray& records = utt.GetWordAlignInfoArray();
    unsigned word = 0;
    for (DWORD i = 0; i < records.GetNumWordAlignInfo(); ++i) {
        const CWordAlignInfo& info = records[i];
        if (!info.IsActualWord()) continue;
        for (DWORD p = 0; p < info.GetNumPhonemes(); ++p) {
            Occurrence o{info.GetPhonemes()[static_cast<int>(p)], {}, 0, 0, word, static_cast<unsigned>(p)};
            const DWORD first = info.GetPhonemeStartFrame(p);
            const DWORD end = std::min<DWORD>(info.GetPhonemeStartFrame(p + 1), utt.GetNumFrames());
            o.firstFrame = first;
            o.endFrame = end;
            for (DWORD f = first; f < end; ++f) {
                const CWaveFrame& frame = utt.GetWaveFrame(f);
                const Frame x{static_cast<int>(frame.GetF1()), static_cast<int>(frame.GetF2()),
                              static_cast<int>(frame.GetF3())};
                if (x.f3Hz != 0) o.frames.push_back(x);
            }
            if (!o.frames.empty()) out.push_back(std::move(o));
        }
        ++word;
    }
}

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
            c.f2f3All[{x.f2Hz / f2Cell, x.f3Hz / f2Cell}] += 1.0;
            int column, row;
            if (e.isF2F3) {
                column = x.f2Hz / f2Cell - e.f2Low;
                row = x.f3Hz / f2Cell - e.f3Low;
            } else {
                column = x.f1Hz / f1Cell - e.f1Low;
                row = x.f2Hz / f2Cell - e.f2Low;
            }
            CMatrix& t = c.tables[static_cast<size_t>(i)];
            if (column < 0 || row < 0 || column >= t.GetNumColumns() || row >= t.GetNumRows()) continue;
            t.SetElement(column, row, t.GetElement(column, row) + 1.0f);
            ++c.frames[static_cast<size_t>(i)];
        }
    }
    return c;
}

namespace {

using Cell = std::pair<int, int>;

// Counts summed over a square of 2 x smooth + 1 cells, within the table.
CMatrix Smoothed(const CMatrix& t, int smooth) {
    CMatrix s(t.GetNumColumns(), t.GetNumRows());
    for (int c = 0; c < t.GetNumColumns(); ++c)
        for (int r = 0; r < t.GetNumRows(); ++r) {
            double sum = 0.0;
            for (int dc = -smooth; dc <= smooth; ++dc)
                for (int dr = -smooth; dr <= smooth; ++dr) {
                    const int cc = c + dc, rr = r + dr;
                    if (cc >= 0 && rr >= 0 && cc < t.GetNumColumns() && rr < t.GetNumRows()) sum += t.GetElement(cc, rr);
                }
            s.SetElement(c, r, sum);
        }
    return s;
}

// A table of counts over absolute cells [columnLow, ...] x [rowLow, ...].
struct CountTable {
    std::string name;
    int columnLow = 0, rowLow = 0;
    CMatrix counts;
};

// Each table's share of the counts of all tables at a cell, as the database's own normaliser makes
// it: the counts are written by CFormantRange::WriteToFile as a "v4.1" file with normaliser flag 1,
// read back by LoadFromFile (which sums every entry's counts per absolute cell) and looked up cell
// by cell. Cells where all counts together are below `minCount` give 0.
std::vector<CMatrix> SharesThroughFile(std::vector<CountTable> tables, int columnCellHz, int rowCellHz,
                                       double minCount) {
    std::map<Cell, double> totals;
    for (const CountTable& t : tables)
        for (int c = 0; c < t.counts.GetNumColumns(); ++c)
            for (int r = 0; r < t.counts.GetNumRows(); ++r) totals[{t.columnLow + c, t.rowLow + r}] += t.counts.GetElement(c, r);
    CFormantRange counts;
    counts.FreePointer();
    counts.SetMatrixF1F2Size(columnCellHz, rowCellHz);
    for (CountTable& t : tables) {
        for (int c = 0; c < t.counts.GetNumColumns(); ++c)
            for (int r = 0; r < t.counts.GetNumRows(); ++r)
                if (totals[{t.columnLow + c, t.rowLow + r}] < minCount) t.counts.SetElement(c, r, 0.0);
        counts.SetF1F2RangeMatrix(t.name, t.columnLow, t.columnLow + t.counts.GetNumColumns() - 1, t.rowLow,
                                  t.rowLow + t.counts.GetNumRows() - 1, 0, 0, 0, t.counts, 1.0);
    }
    std::string path = (std::filesystem::temp_directory_path() / "kelo-formant-counts-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    if (fd < 0) throw std::runtime_error("cannot make a temporary file for the formant counts");
    ::close(fd);
    CFormantRange loaded;
    bool ok = counts.WriteToFile(path.c_str()) == 1;
    if (ok) {
        // The writer keeps the database's normaliser flag (0 here); the header's last number is the flag.
        std::ifstream in(path, std::ios::binary);
        std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        const size_t end = rest.find('\n');
        ok = end != std::string::npos && end > 0 && rest[end - 1] == '0';
        if (ok) {
            rest[end - 1] = '1';
            std::ofstream(path, std::ios::binary | std::ios::trunc) << rest;
            ok = loaded.LoadFromFile(path.c_str()) == 1 && loaded.HasNormaliser();
        }
    }
    std::remove(path.c_str());
    if (!ok) throw std::runtime_error("the formant counts did not read back as a normalised database");
    std::vector<CMatrix> out;
    for (const CountTable& t : tables) {
        CMatrix v(t.counts.GetNumColumns(), t.counts.GetNumRows());
        for (int c = 0; c < v.GetNumColumns(); ++c)
            for (int r = 0; r < v.GetNumRows(); ++r)
                v.SetElement(c, r, loaded.GetF1F2RangeRatio(t.name, (t.columnLow + c) * columnCellHz,
                                                            (t.rowLow + r) * rowCellHz));
        out.push_back(std::move(v));
    }
    return out;
}

}  // namespace

std::vector<CMatrix> Cells(const CFormantRange& range, const Counts& counts, const CellOptions& options) {
    const int smooth = options.smoothCells;
    const int n = range.GetEntryCount();
    std::vector<CMatrix> smoothed, out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) smoothed.push_back(Smoothed(counts.tables[static_cast<size_t>(i)], smooth));

    // F1/F2 entries: shares of the sum through the file, or the entry's frames over the most any
    // entry has at the cell.
    std::vector<int> f1f2, f2f3;
    for (int i = 0; i < n; ++i) (range.GetEntry(i).isF2F3 ? f2f3 : f1f2).push_back(i);
    if (!options.byMaximum) {
        std::vector<CountTable> tables;
        for (int i : f1f2) {
            const CFormantRange::Entry& e = range.GetEntry(i);
            tables.push_back({e.name, e.f1Low, e.f2Low, smoothed[static_cast<size_t>(i)]});
        }
        std::vector<CMatrix> shares = SharesThroughFile(tables, range.GetF1CellHz(), range.GetF2CellHz(), options.minCount);
        for (size_t k = 0; k < f1f2.size(); ++k) out[static_cast<size_t>(f1f2[k])] = std::move(shares[k]);
    } else {
        std::map<Cell, double> totals, maxima;
        for (int i : f1f2) {
            const CFormantRange::Entry& e = range.GetEntry(i);
            const CMatrix& s = smoothed[static_cast<size_t>(i)];
            for (int c = 0; c < s.GetNumColumns(); ++c)
                for (int r = 0; r < s.GetNumRows(); ++r) {
                    const Cell key{c + e.f1Low, r + e.f2Low};
                    totals[key] += s.GetElement(c, r);
                    maxima[key] = std::max(maxima[key], s.GetElement(c, r));
                }
        }
        for (int i : f1f2) {
            const CFormantRange::Entry& e = range.GetEntry(i);
            const CMatrix& s = smoothed[static_cast<size_t>(i)];
            CMatrix v(s.GetNumColumns(), s.GetNumRows());
            for (int c = 0; c < s.GetNumColumns(); ++c)
                for (int r = 0; r < s.GetNumRows(); ++r) {
                    const Cell key{c + e.f1Low, r + e.f2Low};
                    if (totals[key] >= options.minCount && maxima[key] > 0)
                        v.SetElement(c, r, s.GetElement(c, r) / maxima[key]);
                }
            out[static_cast<size_t>(i)] = std::move(v);
        }
    }

    // F2/F3 entries: shares of all frames at the cell, vowels' too, so that both kinds compare. The
    // frames of other phonemes go to the file as one more entry over the F2/F3 entries' cells.
    if (!f2f3.empty()) {
        std::vector<CountTable> tables;
        int columnLow = 1 << 30, columnHigh = -1, rowLow = 1 << 30, rowHigh = -1;
        for (int i : f2f3) {
            const CFormantRange::Entry& e = range.GetEntry(i);
            tables.push_back({e.name, e.f2Low, e.f3Low, smoothed[static_cast<size_t>(i)]});
            columnLow = std::min(columnLow, e.f2Low);
            columnHigh = std::max(columnHigh, e.f2High);
            rowLow = std::min(rowLow, e.f3Low);
            rowHigh = std::max(rowHigh, e.f3High);
        }
        CountTable others{"*", columnLow, rowLow, CMatrix(columnHigh - columnLow + 1, rowHigh - rowLow + 1)};
        for (int c = 0; c < others.counts.GetNumColumns(); ++c)
            for (int r = 0; r < others.counts.GetNumRows(); ++r) {
                double all = 0.0;
                for (int dc = -smooth; dc <= smooth; ++dc)
                    for (int dr = -smooth; dr <= smooth; ++dr) {
                        const auto at = counts.f2f3All.find({columnLow + c + dc, rowLow + r + dr});
                        if (at != counts.f2f3All.end()) all += at->second;
                    }
                for (const CountTable& t : tables) {
                    const int tc = columnLow + c - t.columnLow, tr = rowLow + r - t.rowLow;
                    if (tc >= 0 && tr >= 0 && tc < t.counts.GetNumColumns() && tr < t.counts.GetNumRows())
                        all -= t.counts.GetElement(tc, tr);
                }
                others.counts.SetElement(c, r, std::max(0.0, all));
            }
        tables.push_back(std::move(others));
        std::vector<CMatrix> shares = SharesThroughFile(tables, range.GetF2CellHz(), range.GetF2CellHz(), options.minCount);
        for (size_t k = 0; k < f2f3.size(); ++k) out[static_cast<size_t>(f2f3[k])] = std::move(shares[k]);
    }

    // The given column of `i` at F1 390 Hz: 0 at F2 cell 44 rising to 1 at cell 101 and on.
    for (int i : f1f2) {
        const CFormantRange::Entry& e = range.GetEntry(i);
        CMatrix& v = out[static_cast<size_t>(i)];
        const int column = 390 / range.GetF1CellHz() - e.f1Low;
        if (e.name != "i" || column < 0 || column >= v.GetNumColumns()) continue;
        for (int r = 0; r < v.GetNumRows(); ++r) {
            const int cell = r + e.f2Low;
            v.SetElement(column, r, cell >= 101 ? 1.0 : static_cast<double>(cell - 44) / (101 - 44));
        }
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

std::vector<CMatrix> VowelCellsWhereCounted(const CFormantRange& layout, const Counts& counts,
                                            const std::vector<CMatrix>& cells, int smoothCells,
                                            unsigned minEntryFrames, double minCellFrames) {
    // All vowels' frames by absolute F1/F2 cell.
    std::map<Cell, double> vowelFrames;
    for (int i = 0; i < layout.GetEntryCount(); ++i) {
        const CFormantRange::Entry& e = layout.GetEntry(i);
        if (e.isF2F3) continue;
        const CMatrix& t = counts.tables[static_cast<size_t>(i)];
        for (int c = 0; c < t.GetNumColumns(); ++c)
            for (int r = 0; r < t.GetNumRows(); ++r)
                if (t.GetElement(c, r) > 0.0) vowelFrames[{e.f1Low + c, e.f2Low + r}] += t.GetElement(c, r);
    }
    std::vector<CMatrix> out;
    for (int i = 0; i < layout.GetEntryCount(); ++i) {
        const CFormantRange::Entry& e = layout.GetEntry(i);
        const CMatrix& given = *layout.GetTable(e.name);
        if (e.isF2F3 || counts.frames[static_cast<size_t>(i)] < minEntryFrames) {
            out.push_back(given);
            continue;
        }
        CMatrix t = cells[static_cast<size_t>(i)];
        for (int c = 0; c < t.GetNumColumns(); ++c)
            for (int r = 0; r < t.GetNumRows(); ++r) {
                double frames = 0.0;
                for (int dc = -smoothCells; dc <= smoothCells; ++dc)
                    for (int dr = -smoothCells; dr <= smoothCells; ++dr) {
                        const auto at = vowelFrames.find({e.f1Low + c + dc, e.f2Low + r + dr});
                        if (at != vowelFrames.end()) frames += at->second;
                    }
                if (frames < minCellFrames) t.SetElement(c, r, given.GetElement(c, r));
            }
        out.push_back(std::move(t));
    }
    return out;
}

const std::string kVowels = "iIE{AOuUV@ReoYWy";

namespace {

double MeanRatio(const CFormantRange& range, char entry, const std::vector<Frame>& frames) {
    double sum = 0.0;
    for (const Frame& x : frames) sum += std::min(1.0, range.GetRangeRatio(std::string(1, entry), x.f1Hz, x.f2Hz, x.f3Hz));
    return sum / frames.size();
}

}  // namespace

Check CheckVowels(const CFormantRange& range, const std::vector<Occurrence>& occurrences) {
    const std::string& vowels = kVowels;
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

void WriteSpans(std::ostream& out, const std::string& list, const std::string& wav, const CWaveFrameDef& def,
                const std::vector<Occurrence>& occurrences, size_t first) {
    const double rate = def.GetNumSamplesPerSecond();
    auto centreSec = [&](DWORD frame) {
        return (double(frame) * def.GetNumSamplesBetweenFrames() + 0.5 * def.GetNumSamplesPerFrame()) / rate;
    };
    auto median = [](std::vector<int> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? double(v[n / 2]) : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    };
    for (size_t k = first; k < occurrences.size(); ++k) {
        const Occurrence& o = occurrences[k];
        if ((kVowels + "3").find(o.phoneme) == std::string::npos || o.frames.empty() || o.endFrame <= o.firstFrame)
            continue;
        std::vector<int> f1, f2;
        for (const Frame& x : o.frames) {
            f1.push_back(x.f1Hz);
            f2.push_back(x.f2Hz);
        }
        out << list << '\t' << wav << '\t' << o.phoneme << '\t' << std::fixed << std::setprecision(4)
            << centreSec(o.firstFrame) << '\t' << centreSec(o.endFrame - 1) << '\t' << std::setprecision(1)
            << median(f1) << '\t' << median(f2) << '\n';
    }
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

}  // namespace formanttables

#include "tools/grading/TableDerivation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <string_view>

#include "engine/frontend/PhonemeDB.h"
#include "engine/grading/CorrelationGrader.h"
#include "engine/grading/PhStateDurationGrader.h"
#include "platform/ClassicLocale.h"

namespace gradingtables {

using grading::EdgeRule;
using grading::PhonemeRow;
using grading::RatioThresholdRow;
using grading::StateDurationRow;

const char* Alphabet(Language language) {
    switch (language) {
        case Language::Mandarin: return "iuaoE@RyeWOAPMNQYvGTwBDV{IJKLH}[UF<>X]()bpdtgkfhsSxrjqZCzcmnl#";
        case Language::Japanese: return "aeioubpdtXYgkfhcsCrjZzmnNMw#";
        default: return "iIE{AOuUV@3ReoYWybdfghjklmnprcstvwzDNTSZCJ";
    }
}

bool IsJapaneseVowel(char phoneme) {
    return phoneme != '\0' && std::string_view("aeiou").find(phoneme) != std::string_view::npos;
}

namespace {

double FrameScore(Language language, char phoneme, double correlation) {
    const CCorrelationGrader grader;
    switch (language) {
        case Language::Mandarin:
            return grader.ComputePronunciationScoreUsingCorrelationQCP(phoneme, correlation, nullptr, nullptr, true);
        case Language::Japanese:
            return grader.ComputePronunciationScoreUsingCorrelationQJP(phoneme, correlation, nullptr, nullptr, true);
        default:
            return grader.ComputePronunciationScoreUsingCorrelation(phoneme, correlation, nullptr, nullptr, true);
    }
}

// Another phoneme of the alphabet than `phoneme`, chosen by a counter.
char OtherPhoneme(Language language, char phoneme, size_t counter) {
    const std::string alphabet = Alphabet(language);
    char other = alphabet[counter % alphabet.size()];
    if (other == phoneme) other = alphabet[(counter + 1) % alphabet.size()];
    return other;
}

void CollectScores(const CUtterance& utt, Language language, char phoneme, DWORD first, DWORD end, Stats& stats) {
    const CUttViterbiSummary& summary = utt.GetViterbiSummary();
    const CPhonemeDB* db = utt.GetPhonemeDB();
    for (DWORD f = first; f < end && f < utt.GetNumFrames(); ++f) {
        const auto& record = summary.GetFrameViterbi(f);
        const float* features = utt.GetWaveFrame(f).GetFeatures();
        if (record.alignedState == nullptr || features == nullptr) continue;
        stats.rightScores[phoneme].push_back(
            FrameScore(language, phoneme, record.alignedState->ComputeMaxCorrelationByMixture(features)));
        const char other = OtherPhoneme(language, phoneme, f + stats.occurrences.size());
        const CHMMDef* model = db != nullptr ? db->LookupPhonemeLabel(CString(other)) : nullptr;
        if (model == nullptr || model->GetNumEmittingStates() == 0) continue;
        const CHMMState& middle = model->GetEmittingState(model->GetNumEmittingStates() / 2);
        stats.wrongScores[other].push_back(
            FrameScore(language, other, middle.ComputeMaxCorrelationByMixture(features)));
    }
}

}  // namespace

void Collect(const CUtterance& utt, Language language, Stats& stats) {
    ++stats.recordings;
    const CUttViterbiSummary& summary = utt.GetViterbiSummary();
    if (summary.GetNumFrames() == 0) return;
    ++stats.aligned;
    const CWordAlignInfoArray& records = utt.GetWordAlignInfoArray();
    unsigned totalPhonemes = 0;
    unsigned long totalFrames = 0;
    for (DWORD i = 0; i < records.GetNumWordAlignInfo(); ++i) {
        if (!records[i].IsActualWord()) continue;
        totalPhonemes += records[i].GetNumPhonemes();
        totalFrames += records[i].GetWordEndFrame() - records[i].GetWordStartFrame();
    }
    const double statesPerFrame = totalFrames > 0 ? 3.0 * totalPhonemes / totalFrames : 0.0;
    unsigned seen = 0;
    for (DWORD i = 0; i < records.GetNumWordAlignInfo(); ++i) {
        const CWordAlignInfo& info = records[i];
        if (!info.IsActualWord()) continue;
        for (DWORD p = 0; p < info.GetNumPhonemes(); ++p, ++seen) {
            Occurrence occurrence;
            occurrence.phoneme = info.GetPhonemes()[static_cast<int>(p)];
            occurrence.shortEntry = totalPhonemes < 3;
            const unsigned position = seen == 0 ? 0 : seen + 1 == totalPhonemes ? 2 : 1;
            const int firstState = info.GetHMMStartState(p), endState = info.GetHMMStartState(p + 1);
            for (int s = firstState; s < endState && s - firstState < 3; ++s) {
                const DWORD frames = info.GetStateStartFrame(s + 1) - info.GetStateStartFrame(s);
                stats.states.push_back({occurrence.phoneme, static_cast<unsigned>(s - firstState), position, frames,
                                        statesPerFrame, stats.occurrences.size()});
            }
            const DWORD first = info.GetPhonemeStartFrame(p);
            const DWORD end = std::min<DWORD>(info.GetPhonemeStartFrame(p + 1), summary.GetNumFrames());
            for (DWORD f = first; f < end; ++f) occurrence.ratios.push_back(grading::FrameRatio(summary.GetFrameViterbi(f)));
            CollectScores(utt, language, occurrence.phoneme, first, end, stats);
            stats.occurrences.push_back(std::move(occurrence));
        }
    }
}

double Quantile(std::vector<double> values, double q) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }), values.end());
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const double at = std::clamp(q, 0.0, 1.0) * (values.size() - 1);
    const size_t below = static_cast<size_t>(at);
    if (below + 1 >= values.size()) return values.back();
    return values[below] + (at - below) * (values[below + 1] - values[below]);
}

namespace {

// The frame ratios of a phoneme's occurrences (those passing `use`) where the aligned state is not
// the best one: the frames a threshold can tell apart.
template <class Use>
std::vector<double> FrameRatios(const Stats& stats, char phoneme, Use use) {
    std::vector<double> all;
    for (const Occurrence& o : stats.occurrences)
        if (o.phoneme == phoneme && use(o))
            for (double r : o.ratios)
                if (!std::isnan(r) && r < 1.0) all.push_back(r);
    return all;
}

template <class Use>
std::vector<double> Fractions(const Stats& stats, char phoneme, double t0, EdgeRule edges, Use use) {
    std::vector<double> all;
    for (const Occurrence& o : stats.occurrences)
        if (o.phoneme == phoneme && use(o)) all.push_back(grading::ImprobableFraction(o.ratios, t0, edges));
    return all;
}

constexpr auto kAll = [](const Occurrence&) { return true; };

// The least first fraction of a derived row (one improbable frame among 7 costs nothing) and the
// least step between its fractions.
constexpr double kMinFirstFraction = 0.15;
constexpr double kMinFractionStep = 0.05;

// The threshold t0 at a level, kept inside (0, 1).
double RatioThreshold(const std::vector<double>& ratios, double level) {
    return std::clamp(Quantile(ratios, level), 1e-6, 0.999);
}

// Levels tried by the fits.
std::vector<double> Grid(double from, double to, int steps, bool geometric) {
    std::vector<double> grid;
    for (int i = 0; i <= steps; ++i) {
        const double a = static_cast<double>(i) / steps;
        grid.push_back(geometric ? from * std::pow(to / from, a) : from + a * (to - from));
    }
    return grid;
}

// The level of `grid` with the smallest mean cost over the cells `cost` reports (cost returns the
// number of cells it compared and adds their errors).
template <class Cost>
double BestLevel(const std::vector<double>& grid, Cost cost, double& meanError, unsigned& cells) {
    double best = grid.front();
    meanError = 1e300;
    cells = 0;
    for (double level : grid) {
        double sum = 0.0;
        const unsigned n = cost(level, sum);
        if (n > 0 && sum / n < meanError) {
            meanError = sum / n;
            best = level;
            cells = n;
        }
    }
    return best;
}

std::vector<double> CellValues(const Stats& stats, char phoneme, unsigned cell, bool relative) {
    std::vector<double> values;
    for (const StateLength& s : stats.states)
        if (s.phoneme == phoneme && s.state * 3 + s.position == cell)
            values.push_back(relative ? s.Relative() : static_cast<double>(s.frames));
    return values;
}

}  // namespace

Levels FitLevels(const Stats& english, unsigned minSamples) {
    Levels levels;
    std::vector<char> judged;
    std::map<char, grading::RatioPenaltyParams> given;
    std::map<char, std::vector<double>> ratios;
    for (const char* p = Alphabet(Language::English); *p != '\0'; ++p) {
        grading::RatioPenaltyParams params;
        if (!grading::EnglishRatioParams(*p, params) || params.thresholds.t0 <= 0.0) continue;
        judged.push_back(*p);
        given[*p] = params;
        ratios[*p] = FrameRatios(english, *p, kAll);
    }
    levels.t0 = BestLevel(
        Grid(0.0005, 0.95, 90, true),
        [&](double level, double& sum) {
            unsigned n = 0;
            for (char p : judged) {
                if (ratios[p].size() < minSamples) continue;
                sum += std::abs(std::log(RatioThreshold(ratios[p], level)) - std::log(given[p].thresholds.t0));
                ++n;
            }
            return n;
        },
        levels.fitError[0], levels.fitCells[0]);

    std::map<char, std::vector<double>> fractions;
    for (char p : judged)
        fractions[p] = Fractions(english, p, RatioThreshold(ratios[p], levels.t0), EdgeRule::kEnglish, kAll);
    for (size_t k = 0; k < 4; ++k) {
        levels.t[k] = BestLevel(
            Grid(0.3, 0.999, 140, false),
            [&](double level, double& sum) {
                unsigned n = 0;
                for (char p : judged) {
                    if (fractions[p].size() < minSamples) continue;
                    sum += std::abs(Quantile(fractions[p], level) - given[p].thresholds.t[k]);
                    ++n;
                }
                return n;
            },
            levels.fitError[1 + k], levels.fitCells[1 + k]);
        if (k > 0) levels.t[k] = std::max(levels.t[k], levels.t[k - 1]);
    }

    levels.length = BestLevel(
        Grid(0.5, 0.999, 100, false),
        [&](double level, double& sum) {
            unsigned n = 0;
            for (const auto& row : grading::GivenEnglishStateDurationRows())
                for (unsigned cell = 0; cell < 9; ++cell) {
                    const std::vector<double> x = CellValues(english, row.phonemes[0], cell, true);
                    if (x.size() < minSamples) continue;
                    sum += std::abs(Quantile(x, level) - row.row.l[cell]);
                    ++n;
                }
            return n;
        },
        levels.fitError[5], levels.fitCells[5]);
    return levels;
}

namespace {

template <class Use>
RatioThresholdRow DeriveRatioRow(const Stats& stats, char phoneme, const Levels& levels, EdgeRule edges, Use use,
                                 unsigned minSamples, unsigned& samples) {
    const std::vector<double> ratios = FrameRatios(stats, phoneme, use);
    const double t0 = RatioThreshold(ratios, levels.t0);
    const std::vector<double> fractions = Fractions(stats, phoneme, t0, edges, use);
    samples = static_cast<unsigned>(fractions.size());
    if (fractions.size() < minSamples) return grading::kNoRatioPenalty;
    RatioThresholdRow row{t0, {}};
    for (size_t k = 0; k < 4; ++k) row.t[k] = std::clamp(Quantile(fractions, levels.t[k]), 0.0, 1.0);
    std::sort(row.t.begin(), row.t.end());
    // Most right phonemes have no improbable frame at all, so the lower quantiles are often 0; a
    // row must not let one improbable frame decide the grade.
    row.t[0] = std::max(row.t[0], kMinFirstFraction);
    for (size_t k = 1; k < 4; ++k) row.t[k] = std::min(1.0, std::max(row.t[k], row.t[k - 1] + kMinFractionStep));
    return row;
}

const RatioThresholdRow* GivenRow(std::span<const PhonemeRow<RatioThresholdRow>> rows, char phoneme) {
    for (const auto& r : rows)
        if (r.phonemes[0] == phoneme) return &r.row;
    return nullptr;
}

}  // namespace

Derived Derive(const Stats& english, const Stats& mandarin, const Stats& japanese, const Levels& levels,
               unsigned minSamples) {
    Derived d;
    // Each row's key: a one-character string of static storage.
    static const auto singles = [] {
        std::array<std::array<char, 2>, 256> all{};
        for (int c = 0; c < 256; ++c) all[c] = {static_cast<char>(c), '\0'};
        return all;
    }();
    auto key = [](char p) { return singles[static_cast<unsigned char>(p)].data(); };

    for (const char* p = Alphabet(Language::Japanese); *p != '\0'; ++p) {
        unsigned samples = 0;
        RatioThresholdRow row = DeriveRatioRow(japanese, *p, levels, EdgeRule::kAsian, kAll, minSamples, samples);
        if (const RatioThresholdRow* given = GivenRow(grading::GivenJapaneseRatioRows(), *p)) row = *given;
        d.japanese.push_back({key(*p), row});
        d.japaneseSamples[*p] = samples;
    }
    for (int set = 0; set < 2; ++set) {
        const bool flag = set == 0;  // flag clear: recordings of fewer than 3 phonemes
        auto use = [flag](const Occurrence& o) { return o.shortEntry != flag; };
        for (const char* p = Alphabet(Language::Mandarin); *p != '\0'; ++p) {
            unsigned samples = 0;
            RatioThresholdRow row = DeriveRatioRow(mandarin, *p, levels, EdgeRule::kAsian, use, minSamples, samples);
            (flag ? d.mandarinSamples : d.mandarinShortSamples)[*p] = samples;
            const RatioThresholdRow* given = GivenRow(grading::GivenMandarinRatioRows(flag), *p);
            if (given != nullptr) row = *given;
            // One-syllable rows cover '<' to '}'; without data the phoneme keeps its flag-set row.
            if (!flag && given == nullptr && (*p < '<' || samples < minSamples)) continue;
            (flag ? d.mandarin : d.mandarinShort).push_back({key(*p), row});
        }
    }
    for (const char* p = Alphabet(Language::English); *p != '\0'; ++p) {
        StateDurationRow row = grading::kDefaultStateDurationRow;
        std::array<unsigned, 9> samples{};
        for (unsigned cell = 0; cell < 9; ++cell) {
            const std::vector<double> n = CellValues(english, *p, cell, false);
            const std::vector<double> x = CellValues(english, *p, cell, true);
            samples[cell] = static_cast<unsigned>(n.size());
            if (n.size() < minSamples) continue;
            row.k[cell] = std::max(grading::kMinDerivedStateLimitK,
                                   static_cast<int>(std::lround(Quantile(n, levels.length))));
            row.l[cell] = std::max(grading::kMinDerivedStateLimitL,
                                   std::round(Quantile(x, levels.length) * 100.0) / 100.0);
        }
        for (const auto& given : grading::GivenEnglishStateDurationRows())
            if (given.phonemes[0] == *p) row.l = given.row.l;  // the given L; K is not given
        d.english.push_back({key(*p), row});
        d.englishSamples[*p] = samples;
    }
    return d;
}

void DeriveJapanese(const Stats& japanese, const Levels& levels, const Levels& vowels, unsigned minSamples,
                    Derived& derived, const std::vector<PhonemeLevels>& own) {
    const Derived rest = Derive({}, {}, japanese, levels, minSamples);
    const Derived vowelRows = Derive({}, {}, japanese, vowels, minSamples);
    std::vector<Derived> ownRows;
    for (const PhonemeLevels& group : own) ownRows.push_back(Derive({}, {}, japanese, group.levels, minSamples));
    derived.japanese = rest.japanese;
    for (size_t i = 0; i < derived.japanese.size(); ++i) {
        const char p = derived.japanese[i].phonemes[0];
        const auto group = std::find_if(own.begin(), own.end(), [p](const PhonemeLevels& g) {
            return g.phonemes.find(p) != std::string::npos;
        });
        if (group != own.end())
            derived.japanese[i] = ownRows[static_cast<size_t>(group - own.begin())].japanese[i];
        else if (IsJapaneseVowel(p))
            derived.japanese[i] = vowelRows.japanese[i];
    }
    derived.japaneseSamples = rest.japaneseSamples;
}

void KeepBuiltInRows(Derived& d, Language derivedLanguage) {
    if (derivedLanguage != Language::Japanese) {
        const auto japanese = grading::DerivedJapaneseRatioRows();
        d.japanese.assign(japanese.begin(), japanese.end());
    }
    if (derivedLanguage != Language::Mandarin) {
        const auto mandarin = grading::DerivedMandarinRatioRows(true);
        const auto mandarinShort = grading::DerivedMandarinRatioRows(false);
        d.mandarin.assign(mandarin.begin(), mandarin.end());
        d.mandarinShort.assign(mandarinShort.begin(), mandarinShort.end());
    }
    if (derivedLanguage != Language::English) {
        const auto english = grading::DerivedEnglishStateDurationRows();
        d.english.assign(english.begin(), english.end());
    }
}

HeldOutCheck CheckHeldOut(const Stats& heldOut, const Derived& derived) {
    HeldOutCheck check;
    std::vector<bool> lengthPenalised(heldOut.occurrences.size(), false);
    for (const StateLength& s : heldOut.states) {
        const auto& row = grading::LookupPhonemeRow<StateDurationRow>(derived.english, s.phoneme,
                                                                      grading::kDefaultStateDurationRow);
        const unsigned cell = s.state * 3 + s.position;
        const double penalty = std::max(grading::StatePenaltyOverFrames(s.frames, row.k[cell]),
                                        grading::StatePenaltyOverAverage(s.frames, s.statesPerFrame, row.l[cell]));
        if (penalty > 0.0) lengthPenalised[s.occurrence] = true;
    }
    for (size_t i = 0; i < heldOut.occurrences.size(); ++i) {
        const Occurrence& o = heldOut.occurrences[i];
        grading::RatioPenaltyParams params;
        if (!grading::EnglishRatioParams(o.phoneme, params)) continue;
        ++check.phonemes;
        const double fraction = grading::ImprobableFraction(o.ratios, params.thresholds.t0, EdgeRule::kEnglish);
        if (grading::PenaltyOfFraction(fraction, static_cast<unsigned>(o.ratios.size()), params) > 0)
            ++check.ratioPenalised;
        if (lengthPenalised[i]) ++check.lengthPenalised;
    }
    return check;
}

namespace {

std::string Key(const char* phonemes) {
    std::string out = "\"";
    for (const char* p = phonemes; *p != '\0'; ++p) {
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    return out + "\"";
}

void WriteRatioRows(std::ostream& out, const char* name, const std::vector<PhonemeRow<RatioThresholdRow>>& rows) {
    out << "constexpr PhonemeRow<RatioThresholdRow> " << name << "[] = {\n";
    for (const auto& r : rows)
        out << "    {" << Key(r.phonemes) << ", {" << r.row.t0 << ", {" << r.row.t[0] << ", " << r.row.t[1] << ", "
            << r.row.t[2] << ", " << r.row.t[3] << "}}},\n";
    out << "};\n\n";
}

}  // namespace

void WriteSource(std::ostream& out, const Derived& d) {
    platform::ClassicLocaleScope classic(out);
    out << std::setprecision(6);
    out << "// GENERATED by tools/grading/make-tables.sh: do not edit by hand (data/grading-tables.md says how).\n"
           "#include \"engine/grading/GradingTables.h\"\n\nnamespace grading {\nnamespace {\n\n";
    WriteRatioRows(out, "kJapanese", d.japanese);
    WriteRatioRows(out, "kMandarin", d.mandarin);
    WriteRatioRows(out, "kMandarinFlagClear", d.mandarinShort);
    out << "// K and L by state x 3 + position.\nconstexpr PhonemeRow<StateDurationRow> kEnglishDurations[] = {\n";
    for (const auto& r : d.english) {
        out << "    {" << Key(r.phonemes) << ", {{";
        for (unsigned c = 0; c < 9; ++c) out << (c ? ", " : "") << r.row.k[c];
        out << "}, {";
        for (unsigned c = 0; c < 9; ++c) out << (c ? ", " : "") << r.row.l[c];
        out << "}}},\n";
    }
    out << "};\n\n}  // namespace\n\n"
           "std::span<const PhonemeRow<RatioThresholdRow>> DerivedJapaneseRatioRows() { return kJapanese; }\n"
           "std::span<const PhonemeRow<RatioThresholdRow>> DerivedMandarinRatioRows(bool flag) {\n"
           "    if (flag) return kMandarin;\n    return kMandarinFlagClear;\n}\n"
           "std::span<const PhonemeRow<StateDurationRow>> DerivedEnglishStateDurationRows() { return kEnglishDurations; }\n"
           "\n}  // namespace grading\n";
}

namespace {

void WriteScoreTable(std::ostream& out, const char* title, const Stats& stats, Language language) {
    out << "\n" << title << " (median frame score; frames aligned to the phoneme / other phonemes' frames scored "
        << "against its model's middle state; * marks a phoneme whose right frames do not score at least 10 above "
        << "its wrong ones):\n\n| phoneme | right | wrong | frames |\n|---|---|---|---|\n";
    for (const char* p = Alphabet(language); *p != '\0'; ++p) {
        const auto right = stats.rightScores.find(*p), wrong = stats.wrongScores.find(*p);
        if (right == stats.rightScores.end() || wrong == stats.wrongScores.end()) continue;
        const double r = Quantile(right->second, 0.5), w = Quantile(wrong->second, 0.5);
        out << "| " << (*p == '|' ? std::string("\\|") : std::string(1, *p)) << (r < w + 10.0 ? " *" : "") << " | "
            << r << " | " << w << " | " << right->second.size() << " |\n";
    }
}

}  // namespace

void WriteNotes(std::ostream& out, const Derived& d, const Levels& levels, const NotesInput& in) {
    platform::ClassicLocaleScope classic(out);
    out << std::setprecision(4);
    out << "## Derived grading tables\n\n"
        << "Made by `tools/grading/make-tables.sh` (kelo-grading-tables), which wrote "
        << "`engine/grading/GradingTablesGenerated.cpp`. Every recording is analysed by the engine itself "
        << "(reference analysis with the forced alignment, rejection by rank and the Viterbi summary; frames of "
        << "220 samples at 22,050 Hz); rejected or failed analyses are left out.\n\nSources:\n\n";
    for (const std::string& s : in.sources) out << "- " << s << "\n";
    out << "\nMethod: t0 = the t0-level quantile of a phoneme's per-frame ratios (aligned state over the best state) "
        << "over the frames whose aligned state is not the best; t1..t4 = quantiles of the per-occurrence improbable fraction at "
        << "that t0 (English edge frames for the fit, Japanese/Mandarin edge frames for their rows), sorted; "
        << "K = the length-level quantile of a state's frames n, L = the same quantile of n x states per frame, per "
        << "phoneme, state and position. The Mandarin rows for the flag set come from recordings of 3 phonemes or more, "
        << "those for the flag clear from recordings of fewer (one-syllable words). A row or cell with fewer than "
        << in.minSamples << " samples keeps the default (no ratio penalty; K 20, L 2.0), except a Mandarin flag-clear "
        << "row: without data (and for '#', '(' and ')') the phoneme takes its flag-set row. A derived ratio row never "
        << "lets one improbable frame decide: t1 is at least " << kMinFirstFraction << " and each threshold at least "
        << kMinFractionStep << " above the one before (at most 1). A derived state-length cell is never below K "
        << grading::kMinDerivedStateLimitK << " nor L " << grading::kMinDerivedStateLimitL
        << " (a state of 15 frames, or of 3 average state lengths, is never penalised for its length). Given rows "
        << "stay as given "
        << "(Japanese 'C'; Mandarin 'A' in both sets; L of '3' and 'k', whose K is derived).\n\n"
        << "Levels fitted on the English speech so that the same method comes closest to the given English rows "
        << "(mean absolute error over the compared cells):\n\n| quantity | level | error | cells |\n|---|---|---|---|\n";
    const char* names[] = {"t0 (error in ln units)", "t1", "t2", "t3", "t4", "L (and K), vs L of '3', 'k'"};
    const double values[] = {levels.t0, levels.t[0], levels.t[1], levels.t[2], levels.t[3], levels.length};
    for (int i = 0; i < 6; ++i)
        out << "| " << names[i] << " | " << values[i] << " | " << levels.fitError[i] << " | " << levels.fitCells[i]
            << " |\n";

    if (in.japaneseLevels != nullptr && in.japaneseVowelLevels != nullptr) {
        // "a, b and c"
        auto listed = [&out](const std::string& phonemes) {
            for (size_t i = 0; i < phonemes.size(); ++i)
                out << (i == 0 ? " " : i + 1 == phonemes.size() ? " and " : ", ") << phonemes[i];
        };
        // A vowel named in a group takes that group's level, not the vowels' one.
        std::string vowels;
        for (const char v : std::string_view("aeiou"))
            if (std::none_of(in.japanesePhonemeLevels.begin(), in.japanesePhonemeLevels.end(),
                             [v](const PhonemeLevels& g) { return g.phonemes.find(v) != std::string::npos; }))
                vowels += v;
        out << "\nThe Japanese rows take t0 levels of their own: " << in.japaneseLevels->t0
            << (in.japanesePhonemeLevels.empty() ? " for the consonants" : " for the other consonants");
        if (!vowels.empty()) {
            out << ", " << in.japaneseVowelLevels->t0 << " for the vowels";
            listed(vowels);
        }
        for (const PhonemeLevels& own : in.japanesePhonemeLevels) {
            out << ", " << own.levels.t0 << " for";
            listed(own.phonemes);
        }
        out << " (chosen on fitted voices: \"Japanese t0 levels\" under "
            << "Grading validity); t1..t4 take the levels above.\n";
    }
    if (in.derivedOnly != nullptr && *in.derivedOnly == Language::Japanese)
        out << "\nThis run derived the Japanese rows only: the Mandarin ratio rows and the English "
            << "state-length rows were written as the built-in tables held them (the samples below are this "
            << "run's).\n";
    else if (in.derivedOnly != nullptr)
        out << "\nThis run derived the English state-length rows only: the Japanese and Mandarin ratio rows "
            << "were written as the built-in tables held them (of the levels above only L's, the length level, "
            << "shapes the English rows; the samples below are this run's).\n";

    auto counts = [&](const char* title, const std::map<char, unsigned>& samples) {
        unsigned derived = 0;
        out << "\n" << title << ":";
        for (const auto& [p, n] : samples) {
            out << " " << p << " " << n;
            derived += n >= in.minSamples;
        }
        out << " (" << derived << " of " << samples.size() << " rows derived)\n";
    };
    out << "\nSamples per row (occurrences) and per English cell:\n";
    counts("Japanese", d.japaneseSamples);
    counts("Mandarin, flag set", d.mandarinSamples);
    counts("Mandarin, flag clear", d.mandarinShortSamples);
    out << "Mandarin flag-clear rows written: " << d.mandarinShort.size()
        << " (the given one included); every other phoneme takes its flag-set row.\n";
    unsigned derivedCells = 0, cells = 0;
    out << "\nEnglish (state 0..2 x position 0..2):";
    for (const auto& [p, n] : d.englishSamples) {
        out << " " << p << " " << n[0];
        for (unsigned c = 1; c < 9; ++c) out << "/" << n[c];
        for (unsigned c = 0; c < 9; ++c) derivedCells += n[c] >= in.minSamples;
        cells += 9;
    }
    out << " (" << derivedCells << " of " << cells << " cells derived)\n";

    if (in.heldOut != nullptr && in.heldOut->phonemes > 0)
        out << "\nHeld-out check (English voices kept out of training): of " << in.heldOut->phonemes
            << " right phonemes, " << 100.0 * in.heldOut->ratioPenalised / in.heldOut->phonemes
            << "% get a log-prob-ratio penalty and " << 100.0 * in.heldOut->lengthPenalised / in.heldOut->phonemes
            << "% a state-length penalty.\n";
    else
        out << "\nHeld-out check: no held-out speech was given.\n";
    out << "\nCaveat: the models were trained on speechocean762 and mandarin-words, so figures on that speech are "
        << "optimistic; the held-out voices are the fairer check.\n";
    if (in.english) WriteScoreTable(out, "English correlation scores", *in.english, Language::English);
    if (in.mandarin) WriteScoreTable(out, "Mandarin correlation scores", *in.mandarin, Language::Mandarin);
    if (in.japanese) WriteScoreTable(out, "Japanese correlation scores", *in.japanese, Language::Japanese);
}

}  // namespace gradingtables

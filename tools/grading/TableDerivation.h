// kelo-grading-tables' pieces: what an analysed recording tells about its phonemes (per-frame
// likelihood ratios, state lengths, correlation scores), the quantile levels fitted on English to
// the given rows, the derived rows, and the generated source and notes that carry them.
#pragma once

#include <array>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/analysis/Utterance.h"
#include "engine/grading/GradingTables.h"
#include "engine/grading/LogProbRatioGrader.h"
#include "tools/eval/Eval.h"

namespace gradingtables {

using eval::Language;

// The phonemes each table covers.
const char* Alphabet(Language language);

// The five vowels of the Japanese alphabet.
bool IsJapaneseVowel(char phoneme);

// One phoneme as aligned in one recording.
struct Occurrence {
    char phoneme = 0;
    bool shortEntry = false;     // the recording's entries hold fewer than 3 phonemes in all
    std::vector<double> ratios;  // per frame, as grading::FrameRatio
};

// One model state of a phoneme as aligned: its frames n and n x the recording's states per frame.
struct StateLength {
    char phoneme = 0;
    unsigned state = 0, position = 0;  // position 0 first phoneme of the recording, 2 last, 1 other
    unsigned frames = 0;
    double statesPerFrame = 0.0;  // of the recording: 3 x phonemes / frames of its words
    size_t occurrence = 0;        // index in Stats::occurrences
    double Relative() const { return frames * statesPerFrame; }
};

struct Stats {
    std::vector<Occurrence> occurrences;
    std::vector<StateLength> states;
    // Frame scores of the correlation tables: frames aligned to the phoneme, and frames of other
    // phonemes scored against its model.
    std::map<char, std::vector<double>> rightScores, wrongScores;
    unsigned recordings = 0, aligned = 0;
};

// Adds the alignment of an utterance analysed with a Viterbi summary.
void Collect(const CUtterance& utt, Language language, Stats& stats);

// The q-quantile by linear interpolation between order statistics (q in 0..1); 0 when empty.
double Quantile(std::vector<double> values, double q);

struct Levels {
    double t0 = 0.01;                        // per-frame ratio
    std::array<double, 4> t = {0.7, 0.8, 0.85, 0.9};  // per-phoneme improbable fraction
    double length = 0.99;                    // state frames (K) and relative length (L)
    std::array<double, 6> fitError = {};     // mean absolute error of each fit (t0 in ln units)
    std::array<unsigned, 6> fitCells = {};   // cells of the given rows the fit compared
};

// Fits the levels on English statistics against the given English ratio rows and L rows.
Levels FitLevels(const Stats& english, unsigned minSamples);

struct Derived {
    std::vector<grading::PhonemeRow<grading::RatioThresholdRow>> japanese, mandarin, mandarinShort;
    std::vector<grading::PhonemeRow<grading::StateDurationRow>> english;
    // Samples behind each row or cell (phoneme -> count; English: 9 cells).
    std::map<char, unsigned> japaneseSamples, mandarinSamples, mandarinShortSamples;
    std::map<char, std::array<unsigned, 9>> englishSamples;
};

Derived Derive(const Stats& english, const Stats& mandarin, const Stats& japanese, const Levels& levels,
               unsigned minSamples);

// Levels of their own for a group of phonemes' rows.
struct PhonemeLevels {
    std::string phonemes;
    Levels levels;
};

// Derives the Japanese rows again, the vowels' at `vowels`, those of each group of `own` at the group's
// levels and the other phonemes' at `levels`. A phoneme belongs to one group at most.
void DeriveJapanese(const Stats& japanese, const Levels& levels, const Levels& vowels, unsigned minSamples,
                    Derived& derived, const std::vector<PhonemeLevels>& own = {});

// Puts the built-in rows of every language but `derivedLanguage` in place of the derived ones (a run
// that changes one language's rows alone); their sample counts stay.
void KeepBuiltInRows(Derived& derived, Language derivedLanguage);

// The share of held-out phonemes (all right) with a ratio penalty above 0, and with a state
// penalty above 0 under the derived English limits.
struct HeldOutCheck {
    unsigned phonemes = 0, ratioPenalised = 0, lengthPenalised = 0;
};
HeldOutCheck CheckHeldOut(const Stats& heldOut, const Derived& derived);

void WriteSource(std::ostream& out, const Derived& derived);

struct NotesInput {
    std::vector<std::string> sources;  // one line per list read
    unsigned minSamples = 0;
    const Stats* english = nullptr;
    const Stats* mandarin = nullptr;
    const Stats* japanese = nullptr;
    const HeldOutCheck* heldOut = nullptr;
    // The Japanese rows' own levels (consonants and vowels), when not the fitted ones.
    const Levels* japaneseLevels = nullptr;
    const Levels* japaneseVowelLevels = nullptr;
    std::vector<PhonemeLevels> japanesePhonemeLevels;  // groups of phonemes at levels of their own
    const Language* derivedOnly = nullptr;   // the one language derived, the others kept as built in
};
void WriteNotes(std::ostream& out, const Derived& derived, const Levels& levels, const NotesInput& input);

}  // namespace gradingtables

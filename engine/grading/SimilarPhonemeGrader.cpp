/*
 * Penalises a phoneme when the model of a similar, commonly confused sound fits the learner's
 * frames clearly better than the expected model. A map, filled from fixed Mandarin or Japanese
 * tables, links each expected label to its rivals' models in the phoneme database. For a phoneme,
 * the grader averages the log probability along the existing alignment, scores each rival over the
 * same frames with a simple state walk, and compares the best rival with the expected average. The
 * rivals' scores are kept in the map's records, so scoring must come before comparing. The map
 * must be refilled whenever the database is another one or has been reloaded.
 */
#include "engine/grading/SimilarPhonemeGrader.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/frontend/PhonemeDB.h"
#include "engine/frontend/WaveFrame.h"
#include "engine/records/UttViterbiSummary.h"
#include "engine/records/WordAlignInfo.h"

// ---------------------------------------------------------------------------
// One similar model

void CSimilarPhonemeLogProbEntry::ComputeAvgLogProb(const CWaveFrame* frames, int first, int end) {
    // An empty range or missing model leaves a log probability of 0, which would beat real scores;
    // the frame count of 0 is what makes the later minimum-length test reject it.
    m_dLogProb = 0.0;
    m_nNumFrames = 0;
    if (first >= end || m_pHmmDef == nullptr) return;
    m_nNumFrames = end - first;
    const int states = static_cast<int>(m_pHmmDef->GetNumEmittingStates());
    int current = 0;
    double sum = 0.0;
    for (int f = first; f < end; ++f) {
        double best = -10000.0;
        int bestState = -1;
        // A greedy left-to-right walk: each frame may stay in the current state or move on by one,
        // never back. With three states the candidates are 0 and 1 at first, then 1 and 2 after a
        // move, and only 2 at the end. The path need not reach the last state.
        const int last = std::min(current + 2, states);
        for (int s = current; s < last; ++s) {
            const double lp = m_pHmmDef->GetEmittingState(static_cast<unsigned>(s)).GetEmittingLogProb(frames[f].GetFeatures());
            // The strict comparison makes a tie keep the earlier state.
            if (lp > best) {
                best = lp;
                bestState = s;
            }
        }
        sum += best;
        if (bestState > current) current = bestState;
    }
    m_dLogProb = sum / (end - first);
}

// ---------------------------------------------------------------------------
// One expected model and its similar models

bool CSimilarPhonemeLogProb::AddSimilarPhoneme(const CHMMDef* model, double threshold, int minNumFrames,
                                               double avgLogProb) {
    // A label the database lacks arrives here as null and is refused, so stored entries have a
    // model. The entry points into the database and must be dropped before that model goes away.
    if (model == nullptr) return false;
    m_Entries.emplace_back(model, threshold, minNumFrames, avgLogProb);
    return true;
}

void CSimilarPhonemeLogProb::ComputeSimilarPhonemeLogProbs(const CWaveFrame* frames, int first, int end) {
    for (CSimilarPhonemeLogProbEntry& entry : m_Entries) entry.ComputeAvgLogProb(frames, first, end);
}

// Returns -1 when there are no entries or none scores above -1000; among equals the first one
// added wins.
int CSimilarPhonemeLogProb::FindSimilarPhonemeWithMaxLogProb() const {
    double best = -1000.0;
    int index = -1;
    for (std::size_t i = 0; i < m_Entries.size(); ++i) {
        if (m_Entries[i].GetLogProb() > best) {
            best = m_Entries[i].GetLogProb();
            index = static_cast<int>(i);
        }
    }
    return index;
}

bool CSimilarPhonemeLogProb::SimilarPhonemeHasHigherLogProb(double expectedAvg, double& difference) const {
    const int k = FindSimilarPhonemeWithMaxLogProb();
    if (k < 0) return false;
    const CSimilarPhonemeLogProbEntry& entry = GetSimiliarPhonemeEntry(k);
    // The threshold is negative in the tables, so it is a lead the rival must exceed. With an
    // expected average of -60, a rival at -48 and a threshold of -10, the difference is -60 -
    // (-58) = -2 and the rival wins; at -51 it would be +1 and lose.
    difference = expectedAvg - (entry.GetLogProb() + entry.GetThreshold());
    // The frame test is strict: a minimum of 3 needs at least 4 frames. The difference is written
    // even when the answer is false, but stays untouched when no rival was found.
    return entry.GetNumFrames() > entry.GetMinNumFrames() && difference < 0.0;
}

// ---------------------------------------------------------------------------
// The map

int CSimiliarPhonemeMap::InitSimilarPhonemes(CPhonemeDB& db) {
    const CPhonemeSet* set = db.GetPhonemeSet();
    if (set == nullptr) return 0;
    switch (set->GetPhonemeSetType()) {
    case CPhonemeSet::PS_QCP:
        InitSimilarPhonemes_QCP(db);
        break;
    case CPhonemeSet::PS_QJP:
        InitSimilarPhonemes_QJP(db);
        break;
    default:
        return 0;
    }
    // The source is recorded only after a table was filled. For a missing or other phoneme set it
    // stays as it was, and the return value is 0 either way, so it does not tell the cases apart.
    m_pSourceDB = &db;
    m_nSourceSerial = db.GetLoadSerial();
    return 0;
}

// The load serial is compared as well as the address, because a database reloaded in place keeps
// its address while the models the entries point to may be gone.
void CSimiliarPhonemeMap::EnsureFilledFrom(CPhonemeDB& db) {
    const bool sameSource = m_pSourceDB == &db && m_nSourceSerial == db.GetLoadSerial();
    if (sameSource && !m_Entries.empty()) return;
    if (!sameSource) {
        // Pointers of another database, or of this one before it was loaded again: drop them.
        ClearData();
        // Forgetting the source before filling means that an unsupported phoneme set leaves none
        // recorded, so the next call clears and tries again.
        m_pSourceDB = nullptr;
        m_nSourceSerial = 0;
    }
    InitSimilarPhonemes(db);
}

int CSimiliarPhonemeMap::InitSimilarPhonemes_QCP(CPhonemeDB& db) {
    ClearData();
    struct Row {
        const char* main;
        double threshold;
        int minFrames;
        const char* similar[4];
    };
    // Each row gives the expected label, the lead a rival needs, the frame count to exceed and up
    // to four rivals. Confusion is one-way unless both directions are listed: "P" and "A" name
    // each other, while "f+A" has "h+{" as a rival with no row for the reverse.
    static const Row kRows[] = {
        {"f+A", -10, 3, {"h+{"}},           {"f+M", -10, 3, {"h+I"}},
        {"f+N", -10, 3, {"h+J"}},           {"f+O", -10, 3, {"h+O"}},
        {"f+P", -10, 3, {"h+H"}},           {"f+a", -10, 3, {"h+L"}},
        {"f+e", -10, 3, {"h+}"}},           {"f+o", -10, 3, {"h+[", "h+O"}},
        {"f+u", -10, 3, {"h+u"}},           {")", -5, 5, {"(", "u", "i"}},
        {"(", -5, 5, {")", "u", "i"}},      {"S+)", -5, 3, {"s+(", "s+u", "x+i"}},
        {"S+{", -5, 3, {"s+{", "x+>"}},     {"S+[", -5, 3, {"s+[", "x+>"}},
        {"S+}", -5, 3, {"s+}", "x+>"}},     {"S+@", -5, 3, {"s+@", "x+>"}},
        {"S+A", -5, 3, {"s+A", "x+v"}},     {"S+H", -5, 3, {"s+{", "x+>"}},
        {"S+J", -5, 3, {"s+J", "x+>"}},     {"S+K", -5, 3, {"s+{", "x+>"}},
        {"S+L", -5, 3, {"s+{", "x+>"}},     {"S+M", -5, 3, {"s+M", "x+X"}},
        {"S+N", -5, 3, {"s+N", "x+X"}},     {"S+O", -5, 3, {"s+O", "x+V"}},
        {"S+P", -5, 3, {"s+P", "x+T"}},     {"S+W", -5, 3, {"s+W", "x+w"}},
        {"S+a", -5, 3, {"s+a", "x+G"}},     {"S+e", -5, 3, {"s+e", "x+Q"}},
        {"S+u", -5, 3, {"s+u", "x+U"}},     {"S+y", -5, 3, {"s+y", "x+G"}},
        {"Z+)", -10, 3, {"z+(", "z+u", "j+i", "j+F"}},
        {"Z+{", -10, 3, {"z+{", "j+<"}},    {"Z+[", -10, 3, {"z+[", "j+<"}},
        {"Z+}", -10, 3, {"z+}", "j+<"}},    {"Z+@", -10, 3, {"z+@", "j+G"}},
        {"Z+A", -10, 3, {"z+A", "j+G"}},    {"Z+H", -10, 3, {"z+{", "j+T"}},
        {"Z+I", -10, 3, {"z+I", "j+<"}},    {"Z+J", -10, 3, {"z+J", "j+<"}},
        {"Z+K", -10, 3, {"z+{", "j+<"}},    {"Z+L", -10, 3, {"z+{", "j+<"}},
        {"Z+M", -10, 3, {"z+M", "j+<"}},    {"Z+N", -10, 3, {"z+N", "j+<"}},
        {"Z+O", -10, 3, {"z+O", "j+V"}},    {"Z+P", -10, 3, {"z+P", "j+T"}},
        {"Z+W", -10, 3, {"z+W", "j+w"}},    {"Z+a", -10, 3, {"z+a", "j+G"}},
        {"Z+u", -10, 3, {"z+u", "j+<"}},    {"Z+y", -10, 3, {"z+y", "j+G"}},
        {"C+)", -10, 3, {"c+(", "c+u", "q+i", "x+i"}},
        {"U", -2, 5, {"u", "i"}},           {"P", -2, 5, {"A"}},
        {"A", -2, 5, {"P"}},                {"[", -2, 5, {"@", "O"}},
        {"F", -2, 5, {"Q"}},                {"<", -2, 5, {"v"}},
    };
    auto or_empty = [](const char* s) { return s ? s : ""; };
    for (const Row& r : kRows) {
        SetSimilarPhonemes(db, r.main, r.threshold, r.minFrames, or_empty(r.similar[0]), or_empty(r.similar[1]),
                           or_empty(r.similar[2]), or_empty(r.similar[3]));
    }
    return 0;
}

int CSimiliarPhonemeMap::InitSimilarPhonemes_QJP(CPhonemeDB& db) {
    ClearData();
    SetSimilarPhonemes(db, "f", -10, 3, "h");
    // This row asks for more than 5 frames where the other three ask for more than 3.
    SetSimilarPhonemes(db, "z", -10, 5, "Z");
    SetSimilarPhonemes(db, "X", -10, 3, "Y");
    SetSimilarPhonemes(db, "n", -10, 3, "N", "M");
    return 0;
}

// Returns -1 when the expected label is not in the database, otherwise the number of rivals found.
// Rivals missing from the database are skipped, and all that remain share one threshold and
// minimum length.
int CSimiliarPhonemeMap::SetSimilarPhonemes(CPhonemeDB& db, const char* main, double threshold, int minNumFrames,
                                            const char* s1, const char* s2, const char* s3, const char* s4,
                                            const char* s5, const char* s6) {
    // The scratch record is local to each call: nothing reads it between calls.
    CSimilarPhonemeLogProb record;
    if (db.LookupPhonemeLabel(CString(main)) == nullptr) return -1;
    record.SetMainPhoneme(CString(main));
    int added = 0;
    for (const char* label : {s1, s2, s3, s4, s5, s6}) {
        if (label == nullptr || *label == '\0') continue;
        if (record.AddSimilarPhoneme(db.LookupPhonemeLabel(CString(label)), threshold, minNumFrames, 0.0)) ++added;
    }
    // A label with no usable rival is not stored; a later lookup then yields an empty record,
    // which means no penalty.
    if (added > 0) SetEntry(CString(main), record);
    return added;
}

void CSimiliarPhonemeMap::SetEntry(const CString& label, const CSimilarPhonemeLogProb& record) {
    for (CSimilarPhonemeLogProb& stored : m_Entries) {
        if (stored.GetMainPhoneme() == label) stored = record;
    }
    m_Entries.push_back(record);
}

// An unknown label gets an empty record that stays in the map, so later lookups find it. The
// returned reference ends with ClearData.
CSimilarPhonemeLogProb& CSimiliarPhonemeMap::GetSimilarPhonemeLogProb(const CString& label) {
    for (CSimilarPhonemeLogProb& stored : m_Entries) {
        if (stored.GetMainPhoneme() == label) return stored;
    }
    m_Entries.emplace_back();
    m_Entries.back().SetMainPhoneme(label);
    return m_Entries.back();
}

void CSimiliarPhonemeMap::ClearData() { m_Entries.clear(); }

// Average log probability of the frames under the states the alignment gave them. State numbers
// run through the whole entry, so the phoneme's first state is subtracted to get the index within
// its model. The sum follows the alignment's own state boundaries while the divisor is the
// caller's frame count, so first and end must be this phoneme's frames for the result to be a
// mean.
double CSimiliarPhonemeMap::ComputeAvgAlignedLogProb(const CWordAlignInfo& entry, DWORD phoneme,
                                                     const CWaveFrame* frames, DWORD numFrames, int first, int end) {
    if (first >= end) return 0.0;
    const CHMMDef* model = entry.GetHMMDef(phoneme);
    if (model == nullptr || phoneme >= entry.GetNumPhonemes()) return 0.0;
    const int firstState = entry.GetHMMStartState(phoneme);
    const int endState = entry.GetHMMStartState(phoneme + 1);
    double sum = 0.0;
    for (int s = firstState; s < endState; ++s) {
        const DWORD rank = static_cast<DWORD>(s - firstState);
        // Stops before indexing past the model when the entry lists more states than the model
        // has.
        if (rank >= model->GetNumEmittingStates()) break;
        const CHMMState& state = model->GetEmittingState(rank);
        const DWORD from = entry.GetStateStartFrame(static_cast<DWORD>(s));
        const DWORD to = std::min(entry.GetStateStartFrame(static_cast<DWORD>(s) + 1), numFrames);
        // Unset start frames (all ones) leave an empty stretch; nothing past the utterance is read.
        for (DWORD f = from; f < to; ++f) sum += state.GetEmittingLogProb(frames[f].GetFeatures());
    }
    return sum / (end - first);
}

// The same kind of average taken from stored per-frame values. The range is used as given, so it
// must lie within the summary's frames.
double CSimiliarPhonemeMap::AvgAlignedLogProb(const CUttViterbiSummary& summary, int first, int end) {
    if (first >= end) return 0.0;
    double sum = 0.0;
    for (int f = first; f < end; ++f) sum += summary.GetFrameLogProb(static_cast<DWORD>(f));
    return sum / (end - first);
}

// ---------------------------------------------------------------------------
// The grader

int CSimiliarPhonemeGrader::ComputePenalty(const CWordAlignInfo& entry, DWORD phoneme, const CWaveFrame* frames,
                                           DWORD numFrames, int first, int end) {
    // Clipping comes before any scoring, since the rivals' walk reads the frames from first to end
    // without a bound of its own.
    if (first < 0) first = 0;
    if (end > static_cast<int>(numFrames)) end = static_cast<int>(numFrames);
    if (first >= end || frames == nullptr) return 0;
    const CHMMDef* model = entry.GetHMMDef(phoneme);
    if (model == nullptr) return 0;
    CSimilarPhonemeLogProb& record = GetSimilarPhonemeLogProb(model->GetName());
    // Phonemes without rivals leave here, before the costly scoring.
    if (record.GetNumSimilarPhonemes() == 0) return 0;
    const double expected = ComputeAvgAlignedLogProb(entry, phoneme, frames, numFrames, first, end);
    // This overwrites the scores left in the record by the previous phoneme with the same label;
    // the comparison below reads them.
    record.ComputeSimilarPhonemeLogProbs(frames, first, end);
    double d = 0.0;
    if (!record.SimilarPhonemeHasHigherLogProb(expected, d)) return 0;
    // Here d is negative, so the penalty starts at 10 and grows by 10 per unit of lead beyond the
    // threshold: d = -0.55 gives 10 + 5 = 15 and d = -2 gives 30. The cast drops the fraction.
    // There is no upper limit here; the final grade is cut at 0 instead.
    return 10 - static_cast<int>(10.0 * d);
}

// ---------------------------------------------------------------------------
// The process-wide graders

namespace {

// Guards creation and release of the two graders, not their use: the lock is already released when
// a caller works with the returned reference.
std::mutex g_similarLock;
std::unique_ptr<CSimiliarPhonemeGrader> g_mandarin;
std::unique_ptr<CSimiliarPhonemeGrader> g_japanese;

// Creates the grader on first request, still without similar phonemes; it must be filled from a
// database before it can give a penalty.
CSimiliarPhonemeGrader& Obtain(std::unique_ptr<CSimiliarPhonemeGrader>& slot) {
    std::lock_guard<std::mutex> guard(g_similarLock);
    if (!slot) slot = std::make_unique<CSimiliarPhonemeGrader>();
    return *slot;
}

}  // namespace

CSimiliarPhonemeGrader& MandarinSimilarPhonemeGrader() { return Obtain(g_mandarin); }
CSimiliarPhonemeGrader& JapaneseSimilarPhonemeGrader() { return Obtain(g_japanese); }

// References obtained earlier are dead after this, so no grading may be running. The next request
// creates a new, unfilled grader.
void ReleaseSimilarPhonemeGraders() {
    std::lock_guard<std::mutex> guard(g_similarLock);
    g_mandarin.reset();
    g_japanese.reset();
}

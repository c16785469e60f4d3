// The vocabulary check of the English log-probability-ratio grader: runs of improbable frames over
// a whole recording, each frame's aligned state against every emitting state of the database.
#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_map>

#include "audio/ErrorReport.h"
#include "engine/analysis/Utterance.h"
#include "engine/frontend/PhonemeDB.h"
#include "engine/grading/LogProbRatioGrader.h"
#include "platform/MessageBox.h"

namespace {

// A frame whose aligned state is less than this times as likely as the best state is improbable.
constexpr double kImprobableRatio = 0.0001;

constexpr const char* kNoSummaryText =
    "Error: Viterbi summary was not generated during alignment, please modify the code to do so";
constexpr const char* kNoMemoryText = "Error: failed to allocate memory for log probs";

// Both callers go on to return a penalty of 0, so the learner's grade is not reduced when the
// check cannot run.
void Report(const char* text) {
    dLog(1, "CLogProbRatioGrader: %s", text);
    AfxMessageBox(text);
}

// Where each emitting state of the database sits: its column in a frame's row and its index in
// its model.
struct StateColumns {
    // Keyed by the state's address, so a frame's aligned state is found only if it points into the
    // same database object that was mapped.
    std::unordered_map<const CHMMState*, size_t> column;
    std::vector<unsigned> indexInModel;
};

// Columns are numbered model by model and state by state. Models with 3 and 2 emitting states take
// columns 0 to 2 and 3 to 4, and indexInModel becomes 0, 1, 2, 0, 1. The matrix built in
// DoComputeLogProbForAllFramesForAllStates must follow the same order.
StateColumns MapStates(const CPhonemeDB& db) {
    StateColumns map;
    for (unsigned m = 0; m < db.GetNumHMMs(); ++m) {
        const CHMMDef& model = db.GetHMM(m);
        for (unsigned s = 0; s < model.GetNumEmittingStates(); ++s) {
            // The column is the size of indexInModel before the push below, so the two lines
            // cannot be swapped. An address met twice keeps its first column, while indexInModel
            // still grows and so gives the full row width.
            map.column.emplace(&model.GetEmittingState(s), map.indexInModel.size());
            map.indexInModel.push_back(s);
        }
    }
    return map;
}

// The run penalty from the runs' lengths: the longest (unless it starts in a 'Y' or 'y' model) 60
// from 16 frames, 40 from 9; 30 more each for a second run of 7 frames or more and a third of 6.
int PenaltyOfRuns(const CLogProbFeature& runs) {
    struct Run {
        int length;
        int number;
        const CString* startLabel;
    };
    std::vector<Run> sorted;
    // Dividing by 100 drops the run number packed into the low digits: 1201 is run 1 with 12
    // frames.
    for (size_t i = 0; i < runs.m_Values.size(); ++i)
        sorted.push_back({runs.m_Values[i] / 100, static_cast<int>(i), &runs.m_StartLabels[i]});
    // Ascending, so the longest run ends up last. Of equally long runs the later one counts as the
    // longest, and its start label decides the exemption below.
    std::sort(sorted.begin(), sorted.end(), [](const Run& a, const Run& b) {
        return a.length != b.length ? a.length < b.length : a.number < b.number;
    });
    const size_t n = sorted.size();
    if (n == 0) return 0;
    int penalty = 0;
    const Run& longest = sorted[n - 1];
    // The exemption covers only this first part of the penalty; the second and third runs are
    // still counted below.
    if (longest.startLabel->Find('Y') < 0 && longest.startLabel->Find('y') < 0)
        penalty = longest.length >= 16 ? 60 : longest.length >= 9 ? 40 : 0;
    // Runs of 17, 8 and 6 frames give 60 + 30 + 30 = 120, the highest penalty possible.
    if (n >= 2 && sorted[n - 2].length >= 7) penalty += 30;
    if (n >= 3 && sorted[n - 3].length >= 6) penalty += 30;
    return penalty;
}

}  // namespace

int CLogProbRatioGrader::ComputeRatioBetweenExpectedAndMax(const std::vector<double>& logProbs, DWORD numFrames,
                                                           const CWaveFrame* frames, const CPhonemeDB& db,
                                                           const CUttViterbiSummary::CFrameViterbiSummary* summaries) const {
    CLogProbFeature runs;
    return ComputeRatioBetweenExpectedAndMax(logProbs, numFrames, frames, db, summaries, runs);
}

// Returns -2 when the matrix does not have numFrames rows of one value per database state, or when
// summaries are absent. In that case `runs` is left as it was.
int CLogProbRatioGrader::ComputeRatioBetweenExpectedAndMax(const std::vector<double>& logProbs, DWORD numFrames,
                                                           const CWaveFrame*, const CPhonemeDB& db,
                                                           const CUttViterbiSummary::CFrameViterbiSummary* summaries,
                                                           CLogProbFeature& runs) const {
    const StateColumns states = MapStates(db);
    const size_t numStates = states.indexInModel.size();
    if (numStates == 0 || logProbs.size() != static_cast<size_t>(numFrames) * numStates ||
        (numFrames > 0 && summaries == nullptr))
        return -2;

    // Clears runs left from an earlier call, since the run numbers below are taken from the list's
    // size.
    runs = CLogProbFeature();
    bool open = false;
    int length = 0;
    CString lastLabel;
    // Packs the length and the zero-based run number into one value, so a second run of 12 frames
    // becomes 1201. The start label was pushed when the run opened, so the three lists match in
    // size only once the run is closed.
    auto closeRun = [&] {
        runs.m_EndLabels.push_back(lastLabel);
        runs.m_Values.push_back(length * 100 + static_cast<int>(runs.m_Values.size()));
        open = false;
    };
    for (DWORD f = 0; f < numFrames; ++f) {
        const auto& record = summaries[f];
        // A frame without an aligned model neither lengthens nor closes a run, so a run continues
        // across it.
        if (record.alignedModel == nullptr) continue;
        const double* row = logProbs.data() + static_cast<size_t>(f) * numStates;
        const double best = *std::max_element(row, row + numStates);
        const auto found = states.column.find(record.alignedState);
        // An aligned state that is not in the map falls back to the log probability stored with
        // the alignment, and its label gets state index 0.
        const double aligned = found != states.column.end() ? row[found->second] : record.alignedLogProb;
        const unsigned stateIndex = found != states.column.end() ? states.indexInModel[found->second] : 0;
        CString label;
        label.Format("%s%u", static_cast<const char*>(record.alignedModel->GetName()), stateIndex);
        // Subtracting the logs divides the likelihoods. An aligned state that is itself the best
        // gives a ratio of 1 and is never improbable.
        if (std::pow(grading::kRatioBase, aligned - best) < kImprobableRatio) {
            if (!open) {
                open = true;
                length = 0;
                runs.m_StartLabels.push_back(label);
            }
            ++length;
            // Set only on improbable frames, so the end label names the last frame inside the run
            // and not the one that ended it.
            lastLabel = label;
        } else if (open) {
            closeRun();
        }
    }
    // A run that lasts to the last frame counts like any other.
    if (open) closeRun();
    return PenaltyOfRuns(runs);
}

// Fills a matrix of frames by states and hands it to ComputeRatioBetweenExpectedAndMax. Each
// failure handled here ends as a penalty of 0, so callers do not see a negative code.
int CLogProbRatioGrader::DoComputeLogProbForAllFramesForAllStates(const CUtterance& utterance,
                                                                  const CPhonemeDB& db) const {
    const CUttViterbiSummary& summary = utterance.GetViterbiSummary();
    if (summary.GetNumFrames() == 0) {
        Report(kNoSummaryText);
        return 0;
    }
    // The smaller count keeps both the summaries and the wave frames within bounds.
    const DWORD numFrames = std::min<DWORD>(summary.GetNumFrames(), utterance.GetNumFrames());
    std::vector<const CHMMState*> states;
    for (unsigned m = 0; m < db.GetNumHMMs(); ++m)
        for (unsigned s = 0; s < db.GetHMM(m).GetNumEmittingStates(); ++s)
            states.push_back(&db.GetHMM(m).GetEmittingState(s));

    // Every state must read no more features than each frame holds.
    DWORD featuresNeeded = 0;
    for (const CHMMState* state : states)
        for (unsigned k = 0; k < state->GetNumMixtures(); ++k)
            featuresNeeded = std::max(featuresNeeded, state->GetMixture(k).GetNumFeatures());
    // Checked for every frame before the matrix is allocated, so a mismatch costs no scoring and
    // no features are read past a frame's end.
    for (DWORD f = 0; f < numFrames; ++f) {
        const CWaveFrame& frame = utterance.GetWaveFrame(f);
        if (frame.GetFeatures() == nullptr || frame.GetNumOfFeatures() < featuresNeeded) {
            dLog(1, "CLogProbRatioGrader: frame %u holds %u features, the models read %u; no run penalty", f,
                 frame.GetNumOfFeatures(), featuresNeeded);
            return 0;
        }
    }

    std::vector<double> logProbs;
    try {
        // One double per frame and state: 1,000 frames by 500 states already take 4 MB, so running
        // out of memory is handled here.
        logProbs.resize(static_cast<size_t>(numFrames) * states.size());
    } catch (const std::bad_alloc&) {
        Report(kNoMemoryText);
        return 0;
    }
    for (DWORD f = 0; f < numFrames; ++f) {
        const float* features = utterance.GetWaveFrame(f).GetFeatures();
        double* row = logProbs.data() + static_cast<size_t>(f) * states.size();
        for (size_t s = 0; s < states.size(); ++s) row[s] = states[s]->GetEmittingLogProb(features);
    }
    const int penalty = ComputeRatioBetweenExpectedAndMax(logProbs, numFrames, utterance.GetWaveFrameArray(), db,
                                                          summary.GetFrameViterbiArray());
    // PenaltyOfRuns returns 0 or more, so a negative value means the inputs were rejected, for
    // example because the database has no emitting states.
    if (penalty < 0) {
        dLog(1, "CLogProbRatioGrader: run penalty failed (%d) over %u frames and %zu states; counted as 0", penalty,
             numFrames, states.size());
        return 0;
    }
    return penalty;
}

// The energy review of a learner recording: after the learner analysis, a recording whose frame
// energies are too quiet or too flat (no speech standing out of the noise) is refused.
#include <algorithm>
#include <mutex>
#include <numeric>
#include <vector>

#include "engine/VessaEngine.h"
#include "engine/analysis/Utterance.h"

namespace {

constexpr DWORD kFewestReviewedFrames = 100;     // shorter recordings are accepted unreviewed
constexpr DWORD kEdgeFrames = 10;                // frames averaged at each end of the sorted energies
constexpr float kLoudRawEnergy = 500000.0f;      // a loudest raw frame energy this high is accepted
constexpr double kLowestQuietEnergy = 0.0001;    // normalised: the quietest frames below this are silence
constexpr double kLowestLoudToQuietRatio = 3500.0;

}  // namespace

int CUtterance::review_energy() const {
    if (m_dwNumFrames < kFewestReviewedFrames) return 0;
    std::vector<double> energies(m_dwNumFrames);
    for (DWORD i = 0; i < m_dwNumFrames; ++i) energies[i] = m_Frames[i].GetEnergy();
    std::sort(energies.begin(), energies.end());
    const double low = std::accumulate(energies.begin(), energies.begin() + kEdgeFrames, 0.0) / kEdgeFrames;
    const double high = std::accumulate(energies.end() - kEdgeFrames, energies.end(), 0.0) / kEdgeFrames;
    if (m_fMaxFrameEnergy >= kLoudRawEnergy) return 0;
    // high / low below the ratio, written without dividing by a quiet end of 0.
    const bool tooQuiet = low < kLowestQuietEnergy;
    const bool tooFlat = high < kLowestLoudToQuietRatio * low;
    return tooQuiet || tooFlat ? 1 : 0;
}

int CUtterance::part_a(const short* samples, DWORD count, DWORD rate, unsigned bits, CUtterance& reference,
                       RejectionOfTypeAB& result, bool b0, bool b1, bool b2) {
    std::lock_guard<platform::Mutex> engine(VessaEngineLock());
    const int analysed = AnalyzeUtterance(samples, count, rate, bits, reference, b0, b1, b2);
    if (analysed < 0) {
        result = REJECTION_AB_ANALYSIS_FAILED;
        return analysed;
    }
    if (review_energy() == 0) {
        result = REJECTION_AB_ACCEPTED;
        return 0;
    }
    result = REJECTION_AB_ENERGY;
    return -3003;
}

int CUtterance::part_b(const short* samples, DWORD count, DWORD rate, unsigned bits, CUtterance& reference,
                       RejectionOfTypeAB& result, bool b0, bool b1, bool b2) {
    return part_a(samples, count, rate, bits, reference, result, b0, b1, b2);
}

/*
 * Decides frame by frame whether an utterance is starting, running or over. getendpoint() measures
 * the frame, then hands it to the method of the current state, which updates the shared counters
 * and thresholds, may change the state and returns the tag. The usual path is NOSIL, INSIL, START,
 * INSIG, END; START and END can fall back to INSIL, and END can return to INSIG. EP_ENDOFUTT
 * leaves the state at END; initendpoint() starts the next search.
 */
#include "engine/frontend/Endpointer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace {

const float kEnergyCap = 2000.0f;   // begin threshold cap; a "strong" frame
const float kLoudEnergy = 5000.0f;  // a run of such frames confirms a start
const float kZcFloor = 200.0f;      // least amplitude of a zero crossing
const float kTrackerDrop = 150.0f;  // energy-fall tracker of END
const int kLoudRunConfirm = 5;      // loud frames in a row that confirm a start
const int kLowZcRunLimit = 60;      // frames with fewer than 2 crossings that may end
const int kStartProbe = 11;         // START frames before a strong frame is required
const int kQuietSignalLimit = 24;   // quiet END frames after which MAYBEEND waits
const int kPhaseCheck = 50;         // END frames without strong ones before the utterance test
const int kPhaseLimit = 150;        // END frames after which a long pause ends at once

// Indexed by the EPTAG value, so the order must follow the enum.
const char* const kTagNames[] = {"NONE",     "RESET",    "SILENCE", "SIGNAL",        "INUTT",
                                 "MAYBEEND", "ENDOFUTT", "NOTEND",  "NOSTARTSILENCE"};

}  // namespace

endpointer::endpointer(int rate, int windowSize, int stepSize, int maxPauseMs, int minSignalMs,
                       int zcThreshHz, float beginOffset, float peakDivisor, float accumulatedFactor,
                       float noiseCeiling, float triggerFactor, int historyLength, int startZcMs,
                       int startSilenceMs, int silenceQuietMs, int endSustainMs, int minLoudMs,
                       int silenceSignalMs, int maxStartMs, int highZcHz, int minHighZcFrames,
                       float loudnessFactor, float endFactor)
    : m_rate(rate), m_windowSize(windowSize), m_stepSize(stepSize) {
    // Checked before any conversion, because Frames() divides by the step and Crossings() by the
    // rate.
    if (rate < 1 || windowSize < 1 || stepSize < 1)
        throw std::invalid_argument("endpointer: sampling rate, window and step must be positive");
    // StartUp() writes m_history[1] on its first frame, hence the minimum of 2.
    if (historyLength < 2)
        throw std::invalid_argument("endpointer: noise history must hold at least 2 frames");
    m_maxiPause = Frames(maxPauseMs);
    m_minSignal = Frames(minSignalMs);
    m_zcThresh = Crossings(zcThreshHz);
    m_begOffset = beginOffset;
    m_peakDivisor = peakDivisor;
    m_accFactor = accumulatedFactor;
    m_noiseCeiling = noiseCeiling;
    m_triggerFact = triggerFactor;
    m_historyLength = historyLength;
    m_startZcLimit = Frames(startZcMs);
    m_startSilenceLimit = Frames(startSilenceMs);
    m_silenceQuietLimit = Frames(silenceQuietMs);
    m_endSustainLimit = Frames(endSustainMs);
    m_minLoud = Frames(minLoudMs);
    m_silenceSignalLimit = Frames(silenceSignalMs);
    m_maxStartDuration = Frames(maxStartMs);
    m_highZc = Crossings(highZcHz);
    m_minHighZcFrames = minHighZcFrames;
    m_loudness = loudnessFactor;
    m_endFactor = endFactor;
    // Must come before initendpoint(), which fills the array over m_historyLength entries.
    m_history.reset(new float[size_t(historyLength)]());
    initendpoint();
}

endpointer::~endpointer() = default;

// Rounds down, in 64 bits so that the product can't overflow an int: at 16000 Hz with a step of
// 160, 300 ms give 30 frames and 305 ms also 30.
int endpointer::Frames(int ms) const { return int(int64_t(m_rate) * ms / (int64_t(m_stepSize) * 1000)); }

int endpointer::Crossings(int hz) const { return int(int64_t(m_stepSize) * hz / m_rate); }

bool endpointer::SetMaxiPause(int ms) {
    if (m_stepSize < 1) return false;
    // Applies from the next frame, also to a pause already being counted; initendpoint() keeps it.
    m_maxiPause = Frames(ms);
    return true;
}

void endpointer::initendpoint() {
    m_state = NOSIL;
    m_ave = m_noise = m_begThresh = m_accEnergy = m_maxPeak = m_endThresh = m_mnbe = 0.0f;
    m_zc = 0;
    std::fill(m_history.get(), m_history.get() + m_historyLength, 0.0f);
    // A count of 0 makes zcpeakpick() replace the old m_dpNoise with the energy of the first new
    // frame.
    m_historyCount = 0;
    m_noiseOk = false;
    m_zcNegative = true;
    m_silenceCount = m_startupCount = m_signalCount = m_sustainCount = m_loudCount = 0;
    m_quietCount = m_zcCount = 0;
    m_startFrames = m_startSeen = m_startStrong = 0;
    m_startLevel = 0.0f;
    m_loudRun = m_phaseFrames = m_strongA = m_strongB = 0;
    m_lowRun = 0;
    m_lowRunLimit = 50;
    m_lowZcLimit = 0;
    m_lowLevel = 0.0f;
    m_trackerLevel = m_trackerDrop = 0.0f;
    m_falling = m_dropped = false;
    m_highZcFrames = 0;
    m_maxEnergy = 0.0f;
    m_lowZcRun = 0;
}

const char* endpointer::gettagname(EPTAG tag) const {
    // A negative tag becomes a large unsigned number, so one comparison catches both ends of the
    // range.
    const unsigned t = unsigned(tag);
    return t <= EP_NOSTARTSILENCE ? kTagNames[t] : "UNKNOWN";
}

CString endpointer::EPTAG2String(EPTAG tag) {
    const unsigned t = unsigned(tag);
    if (t == EP_NOSTARTSILENCE) return "NOSTATSILENCE";
    return t < EP_NOSTARTSILENCE ? kTagNames[t] : "UNKNOWN";
}

const char* endpointer::getepstate() const {
    static const char* const kStates[] = {"NOSIL", "INSIL", "START", "INSIG", "END"};
    return (m_state >= NOSIL && m_state <= END) ? kStates[m_state] : "UNKNOWN";
}

void endpointer::zcpeakpick(const short* frame) {
    double sum = 0.0;
    for (int i = 0; i < m_windowSize; ++i) sum += double(frame[i]) * frame[i];
    m_energy = float(std::sqrt(sum / m_windowSize));
    m_history[0] = m_energy;
    if (m_historyCount == 0) m_dpNoise = m_energy;
    // The trigger level follows the noise, so that noise swinging around zero adds few crossings.
    const float a = std::max(kZcFloor, m_triggerFact * m_dpNoise);
    m_zc = 0;
    for (int i = 0; i < m_windowSize; ++i) {
        // A crossing counts only when the signal passes the trigger level on the side opposite to
        // the last one. m_zcNegative carries that side over to the next frame.
        if (m_zcNegative && frame[i] > a) {
            ++m_zc;
            m_zcNegative = false;
        } else if (!m_zcNegative && frame[i] < -a) {
            ++m_zc;
            m_zcNegative = true;
        }
    }
}

void endpointer::averagenoise() {
    float sum = 0.0f;
    // Runs from the oldest entry down, so each value is summed before the younger one overwrites
    // it.
    for (int i = m_historyCount - 1; i >= 1; --i) {
        sum += m_history[i];
        m_history[i] = m_history[i - 1];
    }
    m_dpNoise = (m_history[0] + sum) / float(m_historyCount);
    if (m_historyCount < m_historyLength) ++m_historyCount;
}

bool endpointer::IsRealUtt() const {
    // Two ways to pass: enough frames rich in crossings plus a peak well above the begin
    // threshold, or at least 10 strong frames since the confirmed start plus a peak above
    // kEnergyCap.
    if (m_highZcFrames > m_minHighZcFrames && m_maxEnergy > std::min(kEnergyCap, 15.0f * m_begThresh) &&
        m_maxEnergy > std::min(kLoudEnergy, m_loudness * m_begThresh))
        return true;
    if (m_strongB <= 9) return false;
    return m_maxEnergy > kEnergyCap;
}

// The noise level a and the thresholds that follow from it.
void endpointer::SetThresholds(float a) {
    m_noise = a;
    m_begThresh = a + m_begOffset;
    // Replaces the end threshold, including any rise that getendpoint() derived from a peak.
    m_endThresh = m_endFactor * m_begThresh;
    m_mnbe = m_accFactor * a;
}

void endpointer::EnterStart() {
    m_state = START;
    // IsRealUtt() reads these two, so they restart here and cover only the frames after this one.
    m_highZcFrames = 0;
    m_maxEnergy = 0.0f;
    m_startSeen = 0;
    m_startStrong = 0;
    m_startLevel = 2.0f * m_begThresh;
}

// Back to silence from END.
EPTAG endpointer::ResetToSilence() {
    m_loudCount = m_signalCount = m_silenceCount = 0;
    m_state = INSIL;
    m_strongA = m_phaseFrames = m_strongB = 0;
    return EP_RESET;
}

EPTAG endpointer::getendpoint(const short* frame) {
    if (frame == nullptr) return EP_NONE;
    zcpeakpick(frame);
    if (m_energy > m_maxPeak) {
        m_maxPeak = m_energy;
        // A louder peak can only raise the end threshold: with a divisor of 40, a peak of 8000
        // lifts 150 to 200.
        if (m_energy / m_peakDivisor > m_endThresh) m_endThresh = m_energy / m_peakDivisor;
    }
    if (m_zc > m_highZc) ++m_highZcFrames;
    if (m_energy > m_maxEnergy) m_maxEnergy = m_energy;
    m_lowZcRun = (m_zc < 2) ? m_lowZcRun + 1 : 0;
    switch (m_state) {
        case NOSIL:
            return StartUp();
        case INSIL:
            return InSilence();
        case START:
            return InStart();
        case INSIG:
            return InSignal();
        case END:
            return InEnd();
        default:
            return EP_NONE;
    }
}

EPTAG endpointer::StartUp() {
    ++m_silenceCount;
    ++m_startupCount;
    // m_ave holds a plain sum until the start-up ends, and is divided only then.
    m_ave += m_energy;
    // With a history of 10, frames 1 to 10 only collect noise and the 11th picks the next state.
    if (m_silenceCount <= m_historyLength) {
        if (m_silenceCount == 1) {
            m_history[1] = m_history[0];
            m_dpNoise = m_history[1];
            m_historyCount = 2;
        } else {
            averagenoise();
        }
        // One estimate below the ceiling is enough to accept the start as quiet.
        if (m_dpNoise < m_noiseCeiling) m_noiseOk = true;
        return EP_SILENCE;
    }
    m_ave /= float(m_startupCount);
    m_noise = m_ave;
    m_begThresh = std::min(m_ave + m_begOffset, kEnergyCap);
    m_endThresh = m_endFactor * m_begThresh;
    m_mnbe = m_accFactor * m_ave;
    if (m_noiseOk) {
        m_state = INSIL;
        m_dpNoise = std::min(m_dpNoise, kEnergyCap);
        return EP_SILENCE;
    }
    // m_silenceCount still holds the start-up frames; InStart() adds them to the signal length if
    // it accepts a frame before dropping the start.
    EnterStart();
    return EP_NOSTARTSILENCE;
}

EPTAG endpointer::InSilence() {
    // Running average that gives the new frame a quarter of the weight: 100 and a frame of 300
    // make 150.
    const float a = (3.0f * m_ave + m_energy) / 4.0f;
    m_ave = a;
    if (m_energy > m_begThresh || m_zc > m_zcThresh) {
        m_accEnergy += m_energy - m_noise;
        if (m_zc > m_zcThresh) ++m_zcCount;
        if (m_energy > m_begThresh) ++m_loudCount;
        ++m_signalCount;
        if (m_signalCount > m_silenceSignalLimit) {
            m_silenceCount = 0;
            EnterStart();
        }
        return EP_SIGNAL;
    }
    m_accEnergy = 0.0f;
    // Plain silence only ever lowers the noise level; a higher average is adopted when a tentative
    // signal or start is dropped.
    if (a < m_noise) SetThresholds(a);
    if (m_signalCount < 1) {
        m_dpNoise = a;
        m_zcCount = 0;
        return EP_SILENCE;
    }
    ++m_quietCount;
    // Quiet frames add up even with signal frames between them. Equal counts, as when each signal
    // frame had many crossings, drop the signal at the first quiet frame.
    if (m_quietCount > m_silenceQuietLimit || m_zcCount == m_signalCount) {
        SetThresholds(a);
        m_signalCount = m_zcCount = m_quietCount = m_loudCount = 0;
        m_maxPeak = 0.0f;
        return EP_RESET;
    }
    return EP_SIGNAL;
}

EPTAG endpointer::InStart() {
    ++m_startFrames;
    m_loudRun = (m_energy > kLoudEnergy) ? m_loudRun + 1 : 0;
    if (m_energy > m_startLevel) ++m_startStrong;
    ++m_startSeen;
    // The first 10 frames pass without a strong one; from the 11th on, at least one must have
    // exceeded twice the begin threshold.
    if ((m_startStrong > 0 || m_startSeen < kStartProbe) &&
        (m_energy > m_begThresh || m_zc > m_zcThresh || m_loudRun > kLoudRunConfirm)) {
        m_accEnergy += m_energy - m_noise;
        if (m_zc > m_zcThresh) ++m_zcCount;
        if (m_energy > m_begThresh) ++m_loudCount;
        // A short gap becomes part of the signal: 4 quiet frames and then this one add 5.
        m_signalCount += m_silenceCount + 1;
        m_silenceCount = 0;
        if (m_accEnergy > m_mnbe || m_zcCount > m_startZcLimit || m_loudRun > kLoudRunConfirm) {
            m_state = INSIG;
            m_startFrames = m_loudRun = m_phaseFrames = m_strongA = m_strongB = 0;
            m_lowRunLimit = 50;
            m_lowRun = 0;
            m_lowZcLimit = m_zcThresh;
            m_lowLevel = 2.0f * m_endThresh;
            return EP_INUTT;
        }
        // Past the maximum duration only a loud frame keeps the start open. Any other falls
        // through, fails the next duration test as well and is dropped.
        if (m_startFrames <= m_maxStartDuration || m_energy >= std::min(4.0f, m_loudness) * m_begThresh ||
            m_energy >= kEnergyCap)
            return EP_SIGNAL;
    }
    if (m_startFrames <= m_maxStartDuration && !(m_startStrong < 1 && m_startSeen >= kStartProbe)) {
        ++m_silenceCount;
        if (m_silenceCount <= m_startSilenceLimit) return EP_SIGNAL;
    }
    // The start is dropped.
    m_loudCount = m_zcCount = m_signalCount = 0;
    m_accEnergy = 0.0f;
    m_state = INSIL;
    const float a = (3.0f * m_ave + m_energy) / 4.0f;
    m_ave = a;
    // Lets the noise level rise, but by less than the offset: with noise 100 and offset 200, an
    // average of 250 is adopted and 350 is not.
    if (a < m_noise + m_begOffset) SetThresholds(a);
    m_startFrames = 0;
    m_loudRun = 0;
    return EP_RESET;
}

EPTAG endpointer::InSignal() {
    // Runs on into END; strong frames seen here make the first END frame reset it, unless that
    // frame already returns.
    ++m_phaseFrames;
    if (m_energy > kEnergyCap || m_zc > m_zcThresh) {
        ++m_strongA;
        ++m_strongB;
    }
    if (m_energy > m_lowLevel || m_zc > m_lowZcLimit)
        m_lowRun = 0;
    else
        ++m_lowRun;
    // A long run of weak frames opens a possible end even while the energy is still above the end
    // threshold.
    if (m_lowRun > m_lowRunLimit || (m_energy <= m_endThresh && m_zc <= m_zcThresh)) {
        // This frame is the first of the pause, so END starts with a count of 1.
        ++m_silenceCount;
        m_state = END;
        m_trackerLevel = m_energy;
        m_trackerDrop = kTrackerDrop;
        m_falling = m_dropped = false;
        m_lowZcLimit = m_zcThresh;
        m_lowRunLimit = 50;
        m_lowRun = 0;
        m_lowLevel = 2.0f * m_endThresh;
        return EP_MAYBEEND;
    }
    if (m_energy > m_endThresh) ++m_loudCount;
    ++m_signalCount;
    m_silenceCount = 0;
    return EP_SIGNAL;
}

EPTAG endpointer::InEnd() {
    // The quiet test below needs the average without this frame, or a sudden jump would be partly
    // hidden.
    const float old = m_ave;
    m_ave = (3.0f * old + m_energy) / 4.0f;
    if (m_lowZcRun > kLowZcRunLimit && m_silenceCount > m_maxiPause) return EP_ENDOFUTT;
    ++m_phaseFrames;
    if (m_energy > kEnergyCap || m_zc > m_zcThresh) {
        ++m_strongA;
        ++m_strongB;
    }
    if (m_energy < m_trackerLevel) {
        m_falling = true;
        m_dropped = false;
        m_trackerLevel = m_energy;
    } else {
        m_falling = false;
        if (!m_dropped) {
            m_dropped = true;
            // After a rise the level drops once, so small wobbles don't count as falling: from
            // 900, a frame of 950 sets 750; then 800 is not a fall, 700 is.
            m_trackerLevel -= m_trackerDrop;
        }
    }
    if (m_strongA == 0 && m_phaseFrames > kPhaseCheck) {
        if (!IsRealUtt()) return ResetToSilence();
        if (m_phaseFrames > kPhaseLimit && m_silenceCount > m_maxiPause) return EP_ENDOFUTT;
        // In a long phase without strong frames each frame counts towards the pause, quiet or not.
        if (++m_silenceCount > m_maxiPause) return EP_ENDOFUTT;
        if (m_phaseFrames == kPhaseCheck + 1) return EP_MAYBEEND;
        return m_falling ? EP_MAYBEEND : EP_SIGNAL;
    }
    if (m_strongA != 0) {
        m_strongA = 0;
        m_phaseFrames = 0;
    }
    // A jump isn't quiet even below the end threshold: after an average of 500, a frame of 800
    // exceeds both 700 and 400.
    const bool quiet =
        m_energy <= m_endThresh && m_zc <= m_zcThresh && (m_energy <= 1.4f * old || m_energy <= 400.0f);
    if (quiet) {
        ++m_silenceCount;
        // With a limit of 30, the pause is over when the count reaches 31. Too little signal then
        // makes it a false start instead of an utterance.
        if (m_silenceCount > m_maxiPause) {
            if (m_signalCount > m_minSignal && m_loudCount > m_minLoud && IsRealUtt()) return EP_ENDOFUTT;
            return ResetToSilence();
        }
        // Only consecutive frames that aren't quiet can cancel the end.
        m_sustainCount = 0;
        if (m_falling) return EP_MAYBEEND;
        if (m_silenceCount > kQuietSignalLimit || m_signalCount <= m_minSignal || m_loudCount <= m_minLoud)
            return EP_SIGNAL;
        return IsRealUtt() ? EP_MAYBEEND : EP_SIGNAL;
    }
    if (m_energy > m_endThresh) ++m_loudCount;
    ++m_sustainCount;
    if (m_sustainCount > m_endSustainLimit) {
        m_sustainCount = 0;
        // The cancelled pause joins the signal length, together with the current frame.
        m_signalCount += m_silenceCount + 1;
        m_silenceCount = 0;
        m_state = INSIG;
        return EP_NOTEND;
    }
    // Restarts the fall tracker here, so the next fall is measured from this frame's energy.
    m_trackerLevel = m_energy;
    m_trackerDrop = kTrackerDrop;
    m_falling = m_dropped = false;
    return m_sustainCount > 1 ? EP_MAYBEEND : EP_SIGNAL;
}

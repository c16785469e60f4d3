// The end-point detector: finds where utterances begin and end in a live
// stream of 16-bit samples. It is fed one frame at a time and answers each
// with a tag, from a state machine over the frame's RMS energy and its count
// of zero crossings with hysteresis. It keeps a noise estimate from the first
// frames and adapts it during silence. Digital silence (frames of zero
// samples, as a synthesiser, a noise gate or a muted source gives them) is a
// quiet frame like any other: an utterance ends only after the maximum pause.
#pragma once

#include <memory>

#include "platform/CString.h"

enum EPTAG {
    EP_NONE = 0,
    EP_RESET = 1,           // a tentative start was dropped; silence again
    EP_SILENCE = 2,         // silence (also every start-up frame)
    EP_SIGNAL = 3,          // signal goes on, or a tentative start or end is still open
    EP_INUTT = 4,           // the signal is confirmed as an utterance
    EP_MAYBEEND = 5,        // the utterance may be ending
    EP_ENDOFUTT = 6,        // the utterance has ended
    EP_NOTEND = 7,          // a possible end was cancelled
    EP_NOSTARTSILENCE = 8,  // the stream began without a quiet start
};

class endpointer {
public:
    // Durations in ms become frame counts rate * ms / (step * 1000), rates of
    // zero crossings in Hz become crossings per frame step * Hz / rate. Throws
    // std::invalid_argument for a rate, window or step below 1 or a history
    // shorter than 2 frames.
    endpointer(int rate, int windowSize, int stepSize, int maxPauseMs, int minSignalMs, int zcThreshHz,
               float beginOffset, float peakDivisor, float accumulatedFactor, float noiseCeiling,
               float triggerFactor, int historyLength, int startZcMs, int startSilenceMs, int silenceQuietMs,
               int endSustainMs, int minLoudMs, int silenceSignalMs, int maxStartMs, int highZcHz,
               int minHighZcFrames, float loudnessFactor, float endFactor);
    endpointer(const endpointer&) = delete;
    endpointer& operator=(const endpointer&) = delete;
    ~endpointer();

    // Starts a new search: state NOSIL, every counter and level reset (not
    // the start-up noise estimate dpnoise, not the parameters).
    void initendpoint();
    // Processes one frame of windowsize samples.
    EPTAG getendpoint(const short* frame);

    bool SetMaxiPause(int ms);
    int GetMaxiPause() const { return m_maxiPause; }

    const char* gettagname(EPTAG tag) const;
    static CString EPTAG2String(EPTAG tag);
    const char* getepstate() const;

    float getave() const { return m_ave; }
    float getnoise() const { return m_noise; }
    float getbegthresh() const { return m_begThresh; }
    float getendthresh() const { return m_endThresh; }
    float getaccumulatedenergy() const { return m_accEnergy; }
    float getmaxpeak() const { return m_maxPeak; }
    float getmnbe() const { return m_mnbe; }
    float getenergy() const { return m_energy; }
    float getdpnoise() const { return m_dpNoise; }
    float gettriggerfact() const { return m_triggerFact; }
    double gettrigger() const { return double(m_triggerFact) * m_dpNoise; }
    int getzc() const { return m_zc; }
    int getzcthresh() const { return m_zcThresh; }
    int getwindowsize() const { return m_windowSize; }
    int getstepsize() const { return m_stepSize; }
    void printvars() const {}

private:
    enum State { NOSIL = 0, INSIL = 1, START = 2, INSIG = 3, END = 4 };

    int Frames(int ms) const;
    int Crossings(int hz) const;
    void zcpeakpick(const short* frame);
    void averagenoise();
    bool IsRealUtt() const;
    void SetThresholds(float level);
    void EnterStart();
    EPTAG ResetToSilence();

    EPTAG StartUp();
    EPTAG InSilence();
    EPTAG InStart();
    EPTAG InSignal();
    EPTAG InEnd();

    // Parameters.
    int m_rate, m_windowSize, m_stepSize;
    int m_maxiPause, m_minSignal, m_zcThresh;
    float m_begOffset, m_peakDivisor, m_accFactor, m_noiseCeiling, m_triggerFact;
    int m_historyLength;
    int m_startZcLimit, m_startSilenceLimit, m_silenceQuietLimit, m_endSustainLimit, m_minLoud;
    int m_silenceSignalLimit, m_maxStartDuration, m_highZc, m_minHighZcFrames;
    float m_loudness, m_endFactor;

    // State between frames.
    int m_state = NOSIL;
    float m_ave = 0, m_noise = 0, m_begThresh = 0, m_accEnergy = 0, m_maxPeak = 0, m_endThresh = 0,
          m_mnbe = 0;
    float m_energy = 0, m_dpNoise = 0;
    int m_zc = 0;
    std::unique_ptr<float[]> m_history;
    int m_historyCount = 0;
    bool m_noiseOk = false, m_zcNegative = true;
    int m_silenceCount = 0, m_startupCount = 0, m_signalCount = 0, m_sustainCount = 0, m_loudCount = 0;
    int m_quietCount = 0, m_zcCount = 0;
    int m_startFrames = 0, m_startSeen = 0, m_startStrong = 0;
    float m_startLevel = 0;
    int m_loudRun = 0, m_phaseFrames = 0, m_strongA = 0, m_strongB = 0;
    int m_lowRun = 0, m_lowRunLimit = 50, m_lowZcLimit = 0;
    float m_lowLevel = 0;
    float m_trackerLevel = 0, m_trackerDrop = 0;
    bool m_falling = false, m_dropped = false;
    int m_highZcFrames = 0;
    float m_maxEnergy = 0;
    int m_lowZcRun = 0;
};

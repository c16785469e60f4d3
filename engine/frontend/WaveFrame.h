// How a recording is cut into analysis frames, and the per-frame record of an
// analysed utterance.
#pragma once

#include <iosfwd>

#include "platform/Types.h"

// Sampling rate, sample width, window length and frame step, all in samples.
class CWaveFrameDef {
public:
    CWaveFrameDef() = default;
    CWaveFrameDef(const CWaveFrameDef&) = default;
    CWaveFrameDef& operator=(const CWaveFrameDef&) = default;
    virtual ~CWaveFrameDef() = default;

    bool operator==(const CWaveFrameDef& other) const;
    bool operator!=(const CWaveFrameDef& other) const { return !(*this == other); }

    DWORD GetNumSamplesPerSecond() const { return m_dwSamplesPerSecond; }
    void SetNumSamplesPerSecond(DWORD value) { m_dwSamplesPerSecond = value; }
    DWORD GetNumBitsPerSample() const { return m_dwBitsPerSample; }
    void SetNumBitsPerSample(DWORD value) { m_dwBitsPerSample = value; }
    DWORD GetNumSamplesPerFrame() const { return m_dwSamplesPerFrame; }
    void SetNumSamplesPerFrame(DWORD value) { m_dwSamplesPerFrame = value; }
    DWORD GetNumSamplesBetweenFrames() const { return m_dwSamplesBetweenFrames; }
    void SetNumSamplesBetweenFrames(DWORD value) { m_dwSamplesBetweenFrames = value; }

    // Frames in a duration: floor(rate * seconds / step + 0.5); 0 when the step is 0.
    DWORD SecondsToNumFrames(double seconds) const;
    // Where frame `frame` begins, in seconds of the recording: halfway between the centres of
    // the windows of frames frame - 1 and frame, that is (frame x step + (window - step) / 2) /
    // rate. Every boundary the tools write (words, phones, TextGrids) is placed this way; 0 when
    // the rate is 0.
    double FrameBoundarySec(double frame) const;

    // Text form: the four numbers in field order, separated by one blank.
    // Load returns -1 when the stream is at its end afterwards, else 0.
    int Load(std::istream& in);
    int Save(std::ostream& out) const;

private:
    DWORD m_dwSamplesPerSecond = 0;
    DWORD m_dwBitsPerSample = 0;
    DWORD m_dwSamplesPerFrame = 0;
    DWORD m_dwSamplesBetweenFrames = 0;
};

// Features per frame of the engine's front end: 12 cepstra, log energy, and their deltas and
// accelerations. Every frame's vector and every model of a database has this dimension.
constexpr DWORD kNumFrameFeatures = 39;

// One analysis frame: its feature vector (a row of the utterance's feature block, not owned)
// and the energy, pitch, formant and voicing values the analysis fills in.
class CWaveFrame {
public:
    enum EnergyContourType {
        ContourNone = 0,
        ContourPeak = 1,       // rise then fall
        ContourValley = 2,     // fall then rise
        ContourRiseStart = 3,  // a rise after a flat stretch
        ContourFallStart = 4,  // a fall after a flat stretch
        ContourFallEnd = 5,    // fall then flat
        ContourRiseEnd = 6,    // rise then flat
    };

    CWaveFrame() = default;
    CWaveFrame(const CWaveFrame&) = default;
    CWaveFrame& operator=(const CWaveFrame&) = default;
    virtual ~CWaveFrame() = default;

    // Attaches a feature vector of count floats; a record loaded later may hold up to count.
    void Init(float* features, DWORD count) {
        m_pFeatures = features;
        m_dwNumOfFeatures = count;
        m_dwFeatureCapacity = count;
    }

    float GetEnergy() const { return m_fEnergy; }
    void SetEnergy(float value) { m_fEnergy = value; }
    float GetDCEnergy() const { return m_fDCEnergy; }
    void SetDCEnergy(float value) { m_fDCEnergy = value; }
    float GetPerceptedEnergy() const { return m_fPerceptedEnergy; }
    void SetPerceptedEnergy(float value) { m_fPerceptedEnergy = value; }
    DWORD GetPitch() const { return m_dwPitch; }
    void SetPitch(DWORD value) { m_dwPitch = value; }
    DWORD GetPerceptedPitch() const { return m_dwPerceptedPitch; }
    void SetPerceptedPitch(DWORD value) { m_dwPerceptedPitch = value; }
    DWORD GetNumOfFeatures() const { return m_dwNumOfFeatures; }
    double GetBreak() const { return m_dBreak; }
    void SetBreak(double value) { m_dBreak = value; }
    float* GetFeatures() const { return m_pFeatures; }
    float GetFeature(DWORD index) const { return m_pFeatures[index]; }
    double GetF1() const { return m_dF1; }
    void SetF1(double value) { m_dF1 = value; }
    double GetF2() const { return m_dF2; }
    void SetF2(double value) { m_dF2 = value; }
    double GetF3() const { return m_dF3; }
    void SetF3(double value) { m_dF3 = value; }
    bool IsVoiced() const { return m_bVoiced; }
    void SetVoiced(bool value) { m_bVoiced = value; }
    EnergyContourType GetEnergyContourType() const { return m_eEnergyContourType; }
    void SetEnergyContourType(EnergyContourType value) { m_eEnergyContourType = value; }
    DWORD GetTonePitch() const { return m_dwTonePitch; }
    void SetTonePitch(DWORD value) { m_dwTonePitch = value; }

    // Text form: number of features, energy, DC energy, perceived energy, pitch, perceived
    // pitch, then the features, separated by one blank, no line end. Break, formants, voicing,
    // contour type and tone pitch are not part of it.
    // Load returns -1 when the stream has failed or its file is not open; a record with more
    // features than the attached vector holds is refused (-1, stream marked failed, frame
    // unchanged); a shorter record leaves the attached vector's size as it was. Otherwise it
    // returns 0 and the caller checks the stream.
    int Load(std::istream& in);
    // Returns -1 when the stream has failed, else 0.
    int Save(std::ostream& out) const;

private:
    float m_fEnergy = 0.0f;
    float m_fDCEnergy = 0.0f;
    float m_fPerceptedEnergy = 0.0f;
    DWORD m_dwPitch = 0;
    DWORD m_dwPerceptedPitch = 0;
    DWORD m_dwNumOfFeatures = 0;
    double m_dBreak = 0.0;
    float* m_pFeatures = nullptr;
    double m_dF1 = 0.0;
    double m_dF2 = 0.0;
    double m_dF3 = 0.0;
    bool m_bVoiced = false;
    EnergyContourType m_eEnergyContourType = ContourNone;
    DWORD m_dwTonePitch = 0;
    DWORD m_dwFeatureCapacity = 0;  // floats in the vector attached by Init
};

// Recordings and their features for training: 16-bit mono WAV files at the
// database's sampling rate, coded by the engine's own MFCC front end exactly
// as the utterance analysis codes them, and a cache file so that a rerun of a
// later stage does not code the corpus again.
#pragma once

#include <string>
#include <vector>

#include "engine/frontend/SignalProcessing.h"
#include "engine/frontend/StandardFrame.h"

namespace train {

// The system's standard frame definition (engine/frontend/StandardFrame.h).
inline CWaveFrameDef StandardFrameDef() { return StandardWaveFrameDef(); }

// Samples of a PCM 16-bit mono WAV file; false (with a reason) for anything else or a rate other
// than wantRate.
bool ReadWav16(const std::string& path, unsigned wantRate, std::vector<short>& samples, std::string& error);

// Frames x 39 features of a recording (empty when it is shorter than one window).
std::vector<float> ComputeFeatures(const std::vector<short>& samples, const CWaveFrameDef& def,
                                   const CSignalProcessingOption& options);

// The loudest sample's magnitude (0 to 32768).
int PeakAmplitude(const short* samples, size_t count);
// Below this peak (-60 dBFS) a recording holds no sound: digital silence, or a recording this quiet,
// is refused by kelo-eval and kelo-train eval alike before it is aligned. Empty when the peak
// reaches it, else the reason.
constexpr int kSilentPeakAmplitude = 32;
std::string SilenceError(int peakAmplitude);

struct Utterance {
    std::string wav;
    int peakAmplitude = -1;  // of the coded samples; -1 when the features came from a cache
    int frames = 0;
    std::vector<float> features;  // frames x 39
    const float* Frame(int t) const { return features.data() + static_cast<size_t>(t) * kNumFrameFeatures; }
};

// Codes one recording (u.wav) into u.features and u.frames, first through the engine's
// enhancement when enhance is set; false with a reason when it cannot be read.
bool CodeRecording(Utterance& u, const CWaveFrameDef& def, const CSignalProcessingOption& options, bool enhance,
                   std::string& error);

// Codes every listed recording, or reads them from cacheFile when it holds exactly these
// recordings coded with the same definition and options; writes the cache after coding.
// With enhance each recording first goes through the engine's enhancement (CEnhance), as the
// analysis does for a database with the "se" option.
// Recordings that cannot be read keep 0 frames and are named in the returned count of failures.
int LoadFeatures(std::vector<Utterance>& utts, const CWaveFrameDef& def, const CSignalProcessingOption& options,
                 const std::string& cacheFile, bool enhance = false);

}  // namespace train

/*
 * Converts one recording in a single pass: load, check the format, bring the samples to the voice
 * rate, fill a COAudioWave and save it. Each step that fails sets error and returns false. Saving
 * comes last, so a refused input, creator or sentence returns before the output path is used.
 */
#include "tools/owv/MakeOwv.h"

#include <vector>

#include "audio/AudioWave.h"
#include "audio/Wave.h"
#include "platform/Resampler.h"

namespace owvtool {

bool MakeVoiceFile(const std::string& wavPath, const std::string& sentence, const std::string& creator,
                   const std::string& outPath, std::string& error) {
    CWave input;
    try {
        input.Load(wavPath.c_str());
    } catch (...) {
        error = "cannot read the WAV file " + wavPath;
        return false;
    }
    const WAVEFORMATEX format = input.GetFormat();
    // The zero-rate test also protects the division that gives the resampling factor.
    if (format.wFormatTag != 1 || format.nChannels != 1 || format.wBitsPerSample != 16 || format.nSamplesPerSec == 0) {
        error = wavPath + " is not 16-bit mono PCM (channels " + std::to_string(format.nChannels) + ", bits " +
                std::to_string(format.wBitsPerSample) + ")";
        return false;
    }
    const auto* samples = reinterpret_cast<const short*>(input.GetBuffer());
    const int inCount = static_cast<int>(input.GetBufferSize() / 2);
    std::vector<short> out;
    if (format.nSamplesPerSec == kVoiceRateHz) {
        out.assign(samples, samples + inCount);
    } else {
        const double factor = double(kVoiceRateHz) / format.nSamplesPerSec;
        // The product is cut to a whole number, so one more sample is reserved: 1001 samples at
        // 44,100 Hz give 500 + 1. The resampler's return value then sets the real length.
        out.resize(static_cast<std::size_t>(inCount * factor) + 1);
        const int made = platform::ResampleBandLimited(factor, samples, inCount, out.data(), int(out.size()), 1, true,
                                                       false, false);
        if (made < 0) {
            error = "cannot resample " + wavPath + " from " + std::to_string(format.nSamplesPerSec) + " Hz";
            return false;
        }
        out.resize(std::size_t(made));
    }
    COAudioWave voice;
    COWave& wave = voice.GetWave();
    wave.BuildFormat(1, kVoiceRateHz, 16);
    // The length is in frames, and a 16-bit mono frame is one short. The vector is declared before
    // voice and so outlives it.
    wave.SetBufferFrames(reinterpret_cast<BYTE*>(out.data()), DWORD(out.size()), true);
    if (voice.SetCreator(creator.c_str()) < 0) {
        error = "the creator \"" + creator + "\" is longer than 9 bytes";
        return false;
    }
    if (voice.SetSentence(sentence.c_str()) < 0) {
        error = "the sentence cannot be stored";
        return false;
    }
    if (voice.Save(outPath.c_str(), COAudio::AUDIO_WAVE, true) < 0) {
        error = "cannot write " + outPath;
        return false;
    }
    return true;
}

}  // namespace owvtool

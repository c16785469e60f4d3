/*
 * Turns 16-bit mono WAVE recordings into rows of speech features and can keep them in a cache
 * file. CodeRecording takes one utterance through reading, peak measurement, optional enhancement
 * and ComputeFeatures, which uses the engine's shared signal processing under its lock.
 * LoadFeatures does this for a whole set, unless the cache was written for the same recordings in
 * the same order with the same settings.
 */
#include "tools/train/Features.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>

#include "engine/VessaEngine.h"
#include "engine/frontend/Enhance.h"

namespace train {

namespace {

// Puts the bytes together lowest first, whatever the byte order of the machine: 0x80 0x3E 0 0
// gives 16000. The top byte is made unsigned before the shift, since shifting it as an int could
// reach the sign bit.
uint32_t U32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

constexpr uint32_t kCacheMagic = 0x4B465431;  // "KFT1"
constexpr size_t kMaxWavBytes = size_t(1) << 30;

}  // namespace

int PeakAmplitude(const short* samples, size_t count) {
    int peak = 0;
    // Widened to int before abs, because the magnitude of -32768 does not fit a short; the peak
    // can therefore be 32768.
    for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    return peak;
}

std::string SilenceError(int peakAmplitude) {
    // An empty string means loud enough, so callers test the result with empty().
    if (peakAmplitude >= kSilentPeakAmplitude) return {};
    return "no sound (loudest sample " + std::to_string(peakAmplitude) + ", below " +
           std::to_string(kSilentPeakAmplitude) + " = -60 dBFS): not aligned";
}

// Walks the chunks of the file in order, skips those it does not know, and returns at the first
// data chunk that follows a format chunk. On failure the reason is in error.
bool ReadWav16(const std::string& path, unsigned wantRate, std::vector<short>& samples, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open";
        return false;
    }
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first 12 bytes hold the RIFF mark, a length and the WAVE mark. The length is not looked
    // at; the bounds below come from the bytes actually read.
    if (bytes.size() < 12 || bytes.size() > kMaxWavBytes || std::memcmp(bytes.data(), "RIFF", 4) ||
        std::memcmp(bytes.data() + 8, "WAVE", 4)) {
        error = "not a RIFF WAVE file";
        return false;
    }
    bool haveFormat = false;
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const uint32_t size = U32(&bytes[pos + 4]);
        const size_t body = pos + 8;
        const size_t avail = bytes.size() - body;
        if (!std::memcmp(&bytes[pos], "fmt ", 4)) {
            if (size < 16 || size > avail) break;
            const unsigned char* f = &bytes[body];
            // By offset in the format chunk: 0 is the coding (1 for PCM), 2 the channels, 4 the
            // sampling rate and 14 the bits per sample. The size check above makes these 16 bytes
            // readable.
            if (U16(f) != 1 || U16(f + 2) != 1 || U16(f + 14) != 16) {
                error = "not 16-bit mono PCM";
                return false;
            }
            if (U32(f + 4) != wantRate) {
                error = "sampling rate " + std::to_string(U32(f + 4));
                return false;
            }
            haveFormat = true;
        } else if (!std::memcmp(&bytes[pos], "data", 4)) {
            if (!haveFormat) break;
            // A data size beyond the end of the file is cut to what is there, and an odd last byte
            // is dropped: 1001 bytes give 500 samples.
            const size_t n = std::min<size_t>(size, avail) / 2;
            samples.resize(n);
            for (size_t i = 0; i < n; ++i) samples[i] = static_cast<short>(U16(&bytes[body + 2 * i]));
            return true;
        }
        if (size > avail) break;
        // Chunks start at even offsets, so one of 5 bytes is followed by a pad byte and takes up
        // 6.
        pos = body + size + (size & 1);
    }
    error = "no format or data chunk";
    return false;
}

std::vector<float> ComputeFeatures(const std::vector<short>& samples, const CWaveFrameDef& def,
                                   const CSignalProcessingOption& options) {
    // The signal processing object is shared and carries state from Reset to Complete, so the lock
    // is held for the whole recording.
    std::lock_guard<platform::Mutex> engine(VessaEngineLock());
    CSignalProcessing& fe = GetEngineSignalProcessing();
    IOConfigRec rec;
    if (!fe.Reset(rec, static_cast<DWORD>(samples.size()), def, options)) return {};
    const DWORD frames = fe.GetNumFrames(), cols = fe.GetNumComponents();
    std::vector<float> rows(static_cast<size_t>(frames) * cols);
    // Callers divide the number of values by kNumFrameFeatures to get the frames, so another row
    // width is treated as a failure.
    bool ok = cols == kNumFrameFeatures;
    for (DWORD i = 0; ok && i < frames; ++i)
        ok = fe.ComputeMFCC(rec, samples.data() + static_cast<size_t>(i) * fe.GetNumSamplesBetweenFrames(),
                            rows.data() + static_cast<size_t>(i) * cols);
    // These steps need the rows of the whole recording. Energy is normalised first so that the
    // deltas are taken from the normalised values.
    if (ok && frames > 0) {
        if (rec.eNormalise) fe.NormalizeLogEnergy(rec, rows.data(), frames);
        fe.ComputeDeltaAccelerate(rec, rows.data());
    }
    fe.Complete();
    // Half-filled rows are dropped, so the caller sees either a complete result or none.
    if (!ok) rows.clear();
    return rows;
}

bool CodeRecording(Utterance& u, const CWaveFrameDef& def, const CSignalProcessingOption& options, bool enhance,
                   std::string& error) {
    // Cleared before anything can fail, so an utterance that cannot be read ends up with no frames
    // instead of those of an earlier attempt.
    u.frames = 0;
    u.features.clear();
    std::vector<short> samples;
    if (!ReadWav16(u.wav, def.GetNumSamplesPerSecond(), samples, error)) return false;
    // Measured before enhancement, which overwrites the samples in place; SilenceError thus judges
    // the recording as it was made.
    u.peakAmplitude = PeakAmplitude(samples.data(), samples.size());
    if (enhance && !samples.empty() &&
        CEnhance().DoEnhance(samples.data(), samples.size(), 1.0 / def.GetNumSamplesPerSecond(), samples.data()) <
            0) {
        error = "enhancement failed";
        return false;
    }
    u.features = ComputeFeatures(samples, def, options);
    u.frames = static_cast<int>(u.features.size() / kNumFrameFeatures);
    return true;
}

int LoadFeatures(std::vector<Utterance>& utts, const CWaveFrameDef& def,
                 const CSignalProcessingOption& options, const std::string& cacheFile, bool enhance) {
    // Packs the switches that change the features into one number, so that a cache made with other
    // settings is not taken. Energy normalisation and enhancement alone give 1 | 8 = 9.
    const uint32_t optionBits = options.normalizeLogEnergy | (options.normalizeCepstralMean << 1) |
                                (options.zeroSampleMean << 2) | (enhance << 3);
    const uint32_t header[6] = {kCacheMagic,
                                static_cast<uint32_t>(utts.size()),
                                def.GetNumSamplesPerSecond(),
                                def.GetNumSamplesPerFrame(),
                                def.GetNumSamplesBetweenFrames(),
                                optionBits};
    if (!cacheFile.empty()) {
        std::ifstream in(cacheFile, std::ios::binary);
        uint32_t got[6] = {};
        if (in.read(reinterpret_cast<char*>(got), sizeof got) && !std::memcmp(got, header, sizeof got)) {
            bool ok = true;
            for (Utterance& u : utts) {
                uint32_t len = 0, frames = 0;
                std::string name;
                // The limits on the name length here and on the frame count below are checked
                // before the buffers are sized from them, so a damaged file cannot ask for huge
                // amounts of memory.
                ok = ok && in.read(reinterpret_cast<char*>(&len), 4) && len < 4096;
                if (!ok) break;
                name.resize(len);
                ok = in.read(name.data(), len) && name == u.wav && in.read(reinterpret_cast<char*>(&frames), 4) &&
                     frames < 1000000;
                if (!ok) break;
                u.frames = static_cast<int>(frames);
                u.features.resize(static_cast<size_t>(frames) * kNumFrameFeatures);
                ok = static_cast<bool>(in.read(reinterpret_cast<char*>(u.features.data()),
                                               static_cast<std::streamsize>(u.features.size() * 4)));
            }
            // A mismatch or short read at any record gives up the whole cache. Utterances already
            // filled from it are coded afresh below, where CodeRecording first clears them.
            if (ok) return 0;
        }
    }
    int failures = 0;
    for (size_t i = 0; i < utts.size(); ++i) {
        Utterance& u = utts[i];
        std::string error;
        if (!CodeRecording(u, def, options, enhance, error)) {
            std::cerr << u.wav << ": " << error << "\n";
            ++failures;
            continue;
        }
        if ((i + 1) % 500 == 0) std::cerr << "  coded " << (i + 1) << " of " << utts.size() << "\n";
    }
    if (!cacheFile.empty()) {
        std::ofstream out(cacheFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        // The order here, name length, name, frame count and then values, must match the reading
        // loop above. Numbers are written as they lie in memory. A recording that failed is stored
        // with 0 frames, which keeps the records in step with utts.
        for (const Utterance& u : utts) {
            const uint32_t len = static_cast<uint32_t>(u.wav.size()), frames = static_cast<uint32_t>(u.frames);
            out.write(reinterpret_cast<const char*>(&len), 4);
            out.write(u.wav.data(), len);
            out.write(reinterpret_cast<const char*>(&frames), 4);
            out.write(reinterpret_cast<const char*>(u.features.data()),
                      static_cast<std::streamsize>(u.features.size() * 4));
        }
    }
    return failures;
}

}  // namespace train

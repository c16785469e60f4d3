// kelo-pitch: runs the engine's pitch trackers over raw 16-bit mono samples
// (little-endian, no header) and prints one line per frame: time in seconds
// and F0 in Hz (0 when unvoiced). For the comparison script beside it.
//
//   kelo-pitch ac|srpd FILE RATE_HZ [FLOOR_HZ CEILING_HZ]
//
// The pitch range searched is 75-450 Hz unless given (floor 20 Hz or more, ceiling above the
// floor and below half the rate).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "engine/prosody/PraAutoCorrPDA.h"
#include "engine/prosody/SrpdPitch.h"

int main(int argc, char* argv[]) {
    if ((argc != 4 && argc != 6) || (std::strcmp(argv[1], "ac") != 0 && std::strcmp(argv[1], "srpd") != 0)) {
        std::fprintf(stderr, "usage: kelo-pitch ac|srpd FILE RATE_HZ [FLOOR_HZ CEILING_HZ]\n");
        return 2;
    }
    const int rateHz = std::atoi(argv[3]);
    double floorHz = 75, ceilingHz = 450;
    if (argc == 6) {
        char* end1 = nullptr;
        char* end2 = nullptr;
        floorHz = std::strtod(argv[4], &end1);
        ceilingHz = std::strtod(argv[5], &end2);
        if (*end1 != '\0' || *end2 != '\0' || !(floorHz >= 20) || !(ceilingHz > floorHz) ||
            !(ceilingHz < rateHz / 2.0)) {
            std::fprintf(stderr, "kelo-pitch: pitch range %s-%s Hz (floor 20 Hz or more, ceiling above it and "
                                 "below half of %s Hz)\n",
                         argv[4], argv[5], argv[3]);
            return 2;
        }
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in || rateHz < 1000 || rateHz > 192000) {
        std::fprintf(stderr, "kelo-pitch: cannot read %s at %s Hz\n", argv[2], argv[3]);
        return 1;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<short> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    if (std::strcmp(argv[1], "ac") == 0) {
        CPraAutoCorrPDA pda;
        std::unique_ptr<CPraPitch> track(
            pda.Sound_to_Pitch(samples.data(), static_cast<long>(samples.size()), 1.0 / rateHz, 0, floorHz, ceilingHz));
        if (!track) return 1;
        for (long i = 1; i <= track->GetNumFrames(); ++i)
            std::printf("%.6f %.3f\n", track->GetX1() + (i - 1) * track->GetDX(),
                        track->GetFrame(i).GetFirstCandidateFrequency());
        return 0;
    }
    CSrpdParameters p;
    p.minPitchHz = floorHz;
    p.maxPitchHz = ceilingHz;
    // The tracker's shift is floor(ms x rate / 1000) + 1 samples: aim it at 10 ms.
    p.shiftMs = 1000.0 * (std::lround(0.01 * rateHz) - 0.5) / rateHz;
    CSrpdPitchTrack track;
    const long frames =
        SrpdTrackPitch(static_cast<long>(samples.size()), samples.data(), rateHz, track, p, true);
    const int windowSamples = static_cast<int>(p.windowMs / 1000.0 * rateHz);
    for (long i = 0; i < frames; ++i)
        std::printf("%.6f %.3f\n",
                    (i * track.GetShiftSamples() + windowSamples / 2) / static_cast<double>(rateHz),
                    track.IsVoiced(static_cast<int>(i)) ? track.GetPitch(static_cast<int>(i)) : 0.0);
    return 0;
}

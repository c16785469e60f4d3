// Sampling-rate conversion of 16-bit mono PCM by band-limited interpolation.
#pragma once

class COWave;
class COAudioWave;

// Converts inCount samples at inRate to outRate. On success (0) out is a new
// array (delete[]) of outCount = round(inCount x outRate / inRate) samples, or
// null when inCount is 0. -1 for a null input, a rate or count below 1 (a
// count of 0 is fine), more than one channel, or no memory; a negative result
// of the converter is passed on with out null and outCount 0.
int ConvertSamplingRate(const short* in, int inCount, int inRate, short*& out, int& outCount, int outRate,
                        int channels, bool interpolateFilter, bool fast, bool largeFilter);

// Converts a mono 16-bit wave to newRate in place: 0, or the negative result
// of the buffer form (-1 as well for a wave that is not 16-bit); a failed
// conversion leaves the wave as it was.
int ConvertSamplingRate(COWave& wave, unsigned int newRate, bool interpolateFilter, bool fast,
                        bool largeFilter);

// The same on the wave that a voice-file object holds.
int ConvertSamplingRate(COAudioWave& wave, unsigned int newRate, bool interpolateFilter, bool fast,
                        bool largeFilter);

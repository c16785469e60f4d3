// Sampling-rate conversion of 16-bit mono PCM by band-limited interpolation.
#pragma once

// Converts inCount samples at inRate to outRate. On success (0) out is a new
// array (delete[]) of outCount = round(inCount x outRate / inRate) samples, or
// null when inCount is 0. -1 for a null input, a rate or count below 1 (a
// count of 0 is fine), more than one channel, or no memory; a negative result
// of the converter is passed on with out null and outCount 0.
int ConvertSamplingRate(const short* in, int inCount, int inRate, short*& out, int& outCount, int outRate,
                        int channels, bool interpolateFilter, bool fast, bool largeFilter);

// Band-limited sample-rate conversion of 16-bit PCM in fixed point: each
// output sample is interpolated from the input with a Kaiser-windowed sinc
// filter read from a table (or, in the fast mode, linearly between
// neighbouring input samples). Time advances by a step held as a fixed-point
// number with 15 fractional bits.
#pragma once

namespace platform {

// Resamples inCount samples by factor (output rate / input rate) into out,
// writing at most outCount samples; the samples after the last one computed
// (at the end of the input) are zeroed.
//   fast: linear interpolation; the other two flags are then ignored.
//   largeFilter: the large filter table (65 zero crossings) instead of the
//                small one (13 zero crossings).
//   interpolateFilter: interpolate between adjacent filter-table entries
//                instead of taking the entry at or below the position.
// Returns the number of samples computed, or a negative value for arguments
// it cannot serve (null buffers, a count below 0, a factor outside 1/256 to
// 256, or a channel count other than 1).
int ResampleBandLimited(double factor, const short* in, int inCount, short* out, int outCount, int channels,
                        bool interpolateFilter, bool fast, bool largeFilter);

}  // namespace platform

// Speech-speed change: makes a mono 16-bit recording slower or faster without
// changing its pitch, by synchronised overlap-add of Hann-windowed 32 ms
// segments. The work buffers are process-wide: created on first use, reused
// while the sampling rate stays, and freed by ReleaseSpeedBuffers at engine
// shutdown. Calls are serialised.
#pragma once

class CWave;

// A ratio below 1 gives a longer, slower output; above 1 a shorter, faster
// one. Returns a new array (delete[]) of outCount samples, or null with
// outCount 0 (null input, count 0, rate too low for a segment, ratio <= 0, out
// of memory).
short* AdjustSpeed(const short* samples, unsigned long count, unsigned int rate, double ratio,
                   unsigned long& outCount);

// The wave form: output gets a mono PCM wave at the input's rate with the
// changed samples. False (output untouched) for a ratio <= 0, an input that
// is not mono 16-bit, or a failed change. Ratio 1.0 copies the wave.
bool AdjustSpeed(CWave& input, double ratio, CWave& output);

// Frees the work buffers.
void ReleaseSpeedBuffers();

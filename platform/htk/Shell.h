// Start-up, configuration look-up, error reports and random values for the
// feature-extraction code (the services its heaps and kernels stand on).
#pragma once

namespace platform::htk {

// Creates the process-wide stack heap "Global Stack" (element size 1, 100000 per block).
void InitMemory();
// Seeds the random source with the current time in seconds modulo 257.
void InitMath();

// Error report. A positive code is fatal: standard output is flushed, "  ERROR [%+d]  " with the
// message and "\n FATAL ERROR - Terminating program %s\n" go to standard error, and the process
// ends through platform::Fatal (the fatal-error hook). A code of zero or below is a warning:
// " WARNING [%+d]  ", the message and " in %s\n" go to standard output and the call returns.
void HError(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Integer configuration look-up (module, name). No configuration is ever loaded, so this finds
// nothing: it returns false and leaves value alone.
bool GetConfig(const char* module, const char* name, int& value);

// Seeds the random source (the engine generator, platform/htk/Random.h) for repeatable runs.
void SeedRandom(unsigned seed);
// A uniform random value in [0, 1] with 15-bit resolution.
float RandomValue();

}  // namespace platform::htk

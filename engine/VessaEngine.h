// Start-up and shutdown of the engine library. The engine keeps a few
// process-wide tables (phoneme sets, the FFT sine table and its work buffer,
// the speech-speed buffers); they are created on demand and released here, in
// one fixed order. The program calls VessaEngineInit before it first uses the
// engine and VessaEngineShutdown when it is done with it. Both may be called
// any number of times, from any thread, but never while an analysis runs.
#pragma once

// Prepares the engine's process-wide tables. Calling it again before a
// shutdown does nothing.
void VessaEngineInit();

// Releases every process-wide table of the engine. Pointers handed out
// before (phoneme sets) become invalid; the tables are created again on the
// next request. Safe without a preceding init and when called twice.
void VessaEngineShutdown();

// True between VessaEngineInit and VessaEngineShutdown.
bool VessaEngineIsInitialized();

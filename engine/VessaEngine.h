// Start-up and shutdown of the engine library. The engine keeps a few
// process-wide tables (phoneme sets, the FFT sine table and its work buffer,
// the speech-speed buffers); they are created on demand and released here, in
// one fixed order. The program calls VessaEngineInit before it first uses the
// engine and VessaEngineShutdown when it is done with it. Both may be called
// any number of times, from any thread, but never while an analysis runs.
//
// The engine keeps process-wide state without locks of its own (the front end, the FFT tables,
// the timing statistics, the graders' maps), so analyses and gradings run one at a time behind
// one engine lock: whoever calls the engine (a panel, the reference pool, the real-time aligner,
// the trainer) holds VessaEngineLock() around the whole call, and around both when it analyses
// and then grades. The lock is recursive: the analysis entry points take it again themselves.
#pragma once

#include "platform/Sync.h"

// Prepares the engine's process-wide tables. Calling it again before a
// shutdown does nothing.
void VessaEngineInit();

// Releases every process-wide table of the engine. Pointers handed out
// before (phoneme sets) become invalid; the tables are created again on the
// next request. Safe without a preceding init and when called twice.
void VessaEngineShutdown();

// True between VessaEngineInit and VessaEngineShutdown.
bool VessaEngineIsInitialized();

// The process's one engine lock (recursive; made on first use, kept until the process ends).
platform::Mutex& VessaEngineLock();

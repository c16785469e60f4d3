// The intonation fit: stylises a per-frame pitch contour (10-ms frames) into a
// quadratic spline through reduced pitch targets, in natural-log Hz, splits it
// into high-pass and low-pass parts, and, when the argument vector asks for
// it, extracts and fits phrase and accent commands.
//
// Every array belongs to the caller: the per-frame arrays have n elements,
// xRed and yRed room for n targets, accents and phrases room for kMaxAccents
// and kMaxPhrases. The routine frees all its own work arrays on every path.
// Threads: no process-wide state; one call at a time per set of arrays.
// Messages go to standard output and standard error only.
#pragma once

#include "engine/prosody/Prosody.h"

// argv: [1] file name (unused, may be null), [2] mode, [3] sub-mode, [4] error threshold of the
// fitting passes, [5] base frequency in Hz or any text containing "auto", [6] alpha in 1/s.
// The engine passes mode "0", sub-mode "0", "1e-0006", "auto", "2.0".
// entry / exit: first and last frame of the fit; -1 means the first / last frame with f0 > 0.
// Outputs: pitch = the input f0, qsp = the spline (ln Hz, 0 outside entry..exit), high / low =
// the high- and low-pass parts, est = the model estimate, xRed (ms) / yRed (Hz) the reduced
// targets and nTargets their count (with the two edge targets of the spline), the commands and
// their per-frame arrays, lnFb the base frequency (ln Hz; the caller's value on entry).
// Returns 0; -1 when argc < 7; -6 for contours of 10,000 frames or more; -8 when the spline
// refuses its targets.
int interpolation(int argc, char* argv[], Prosody* frames, int n, int entry, int exit, float* pitch,
                  float* qsp, float* high, float* low, float* est, float* xRed, float* yRed, int& nTargets,
                  ACCENT* accents, int& nAccents, float* accCmd, float* accEst, PHRASE* phrases,
                  int& nPhrases, float* phrCmd, float* phrEst, float& lnFb);

// Reads n Prosody records from a text file of lines "f0 voiced amplitude weight". Records past the
// end of a shorter file (or of a line that does not hold four numbers) are 0. Returns 1, or -1
// when the file cannot be opened.
int get_f0(Prosody* frames, int n, const char* path);

// Writes the commands as a command file named "<name>.PAC.<index>" (index below 2) or
// "<name>.PAC"; `header` is written as the seventh line. Returns the number of commands written,
// or 0 (no commands, a base frequency past 1000 Hz, or the file cannot be opened).
int WriteCommandFile(const PHRASE* phrases, int nPhrases, const ACCENT* accents, int nAccents, float lnFb,
                     const char* name, int header, int index);
// Reads a command file of that name into arrays of kMaxPhrases and kMaxAccents. Returns the
// number of commands read, or 0 (no commands, more than the arrays hold, a malformed file (numbers must lie
// within +-1e6, the base frequency above 0 and at most 1000 Hz), or the file cannot be opened).
int ReadCommandFile(PHRASE* phrases, int& nPhrases, ACCENT* accents, int& nAccents, float& lnFb,
                    const char* name, int index);

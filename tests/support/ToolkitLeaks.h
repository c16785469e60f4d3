// Text is laid out by the font libraries, which keep caches for the life of
// the process; the leak checker of the sanitizer build skips them with the
// window tests' suppressions (an LSAN_OPTIONS setting still wins). Include
// this header from exactly one source file of a test program.
//
// The build copies tests/lsan-toolkit.supp beside the test programs; the leak
// checker looks for a relative suppressions file beside the running program
// (when the working folder has none), so no path is compiled in.
#pragma once

extern "C" const char* __lsan_default_options() { return "suppressions=lsan-toolkit.supp"; }

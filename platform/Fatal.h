// The fatal-error hook. A few low-level routines cannot go on after certain
// failures (a fatal report of the feature-extraction kit, an impossible
// resampling design, a failed table allocation). They call platform::Fatal,
// which hands the message to the installed handler and then aborts the
// process (never a normal exit). The default handler writes the message to
// standard error; the program installs one that also logs it. A handler may
// throw to unwind instead (tests do), in which case Fatal does not abort.
#pragma once

#include <functional>

namespace platform {

using FatalHandler = std::function<void(const char* message)>;

// Installs a handler; an empty one restores the default. Returns the previous handler.
FatalHandler SetFatalHandler(FatalHandler handler);

[[noreturn]] void Fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform

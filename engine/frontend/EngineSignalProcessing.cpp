#include "engine/frontend/SignalProcessing.h"

CSignalProcessing& GetEngineSignalProcessing() {
    // A function-local static is made once even when threads race to the first call. It is
    // destroyed only at exit, after which no caller may come back (a second one is fatal).
    static CSignalProcessing frontEnd;
    return frontEnd;
}

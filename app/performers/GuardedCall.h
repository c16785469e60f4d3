// The program's exception guard: runs an operation and turns whatever it
// throws into the class's code, after logging it with the operation's full
// name. A class owns the block of 100 codes from `base`: base + 1 a memory
// exception, + 2 a file exception, + 3 a resource exception, + 4 a user
// exception, + 6 any other framework exception, + 99 any other thrown value;
// a thrown int is logged and returned unchanged.
#pragma once

#include "audio/ErrorReport.h"
#include "platform/Exceptions.h"

template <typename Operation>
int GuardedCall(const char* signature, unsigned base, Operation operation) {
    const auto code = [base](unsigned offset) { return static_cast<int>(base + offset); };
    try {
        return operation();
    } catch (const CMemoryException& e) {
        CErrorReport::LogCMemoryException(e, signature);
        return code(1);
    } catch (const CFileException& e) {
        CErrorReport::LogCFileException(e, signature);
        return code(2);
    } catch (const CResourceException& e) {
        CErrorReport::LogCResourceException(e, signature);
        return code(3);
    } catch (const CUserException& e) {
        CErrorReport::LogCUserException(e, signature);
        return code(4);
    } catch (const CException& e) {
        CErrorReport::LogCException(e, signature);
        return code(6);
    } catch (int thrown) {
        CErrorReport::LogErrorCode(thrown, signature);
        return thrown;
    } catch (...) {
        CErrorReport::LogUnkownError(signature);
        return code(99);
    }
}

// The failure frame shared by the voice-file classes and the format converter.
// Each result-returning operation runs its body inside VoiceCall: a framework
// exception is logged with the logger of its class under the operation's
// name, shown to the user in the standard error box and answered with the
// class's code; a thrown integer is logged and returned; anything else is
// logged as unknown and answered with the class's catch-all code.
// Constructors, copies and assignments use VoiceConstruct, which logs the
// same way but shows nothing and throws on.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "audio/ErrorReport.h"
#include "platform/Exceptions.h"

namespace voice {

// The codes one class answers caught failures with.
struct CatchCodes {
    int memory;   // CMemoryException
    int file;     // CFileException
    int other;    // any other CException
    int unknown;  // anything that is not a framework exception or an integer
};

template <class Body>
int VoiceCall(const char* function, const CatchCodes& codes, Body&& body) {
    try {
        return std::forward<Body>(body)();
    } catch (CMemoryException& e) {
        CErrorReport::LogCMemoryException(e, function);
        e.ReportError();
        return codes.memory;
    } catch (CFileException& e) {
        CErrorReport::LogCFileException(e, function);
        e.ReportError();
        return codes.file;
    } catch (CException& e) {
        CErrorReport::LogCException(e, function);
        e.ReportError();
        return codes.other;
    } catch (int code) {
        CErrorReport::LogErrorCode(code, function);
        return code;
    } catch (...) {
        CErrorReport::LogUnkownError(function);
        return codes.unknown;
    }
}

// unknown is thrown (as the class's ErrorType value) in place of anything that is
// neither a framework exception nor an integer.
template <class Unknown, class Body>
void VoiceConstruct(const char* function, Unknown unknown, Body&& body) {
    try {
        std::forward<Body>(body)();
    } catch (CMemoryException& e) {
        CErrorReport::LogCMemoryException(e, function);
        throw;
    } catch (CFileException& e) {
        CErrorReport::LogCFileException(e, function);
        throw;
    } catch (CException& e) {
        CErrorReport::LogCException(e, function);
        throw;
    } catch (int code) {
        CErrorReport::LogErrorCode(code, function);
        throw;
    } catch (...) {
        CErrorReport::LogUnkownError(function);
        throw unknown;
    }
}

// A block of n bytes from the array allocator; a failed allocation raises the
// framework's memory exception.
inline std::unique_ptr<unsigned char[]> NewBytes(size_t n) {
    std::unique_ptr<unsigned char[]> p(new (std::nothrow) unsigned char[n > 0 ? n : 1]);
    if (!p) AfxThrowMemoryException();
    return p;
}

// Error codes are 0xF0000000 plus the class's number.
constexpr int ErrorCode(unsigned number) { return static_cast<int>(0xF0000000u + number); }

}  // namespace voice

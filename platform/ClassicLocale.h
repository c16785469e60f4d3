// Numbers in files are written and read in the classic "C" locale: this scope imbues a stream with
// it and gives the stream its own locale back at the end. The process's global locale is never
// switched.
#pragma once

#include <ios>
#include <locale>

namespace platform {

class ClassicLocaleScope {
public:
    explicit ClassicLocaleScope(std::ios_base& stream) : m_stream(stream), m_saved(stream.imbue(std::locale::classic())) {}
    ~ClassicLocaleScope() { m_stream.imbue(m_saved); }
    ClassicLocaleScope(const ClassicLocaleScope&) = delete;
    ClassicLocaleScope& operator=(const ClassicLocaleScope&) = delete;

private:
    std::ios_base& m_stream;
    std::locale m_saved;
};

}  // namespace platform

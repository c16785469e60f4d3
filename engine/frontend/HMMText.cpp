#include "engine/frontend/HMMText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "engine/frontend/VamloEngine.h"

namespace {

// atoi without its undefined behaviour on overflow: out-of-range values are clamped.
int ToInt(const std::string& text) {
    errno = 0;
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

bool IsSeparator(unsigned char c) { return c == 0 || c == ' ' || (c >= '\t' && c <= '\r'); }

// Every character the writers put into a model file besides the model names: the keywords and the
// "~h" marker, and the characters of numbers ("%d", "%e" and the stream's general format, with
// "inf" and "nan").
constexpr std::string_view kModelAlphabet =
    "<>\"~h"
    "ABCDEGHIMNOPRSTUVX"
    "0123456789+-.e"
    "infa";

}  // namespace

std::string HMMTokenReader::Word() {
    std::string word;
    if (!(m_in >> word)) return std::string();
    if (m_bScrambled) word = CVamloEngine::Decode(CString(word), m_nKey).str();
    return word;
}

unsigned HMMTokenReader::Unsigned() {
    if (m_bScrambled) return static_cast<unsigned>(ToInt(Word()));
    unsigned v = 0;
    if (!(m_in >> v)) return 0;
    return v;
}

double HMMTokenReader::Double() {
    if (m_bScrambled) return std::atof(Word().c_str());
    double v = 0.0;
    if (!(m_in >> v)) return 0.0;
    return v;
}

void HMMTokenWriter::Text(std::string_view text) {
    if (m_bScrambled)
        m_out << CVamloEngine::Decode(CString(text), m_nKey).str();
    else
        m_out << text;
}

void HMMTokenWriter::Int(long long value) {
    if (m_bScrambled)
        m_out << CVamloEngine::Decode(static_cast<int>(value), m_nKey).str();
    else
        m_out << value;
}

void HMMTokenWriter::Double(double value) {
    if (m_bScrambled)
        m_out << CVamloEngine::Decode(value, m_nKey).str();
    else
        m_out << value;
}

bool IsUsableScrambleKey(int key, std::string_view names) {
    const unsigned char k = static_cast<unsigned char>(key & 0xFF);
    for (std::string_view text : {kModelAlphabet, names})
        for (char c : text)
            if (IsSeparator(static_cast<unsigned char>(c) ^ k)) return false;
    return true;
}

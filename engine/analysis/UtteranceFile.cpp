// ".utt" files: an analysed utterance as text.
#include <fstream>
#include <string>

#include "engine/analysis/Utterance.h"
#include "engine/frontend/VamloEngine.h"
#include "platform/ClassicLocale.h"

namespace {

// A string as one token: blanks and tabs replaced, the empty string as "\".
CString AsToken(CString text) {
    CVamloEngine::RemoveWhiteSpaceInString(text);
    return text;
}

// One string token; false (the stream failed) when none is left or it holds a zero byte, which
// no string of the file can hold.
bool ReadUtteranceToken(std::istream& in, CString& text) {
    CVamloEngine::ReadCString(in, text);
    if (text.str().find('\0') != std::string::npos) in.setstate(std::ios::failbit);
    if (in.fail()) return false;
    CVamloEngine::RestoreWhiteSpaceInString(text);
    return true;
}

bool ReadNumber(std::istream& in, DWORD& value) {
    std::string token;
    if (!(in >> token) || token.empty() || token.size() > 10) return false;
    unsigned long long number = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (number > 0xFFFFFFFFull) return false;
    value = static_cast<DWORD>(number);
    return true;
}

}  // namespace

int CUtterance::SaveToFile(std::ostream& out) const {
    // A string longer than the reader takes back is not written.
    for (const CString* text : {&m_strOWaveFilename, &m_strTeacherID, &m_strAccent, &m_strSentence})
        if (static_cast<size_t>(text->GetLength()) > CVamloEngine::kMaxTokenBytes) return -1;
    platform::ClassicLocaleScope classic(out);
    // Every string is written as one token, the teacher id too: an empty one or one with a blank
    // would shift every later field.
    out << AsToken(m_strOWaveFilename).GetString() << ' ' << AsToken(m_strTeacherID).GetString() << ' '
        << AsToken(m_strAccent).GetString() << ' ' << AsToken(m_strSentence).GetString() << ' ' << m_dwTeacherAge
        << ' ' << m_dwNumFrames << ' ' << m_dwFirstFrame << ' ' << m_dwLastFrame << ' ';
    for (DWORD i = 0; i < m_dwNumFrames; ++i) {
        m_Frames[i].Save(out);
        out << ' ';
    }
    int result = m_WaveFrameDef.Save(out);
    out << ' ';
    result = m_PhonemeLabeling.Save(out);
    out << "  ";
    return out.fail() ? -1 : result;
}

int CUtterance::SaveToFile(const char* path) const {
    if (path == nullptr) return -1;
    std::fstream out(path, std::ios::out | std::ios::trunc);
    if (!out) return -1;
    return SaveToFile(out);
}

int CUtterance::LoadFromFile(std::istream& in) {
    platform::ClassicLocaleScope classic(in);
    Clear();
    auto fail = [this](int code) {
        Clear();
        return code;
    };
    DWORD frames = 0, first = 0, last = 0;
    if (!ReadUtteranceToken(in, m_strOWaveFilename) || !ReadUtteranceToken(in, m_strTeacherID) ||
        !ReadUtteranceToken(in, m_strAccent) ||
        !ReadUtteranceToken(in, m_strSentence) || !ReadNumber(in, m_dwTeacherAge) || !ReadNumber(in, frames) ||
        !ReadNumber(in, first) || !ReadNumber(in, last))
        return fail(-1);
    // Bounds before anything is allocated.
    if (frames > kMaxFramesInFile) return fail(-1);
    if ((first != kNoFrame && first >= frames) || (last != kNoFrame && last >= frames)) return fail(-1);

    m_Features.assign(static_cast<size_t>(frames) * kFeaturesPerFrame, 0.0f);
    m_Frames.resize(frames);
    for (DWORD i = 0; i < frames; ++i) {
        m_Frames[i].Init(m_Features.data() + static_cast<size_t>(i) * kFeaturesPerFrame, kFeaturesPerFrame);
        if (m_Frames[i].Load(in) != 0 || in.fail()) return fail(-1);
    }
    m_dwNumFrames = frames;
    m_dwFirstFrame = first;
    m_dwLastFrame = last;
    if (in.fail()) return fail(-1);
    if (const int error = m_WaveFrameDef.Load(in)) return fail(error);
    if (in.fail()) return fail(-1);
    if (const int error = m_PhonemeLabeling.Load(in)) return fail(error);
    return 0;
}

int CUtterance::LoadFromFile(const char* path) {
    if (path == nullptr) return -1;
    std::ifstream in(path);
    if (!in) return -1;
    return LoadFromFile(in);
}

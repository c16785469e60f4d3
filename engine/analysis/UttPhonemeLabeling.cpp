/*
 * Turns a phoneme labelling into six lines of text and back, and dumps an utterance's alignment
 * and frames to diagnostic files. Writing puts out the comment, versions, frame definition with
 * the total, sentence, phonemes and start frames; loading walks the same order and returns a
 * different negative code for each stage. Loaded values stay in locals until the last check has
 * passed, and only then reach the members. The alignment dump fills a temporary record from the
 * utterance and hands it to the same writer, while the frame dump has its own layout.
 */
#include "engine/analysis/UttPhonemeLabeling.h"

#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "engine/analysis/Utterance.h"
#include "engine/frontend/VamloEngine.h"
#include "platform/ClassicLocale.h"

namespace {

// One line without its end (LF or CRLF); false at the end of the stream.
bool ReadLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    // Only one CR is dropped: "abc" followed by two CRs keeps one, which WritesBack then refuses.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Whether a text read from a line is written back and read again unchanged:
// a zero byte would cut the record's string short, and a CR left at the end
// (a line ending in several CRs) would be taken for the next reading's line end.
bool WritesBack(const std::string& text) {
    return text.find('\0') == std::string::npos && (text.empty() || text.back() != '\r');
}

// The text after `key` at the start of the line (leading blanks dropped), or false.
bool AfterKey(const std::string& line, const char* key, std::string& rest) {
    const std::string k(key);
    // A line shorter than the key compares unequal, so it needs no length test of its own.
    if (line.compare(0, k.size(), k) != 0) return false;
    const size_t from = line.find_first_not_of(' ', k.size());
    rest = from == std::string::npos ? std::string() : line.substr(from);
    return true;
}

// A number from 0 to 2^32 - 1.
bool ReadDword(std::istream& in, DWORD& value) {
    long long n = 0;
    // Read as a signed 64-bit number because extraction into an unsigned type would wrap "-1" to a
    // huge value instead of failing.
    if (!(in >> n) || n < 0 || n > static_cast<long long>(std::numeric_limits<DWORD>::max())) return false;
    value = static_cast<DWORD>(n);
    return true;
}

}  // namespace

bool CUttPhonemeLabeling::SetPhonemes(const char* phonemes, const DWORD* startFrames) {
    const CString text(phonemes != nullptr ? phonemes : "");
    // Tested before any member changes, so a refused string leaves the record as it was.
    if (static_cast<DWORD>(text.GetLength()) > kMaxPhonemes) return false;
    m_Phonemes = text;
    // One entry more than there are phonemes, the last being the end of the final phoneme: "abc"
    // takes four start frames, and the caller's array must hold that many.
    const size_t n = static_cast<size_t>(text.GetLength()) + 1;
    if (startFrames != nullptr)
        m_StartFrames.assign(startFrames, startFrames + n);
    else
        m_StartFrames.assign(n, 0);
    return true;
}

bool CUttPhonemeLabeling::SetPhonemeStartFrame(DWORD i, DWORD frame) {
    if (i > GetNumPhonemes()) return false;
    // Only the entry before is compared, so an array of zeros can be filled from index 0 upwards;
    // equal starts are accepted.
    if (i > 0 && frame < m_StartFrames[i - 1]) return false;
    m_StartFrames[i] = frame;
    return true;
}

int CUttPhonemeLabeling::WriteToFile(std::ostream& out) const {
    // Another locale could group digits, as in "1,234", and the reader would stop at the comma.
    platform::ClassicLocaleScope classic(out);
    out << m_Comment.GetString() << '\n';
    out << "ORNUVersion= " << m_dwEngineVersion << "  PhonemeDBVersion= " << m_dwDatabaseVersion
        << "  DictionaryVersion= " << m_dwDictionaryVersion << '\n';
    out << "WaveFrameDef= ";
    m_WaveFrameDef.Save(out);
    // Without phonemes the total is written as 0 even if the single start frame is not;
    // LoadFromFile allows for exactly this case.
    out << "   TotalNumberOfFrames= " << (m_Phonemes.IsEmpty() ? 0 : m_StartFrames.back()) << '\n';
    out << "Sentence= " << m_Sentence.GetString() << '\n';
    out << "Phonemes= " << m_Phonemes.GetString() << '\n';
    out << "StartFrames= ";
    for (DWORD frame : m_StartFrames) out << ' ' << frame;
    out << '\n';
    // A failed stream stays failed, so one test covers the insertions above.
    return out ? 0 : -1;
}

int CUttPhonemeLabeling::WriteToFile(const char* path) const {
    if (path == nullptr) return -1;
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out) return -1;
    return WriteToFile(out);
}

int CUttPhonemeLabeling::LoadFromFile(const char* path) {
    if (path == nullptr) return -1;
    // Binary mode keeps any CR in the data on every platform, leaving line ends to ReadLine.
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in) return -1;
    return LoadFromFile(in);
}

int CUttPhonemeLabeling::LoadFromFile(std::istream& in) {
    platform::ClassicLocaleScope classic(in);
    std::string comment, line, rest;
    if (!ReadLine(in, comment) || !WritesBack(comment)) return -1;

    // Versions: the three keys in order, each followed by its number.
    if (!ReadLine(in, line)) return -2;
    DWORD versions[3];
    {
        std::istringstream fields(line);
        // A new string stream takes the global locale, not that of `in`, so it needs the classic
        // one set itself.
        fields.imbue(std::locale::classic());
        const char* keys[3] = {"ORNUVersion=", "PhonemeDBVersion=", "DictionaryVersion="};
        for (int k = 0; k < 3; ++k) {
            std::string key;
            // Extraction splits at white space, so a blank must follow each "=": "ORNUVersion=5"
            // is one token and fails the key test.
            if (!(fields >> key) || key != keys[k] || !ReadDword(fields, versions[k])) return -2;
        }
    }

    if (!ReadLine(in, line) || !AfterKey(line, "WaveFrameDef=", rest)) return -3;
    CWaveFrameDef def;
    DWORD total = 0;
    {
        std::istringstream fields(rest);
        fields.imbue(std::locale::classic());
        std::string key;
        // The frame definition has no end mark; Load must stop just before the total's key, which
        // is read on from the same stream.
        if (def.Load(fields) != 0 || fields.fail() || !(fields >> key) || key != "TotalNumberOfFrames=" ||
            !ReadDword(fields, total))
            return -3;
    }

    // The sentence line may be absent.
    if (!ReadLine(in, line)) return -4;
    std::string sentence;
    // When the key does not match, `sentence` stays empty and the same line is tested for
    // "Phonemes=" below.
    if (AfterKey(line, "Sentence=", sentence)) {
        if (!WritesBack(sentence) || !ReadLine(in, line)) return -4;
    }
    std::string phonemes;
    if (!AfterKey(line, "Phonemes=", phonemes)) return -4;
    // Checked before the reserve below, so the file cannot make it ask for more than kMaxPhonemes
    // + 1 entries.
    if (phonemes.size() > kMaxPhonemes) return -10;
    if (!WritesBack(phonemes)) return -4;

    if (!ReadLine(in, line) || !AfterKey(line, "StartFrames=", rest)) return -5;
    std::vector<DWORD> starts;
    {
        std::istringstream fields(rest);
        fields.imbue(std::locale::classic());
        starts.reserve(phonemes.size() + 1);
        // Runs to i == size to take in the end frame; numbers after that are ignored.
        for (size_t i = 0; i <= phonemes.size(); ++i) {
            DWORD frame = 0;
            if (!ReadDword(fields, frame)) return -5;
            starts.push_back(frame);
        }
    }
    // The last start frame must repeat the total from the frame definition line: starts 0 4 9 need
    // a total of 9. With no phonemes a total of 0 passes whatever the start frame is.
    if (starts.back() != total && !(phonemes.empty() && total == 0)) return -5;

    // Nothing below can return an error, so a failed load never leaves a half-filled record.
    m_Comment = comment.c_str();
    m_dwEngineVersion = versions[0];
    m_dwDatabaseVersion = versions[1];
    m_dwDictionaryVersion = versions[2];
    m_WaveFrameDef = def;
    m_Sentence = sentence.c_str();
    m_Phonemes = phonemes.c_str();
    m_StartFrames = std::move(starts);
    return 0;
}

// ---- the utterance's diagnostic files ----

int CUtterance::WriteAlignmentToFile(const char* path, const char* waveName) const {
    CUttPhonemeLabeling labeling;
    CString comment("Filename= ");
    if (waveName != nullptr) comment += waveName;
    labeling.SetComment(comment);
    labeling.SetORNUVersion(static_cast<DWORD>(CVamloEngine::GetVersion()));
    // Version 0 stands for a database or dictionary that is not set.
    labeling.SetPhonemeDBVersion(m_pPhonemeDB != nullptr ? static_cast<DWORD>(m_pPhonemeDB->GetVersion()) : 0);
    labeling.SetDictionaryVersion(m_pDictionary != nullptr ? static_cast<DWORD>(m_pDictionary->GetVersion()) : 0);
    labeling.SetWaveFrameDef(m_WaveFrameDef);
    const DWORD n = m_PhonemeLabeling.GetNumPhonemes();
    // SetPhonemes reads n + 1 entries from this array, so the loop below includes index n, the end
    // frame.
    std::vector<DWORD> starts(static_cast<size_t>(n) + 1, 0);
    for (DWORD i = 0; i <= n; ++i) starts[i] = m_PhonemeLabeling.GetPhonemeStartFrame(i);
    if (!labeling.SetPhonemes(m_PhonemeLabeling.GetPhonemes().GetString(), starts.data())) return -1;
    return labeling.WriteToFile(path);
}

int CUtterance::WriteFramesToFile(const char* path) const {
    if (path == nullptr) return -1;
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out) return -1;
    platform::ClassicLocaleScope classic(out);
    out << m_dwNumFrames << ' ' << m_dwFirstFrame << ' ' << m_dwLastFrame << ' ' << m_strSentence.GetString() << " ["
        << GetPrettyPhonemes().GetString() << "]\n";
    // Bounded by the vector as well as the count, so a count above the stored frames cannot read
    // past the end.
    for (DWORD i = 0; i < m_dwNumFrames && i < m_Frames.size(); ++i) {
        const CWaveFrame& frame = m_Frames[i];
        // Each row starts with its own number of values, so rows may differ in length.
        out << frame.GetNumOfFeatures();
        for (DWORD k = 0; k < frame.GetNumOfFeatures(); ++k) out << ' ' << frame.GetFeature(k);
        out << '\n';
    }
    return out ? 0 : -1;
}

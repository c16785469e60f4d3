/*
 * Reads, writes and searches a set of phoneme models kept as text, either plain or scrambled with
 * an integer key. The path decides the form, and both forms run through one Read and one Write,
 * which must agree on the order of the header: key if scrambled, version, count, set name, frame
 * definition, options, then the models. The silence and short-pause pointers refer into the model
 * array, so they are cleared whenever it is freed. Lookups compare names over the models counted
 * in m_nHMMs, which stays 0 until a load has succeeded.
 */
#include "engine/frontend/PhonemeDB.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>

#include "engine/frontend/HMMText.h"
#include "engine/frontend/StandardFrame.h"
#include "engine/frontend/VamloEngine.h"
#include "platform/FileReplace.h"

namespace {

// The longest options word is 78 characters.
constexpr size_t kMaxOptionsWord = 78;

// The text may stand anywhere in the path and its case matters: "a.hmm.bak" counts as scrambled,
// "a.HMM" as plain.
bool IsScrambledPath(const char* path) { return std::strstr(path, ".hmm") != nullptr; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Serials are unique over the process, so a database at a reused address is still told apart.
std::uint64_t NextLoadSerial() {
    // The atomic increment gives databases made on different threads different numbers, starting
    // at 1.
    static std::atomic<std::uint64_t> s_serial{0};
    return ++s_serial;
}

}  // namespace

CPhonemeDB::CPhonemeDB() : m_waveFrameDef(StandardWaveFrameDef()), m_nLoadSerial(NextLoadSerial()) {}

CPhonemeDB::~CPhonemeDB() { FreePointers(); }

// Takes a new serial because pointers to the old models stop being valid here. The phoneme set is
// only let go, not deleted, and m_nHMMs is left for the callers to reset.
void CPhonemeDB::FreePointers() {
    m_nLoadSerial = NextLoadSerial();
    m_pHMMs.reset();
    m_pSilenceHMM = nullptr;
    m_pShortPauseHMM = nullptr;
    m_pPhonemeSet = nullptr;
}

void CPhonemeDB::InitOptions() {
    m_bNormalizedLogEnergy = false;
    m_bNormalizedCepstralMean = false;
    m_bZeroSampleMean = false;
    m_bSignalEnhancement = false;
}

// Reads two-letter codes in either case and passes over other characters such as the dashes. Flags
// are only ever switched on, so Read calls InitOptions first. In "-ne-zs-" it finds ne and zs; in
// "nzs" the n uses up the z, and nothing is set.
void CPhonemeDB::SetOptions(const char* word) {
    for (const char* p = word; *p != '\0'; ++p) {
        const char c = Lower(*p);
        if (c != 'n' && c != 's' && c != 'z') continue;
        const char next = Lower(p[1]);
        if (c == 'n' && next == 'e') m_bNormalizedLogEnergy = true;
        if (c == 'n' && next == 'm') m_bNormalizedCepstralMean = true;
        if (c == 's' && next == 'e') m_bSignalEnhancement = true;
        if (c == 'z' && next == 's') m_bZeroSampleMean = true;
        // At the last character the loop must stop here, since the two increments that follow
        // would step past the terminator.
        if (next == '\0') break;
        ++p;  // the character after the letter is consumed whether or not it matched
    }
}

// With no flag set the word is still "-", so Read finds an options word in its place and does not
// take the next token for it. Log energy and zero mean together give "-ne-zs-".
CString CPhonemeDB::OptionsToString() const {
    CString word = "-";
    if (m_bNormalizedLogEnergy) word += "ne-";
    if (m_bNormalizedCepstralMean) word += "nm-";
    if (m_bZeroSampleMean) word += "zs-";
    if (m_bSignalEnhancement) word += "se-";
    return word;
}

// ---------------------------------------------------------------------------
// Loading

int CPhonemeDB::LoadFromFile(const char* path) {
    // The old models go before the file is opened, so a failed open also leaves the database
    // empty.
    FreePointers();
    std::ifstream in;
    // The classic locale keeps number parsing independent of the program's global locale;
    // WriteToFile sets the same one.
    in.imbue(std::locale::classic());
    in.open(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        m_nHMMs = 0;
        return -1;
    }
    // Drops a key left by an earlier load. A scrambled file then supplies its own, while a plain
    // one leaves the default for a later scrambled write.
    m_nEncodeKey = kDefaultEncodeKey;
    return IsScrambledPath(path) ? LoadFromEncodedFile(in) : LoadFromFile(in);
}

int CPhonemeDB::LoadFromFile(std::istream& in) { return Read(in, false); }

int CPhonemeDB::LoadFromEncodedFile(std::istream& in) { return Read(in, true); }

// Returns 0 on success, -1 for a bad header or too many models, -3 for an unknown phoneme set or a
// bad model, -4 for the frame definition and -5 for the options.
int CPhonemeDB::Read(std::istream& in, bool scrambled) {
    InitOptions();
    m_nVersion = 0;
    m_nHMMs = 0;
    // A failed read leaves the database empty: no models, no set, nothing to score against.
    auto fail = [this](int code) {
        FreePointers();
        m_nHMMs = 0;
        return code;
    };

    int key = m_nEncodeKey;
    DWORD count = 0;
    std::string setName;
    if (scrambled) in >> key;
    in >> m_nVersion >> count >> setName;
    // The count is checked before it sizes the array, and the member key changes only once these
    // header fields have been read.
    if (!in || count > kMaxHMMs) return fail(-1);
    if (scrambled) m_nEncodeKey = key;

    m_pPhonemeSet = CPhonemeSet::GetPhonemeSet(CPhonemeSet::StringToPhonemeSetType(setName.c_str()));
    if (m_pPhonemeSet == nullptr) return fail(-3);
    if (m_waveFrameDef.Load(in) < 0 || !in) return fail(-4);

    // A word read up to the end of the file is there; only a word that could not be read is missing.
    std::string options;
    if (!(in >> options) || options.size() > kMaxOptionsWord) return fail(-5);
    SetOptions(options.c_str());

    if (count == 0) return 0;
    m_pHMMs.reset(new CHMMDef[count]);
    HMMTokenReader reader(in, scrambled, key);
    for (DWORD i = 0; i < count; ++i) {
        reader.Word();  // the "~h" marker
        CHMMDef& model = m_pHMMs[i];
        int result = scrambled ? model.LoadFromEncodedFile(in, key) : model.LoadFromFile(in);
        // A model that the engine's frames or its own states do not fit fails like a bad one.
        if (result < 0 || !model.FitsFrame(kNumFrameFeatures)) return fail(-3);
        // If a name occurs twice, the last model is kept here, while LookupPhonemeLabel returns
        // the first.
        if (model.GetName() == "sil") m_pSilenceHMM = &model;
        if (model.GetName() == "sp") m_pShortPauseHMM = &model;
    }
    m_nHMMs = count;  // counted only once every model is in
    return 0;
}

// ---------------------------------------------------------------------------
// Writing

int CPhonemeDB::WriteToFile(const char* path) const {
    const bool scrambled = IsScrambledPath(path);
    // A key that would split or end the scrambled tokens is refused before the file is touched.
    if (scrambled)
        for (DWORD i = 0; i < m_nHMMs; ++i)
            if (!m_pHMMs[i].CanEncodeWith(m_nEncodeKey)) return -2;
    // The whole text is built in memory, so a model that fails to write leaves the existing file
    // untouched.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    if (const int result = scrambled ? WriteToEncodedFile(out) : WriteToFile(out); result != 0) return result;
    switch (platform::ReplaceFileContents(path, out.view())) {
        case platform::ReplaceResult::Done:
            return 0;
        case platform::ReplaceResult::CannotCreate:
            return -1;
        case platform::ReplaceResult::WriteFailed:
            break;
    }
    // Follows the codes of Write, where -1 belongs to the header and -2 to the models.
    return m_nHMMs ? -2 : -1;
}

int CPhonemeDB::WriteToFile(std::ostream& out) const { return Write(out, false); }

int CPhonemeDB::WriteToEncodedFile(std::ostream& out) const { return Write(out, true); }

int CPhonemeDB::Write(std::ostream& out, bool scrambled) const {
    if (scrambled) out << m_nEncodeKey << ' ';
    // Read takes the header by position, so a name is written even when no set is loaded; a gap
    // would shift the fields after it.
    CString setName = m_pPhonemeSet ? CPhonemeSet::PhonemeSetTypeToString(m_pPhonemeSet->GetPhonemeSetType())
                                    : CString("QEP");
    out << m_nVersion << ' ' << m_nHMMs << ' ' << setName.str() << ' ';
    if (m_waveFrameDef.Save(out) < 0) return -1;
    out << ' ' << OptionsToString().str();
    if (!out) return -1;
    if (m_nHMMs == 0) return 0;
    out << '\n';
    HMMTokenWriter writer(out, scrambled, m_nEncodeKey);
    for (DWORD i = 0; i < m_nHMMs; ++i) {
        writer.Text("~h");
        writer.Space();
        int result =
            scrambled ? m_pHMMs[i].WriteToEncodedFile(out, m_nEncodeKey) : m_pHMMs[i].WriteToFile(out);
        if (result < 0) return -2;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Looking up

CHMMDef* CPhonemeDB::LookupPhonemeLabel(const CString& label) const {
    // Compares whole names and returns the first match. The model stays owned by the database, so
    // the pointer is good only until the models are freed.
    if (!m_pHMMs) return nullptr;
    for (DWORD i = 0; i < m_nHMMs; ++i)
        if (m_pHMMs[i].GetName() == label) return &m_pHMMs[i];
    return nullptr;
}

CHMMDef* CPhonemeDB::LookupPhoneme(const CString& name, const CString& /*left*/, const CString& right) const {
    // For this set the model that depends on the right neighbour is tried first, and the plain one
    // serves as fallback: "a" before "b" looks for "a+b", then "a". The left neighbour plays no
    // part.
    if (m_pPhonemeSet && m_pPhonemeSet->GetPhonemeSetType() == CPhonemeSet::PS_QCP && !right.IsEmpty())
        if (CHMMDef* model = LookupPhonemeLabel(name + "+" + right)) return model;
    return LookupPhonemeLabel(name);
}

// Treats each character as one phoneme. In "abc", index 1 gives name "b", left "a" and right "c";
// at either end the missing neighbour is an empty string.
CHMMDef* CPhonemeDB::LookupPhoneme(const CString& phonemes, unsigned index) const {
    const unsigned length = static_cast<unsigned>(phonemes.GetLength());
    if (index >= length) return nullptr;
    const int i = static_cast<int>(index);
    CString name(phonemes[i]);
    CString left = i > 0 ? CString(phonemes[i - 1]) : CString();
    CString right = index + 1 < length ? CString(phonemes[i + 1]) : CString();
    return LookupPhoneme(name, left, right);
}

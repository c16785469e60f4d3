#include "engine/Dictionary/Dictionary.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <locale>
#include <string>
#include <thread>

#include "engine/Dictionary/DictionaryText.h"

namespace {

// Room reserved up front for the words a header announces; more grows on demand,
// so a damaged count cannot make the load allocate without bound.
constexpr unsigned kReserveLimit = 1u << 16;

bool NameLess(const CWord& a, const CWord& b) { return dictext::CompareNames(a.Name(), b.Name()) < 0; }

// A pronunciation that the version-1 form writes and reads back.
bool IsStorable(const CWordInfo& pron) {
    unsigned n = pron.GetNumSyllables();
    unsigned length = static_cast<unsigned>(pron.Phonemes().GetLength());
    if (n == 0 || n > CWordInfo::kMaxSyllables || length == 0 || length >= CWordInfo::kMaxPhonemeToken ||
        static_cast<unsigned>(pron.GetStress().GetLength()) != n)
        return false;
    for (unsigned k = 1; k < n; ++k)
        if (pron.GetSyllableStartPhoneme(k) <= pron.GetSyllableStartPhoneme(k - 1)) return false;
    return pron.GetSyllableStartPhoneme(n - 1) < length;
}

// Writes a file through a temporary file beside it that then replaces it, so
// readers see the old or the new file and an interrupted write loses nothing.
// Returns 0, -1 when the file cannot be created, -2 when writing failed.
int ReplaceFile(const char* path, const std::function<int(std::ostream&)>& write) {
    std::string temp = std::string(path) + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return -1;
    struct stat old {};
    ::fchmod(fd, ::stat(path, &old) == 0 ? (old.st_mode & 07777) : 0644);
    ::close(fd);
    int result = 0;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.imbue(std::locale::classic());
        if (!out) result = -1;
        if (result == 0 && write(out) != 0) result = -2;
        out.flush();
        if (result == 0 && !out) result = -2;
    }
    if (result == 0) {
        int sync = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
        if (sync >= 0) {
            ::fsync(sync);
            ::close(sync);
        }
        if (std::rename(temp.c_str(), path) != 0) result = -1;
    }
    if (result != 0) std::remove(temp.c_str());
    return result;
}

}  // namespace

const CPhonemeSetQEP CDictionary::m_DefaultPhonemeSet;

void CDictionary::ClearData() {
    m_Words.clear();
    m_Words.shrink_to_fit();
    m_pPhonemeSet = nullptr;
    m_Language = CVamloEngine::LANG_UNKNOWN;
}

int CDictionary::LoadFromFile(const char* path) {
    if (path == nullptr) return -1;
    std::ifstream in(path, std::ios::binary);
    if (!in) return -1;
    in.imbue(std::locale::classic());
    return LoadFromStream(in);
}

int CDictionary::LoadFromStream(std::istream& in) {
    ClearData();
    std::string token;
    std::uint32_t count = 0;
    dictext::ReadToken(in, token, kMaxHeaderToken);
    if (token == "QDICT") {
        std::int32_t version = 0;
        std::string name;
        if (!dictext::ReadInt(in, version)) return -2;
        m_nVersion = version;
        if (!dictext::ReadToken(in, name, kMaxHeaderToken) || name.size() < 6) return -2;
        CString language = "LANG_" + name.substr(0, 2);
        m_Language = CVamloEngine::StringToLanguageType(language);
        if (m_Language == CVamloEngine::LANG_UNKNOWN) return -2;
        PhonemeSetType type = CPhonemeSet::StringToPhonemeSetType(name.c_str());
        if (type == CPhonemeSet::PS_NONE) return -2;
        m_pPhonemeSet = CPhonemeSet::GetPhonemeSet(type);
        if (!dictext::ReadUnsigned(in, count)) count = 0;
    } else {
        // The number of record lines; 0 when the token is no number.
        std::string digits;
        for (char c : token) {
            if (c < '0' || c > '9' || digits.size() >= 10) break;
            digits += c;
        }
        if (!dictext::ParseUnsigned(digits, count)) count = 0;
        m_nVersion = 0;
    }
    if (count == 0) return -4;
    std::string rest;
    if (!dictext::ReadRestOfLine(in, rest, kMaxHeaderToken)) return -5;
    try {
        m_Words.reserve(std::min(count, kReserveLimit));
    } catch (const std::bad_alloc&) {
        return -3;
    }
    int result = m_nVersion != 0 ? LoadWords_v1(in, count) : LoadWords_v0(in, count);
    if (result != 0) {
        m_Words.clear();
        m_Words.shrink_to_fit();
        return result;
    }
    return 0;
}

int CDictionary::LoadWords_v1(std::istream& in, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        CWord word;
        if (word.LoadFromFile_v1(in) < 0) return -5;
        const char* previous = m_Words.empty() ? "" : static_cast<const char*>(m_Words.back().Name());
        if (dictext::CompareNames(word.Name(), previous) <= 0) return -5;
        m_Words.push_back(std::move(word));
    }
    return 0;
}

int CDictionary::LoadWords_v0(std::istream& in, unsigned count) {
    const CPhonemeSet& set = *GetPhonemeSet();
    CString previous;
    while (m_Words.size() < count) {
        CWord record;
        if (record.LoadFromFile_v0(in, set) < 0) return -5;
        CString name = record.GetWord();
        if (name.Compare(previous) < 0) return -5;
        previous = name;
        if (name.IsEmpty() || name[name.GetLength() - 1] != ')') {
            m_Words.push_back(std::move(record));
            continue;
        }
        int open = name.ReverseFind('(');
        CString base = open < 0 ? CString() : name.Left(open);
        auto match =
            std::find_if(m_Words.rbegin(), m_Words.rend(), [&](const CWord& w) { return w.Name() == base; });
        if (match == m_Words.rend()) {
            CString message;
            message.Format("Cannot find 1st pronunciation record for word %s.", name.GetString());
            CVamloEngine::ShowEngineErrorBox(message, "Dictionary\\Dictionary", 753);
            return -5;
        }
        if (match->GetNumPronunciations() < CWord::kMaxPronunciations)
            match->AddWordInfo(record.GetWordInfo(0));
        --count;
    }
    return 0;
}

void CDictionary::SortWords() { std::sort(m_Words.begin(), m_Words.end(), NameLess); }

const CWord* CDictionary::FindWord(const char* name) const {
    auto it = std::lower_bound(m_Words.begin(), m_Words.end(), name, [](const CWord& w, const char* key) {
        return dictext::CompareNames(w.Name(), key) < 0;
    });
    if (it == m_Words.end() || dictext::CompareNames(it->Name(), name) != 0) return nullptr;
    return &*it;
}

int CDictionary::InsertWords(const CWord* words, unsigned n) {
    std::vector<CWord> merged = m_Words;
    for (unsigned i = 0; i < n && words != nullptr; ++i) {
        const CWord& given = words[i];
        CString trimmed = given.GetWord();
        trimmed.TrimLeft();
        int leading = 0, trailingStart = 0;
        CString stripped = RemoveLeadingTrailingPunctsFromWord(trimmed, leading, trailingStart);
        if (stripped.IsEmpty()) continue;
        // The name the word would be stored under matches too, so a word that
        // is there in other letter case is not added a second time.
        CString stored = stripped;
        stored.MakeUpper();
        bool matched = false;
        for (CWord& existing : merged) {
            const CShortString& name = existing.Name();
            if (name != stripped && name != trimmed && name != stored) continue;
            matched = true;
            for (unsigned k = 0; k < given.GetNumPronunciations(); ++k) {
                const CWordInfo& pron = given.GetWordInfo(k);
                bool known = false;
                for (unsigned j = 0; j < existing.GetNumPronunciations() && !known; ++j)
                    known = existing.GetWordInfo(j) == pron;
                if (!known && IsStorable(pron) && existing.GetNumPronunciations() < CWord::kMaxPronunciations)
                    existing.AddWordInfo(pron);
            }
        }
        if (matched) continue;
        CWord added;
        added.SetName(stored);
        for (unsigned k = 0; k < given.GetNumPronunciations(); ++k) {
            const CWordInfo& pron = given.GetWordInfo(k);
            if (IsStorable(pron) && added.GetNumPronunciations() < CWord::kMaxPronunciations)
                added.AddWordInfo(pron);
        }
        // A word without a pronunciation could not be read back from the file.
        if (added.GetNumPronunciations() > 0) merged.push_back(std::move(added));
    }
    m_Words = std::move(merged);
    SortWords();
    return static_cast<int>(m_Words.size());
}

int CDictionary::InsertWords(const char* path, const CWord* words, unsigned n, int versionIncrement) {
    if (path == nullptr) return -1;
    CDictionaryFileLockExclusive lock;
    if (!lock.Lock(path)) return -1;
    CDictionary dictionary;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return -1;
        in.imbue(std::locale::classic());
        if (dictionary.LoadFromStream(in) < 0) return -2;
    }
    if (dictionary.InsertWords(words, n) < 0) return -4;
    dictionary.m_nVersion += versionIncrement;
    int written = ReplaceFile(path, [&](std::ostream& out) {
        return dictionary.m_nVersion == 0 ? dictionary.WriteWords_v0(out) : dictionary.WriteWords_v1(out);
    });
    if (written == -1) return -1;
    if (written != 0) return -5;
    return 0;
}

int CDictionary::ExportWords(const char* path, int versionIncrement) const {
    if (CShortString::IsEmptyStringPointer(path)) return -100;
    CDictionary target;
    if (target.LoadFromFile(path) < 0) return -100;
    if (target.GetPhonemeSet()->GetPhonemeSetType() != GetPhonemeSet()->GetPhonemeSetType()) return -101;
    return InsertWords(path, m_Words.data(), GetNumWords(), versionIncrement);
}

int CDictionary::WriteToFile(const char* path, int format) const {
    if (m_pPhonemeSet == nullptr) return -1;
    if (path == nullptr) return -2;
    int result = ReplaceFile(path, [&](std::ostream& out) { return WriteToStream(out, format); });
    if (result == -1) return -2;
    return result == 0 ? 0 : -3;
}

int CDictionary::WriteToStream(std::ostream& out, int format) const {
    return format == 0 ? WriteWords_v0(out) : WriteWords_v1(out);
}

int CDictionary::WriteWords_v0(std::ostream& out) const {
    // The header counts record lines, as the reader expects.
    unsigned lines = 0;
    for (const CWord& w : m_Words) lines += std::max(1u, w.GetNumPronunciations());
    out << lines << '\n';
    for (const CWord& w : m_Words) w.WriteToFile_v0(out, GetPhonemeSet());
    return 0;
}

int CDictionary::WriteWords_v1(std::ostream& out) const {
    out << "QDICT " << m_nVersion << ' '
        << CPhonemeSet::PhonemeSetTypeToString(GetPhonemeSet()->GetPhonemeSetType()).GetString() << ' '
        << m_Words.size() << '\n';
    for (const CWord& w : m_Words) w.WriteToFile_v1(out);
    return 0;
}

// ---- CDictionaryFileLockExclusive -----------------------------------------

CDictionaryFileLockExclusive::~CDictionaryFileLockExclusive() {
    if (IsLocked()) Unlock();
}

CString CDictionaryFileLockExclusive::GetLockFileName(CString path) {
    CString name;
    name.Format("%s.lock", path.GetString());
    return name;
}

bool CDictionaryFileLockExclusive::Lock(CString path) {
    if (IsLocked()) Unlock();
    if (path.IsEmpty()) return false;
    const CString lockPath = GetLockFileName(path);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = ::open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The previous holder may have deleted the file we opened; the lock
            // counts only on the file that the path names now.
            struct stat held {
            }, named{};
            if (::fstat(fd, &held) == 0 && ::stat(lockPath, &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino) {
                m_fd = fd;
                m_strLockPath = lockPath;
                return true;
            }
            ::close(fd);
            continue;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool CDictionaryFileLockExclusive::Unlock() {
    if (!IsLocked()) return false;
    ::unlink(m_strLockPath);  // while still held, so a waiter sees the file is gone
    ::close(m_fd);
    m_fd = -1;
    m_strLockPath.Empty();
    return true;
}

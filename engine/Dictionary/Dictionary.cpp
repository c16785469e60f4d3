#include "engine/Dictionary/Dictionary.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <locale>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>

#include "engine/Dictionary/DictionaryText.h"
#include "platform/DoubleByteText.h"
#include "platform/FileReplace.h"

namespace {

// Room reserved up front for the words a header announces when the stream cannot
// tell how many it holds; more grows on demand, so a damaged count cannot make the
// load allocate without bound.
constexpr unsigned kReserveLimit = 1u << 16;

// The fewest bytes a version-1 word takes: a name, a pronunciation count, and one
// pronunciation of a marker, a syllable count, a stress, a start and phonemes,
// seven tokens of at least one byte with white space between them.
constexpr std::streamoff kMinWordBytes_v1 = 13;

// The bytes left in the stream from where it stands, or -1 when it cannot tell
// (a pipe). The stream is left where it stood; failed when it cannot go back.
std::streamoff BytesLeft(std::istream& in) {
    std::streambuf* sb = in.rdbuf();
    if (sb == nullptr || !in.good()) return -1;
    const std::streampos here = sb->pubseekoff(0, std::ios::cur, std::ios::in);
    if (here == std::streampos(-1)) return -1;
    const std::streampos end = sb->pubseekoff(0, std::ios::end, std::ios::in);
    if (sb->pubseekpos(here, std::ios::in) != here) {
        in.setstate(std::ios::badbit);
        return -1;
    }
    return end == std::streampos(-1) || end < here ? -1 : end - here;
}

// Room to reserve for the count words a header announces: the count bounded by
// what the rest of a version-1 stream can hold, or by kReserveLimit.
unsigned WordsToReserve(std::istream& in, int version, unsigned count) {
    const std::streamoff left = version != 0 ? BytesLeft(in) : -1;
    if (left < 0) return std::min(count, kReserveLimit);
    const std::streamoff most = left / kMinWordBytes_v1 + 1;
    return most < static_cast<std::streamoff>(count) ? static_cast<unsigned>(most) : count;
}

bool NameLess(const CWord& a, const CWord& b) { return dictext::CompareNames(a.Name(), b.Name()) < 0; }

// Orders words and names alike, for searching the sorted words by name.
struct ByName {
    bool operator()(const CWord& w, const char* name) const {
        return dictext::CompareNames(w.Name(), name) < 0;
    }
    bool operator()(const char* name, const CWord& w) const {
        return dictext::CompareNames(name, w.Name()) < 0;
    }
};

// The names a word given to InsertWords goes by: as given with white space
// trimmed on the left; without its leading and trailing punctuation; and
// that upper-cased, the name it is stored under when it is new.
struct GivenNames {
    CString trimmed, stripped, stored;
};

// False when nothing is left of the name once its punctuation is stripped.
bool NamesOf(const CWord& given, GivenNames& names) {
    names.trimmed = given.GetWord();
    names.trimmed.TrimLeft();
    int leading = 0, trailingStart = 0;
    names.stripped = CDictionary::RemoveLeadingTrailingPunctsFromWord(names.trimmed, leading, trailingStart);
    names.stored = platform::UpperCasedSingleByteLetters(names.stripped.str()).c_str();
    return !names.stripped.IsEmpty();
}

// Adds the pronunciations of given that word lacks and the files can hold.
void AddNewPronunciations(CWord& word, const CWord& given) {
    for (unsigned k = 0; k < given.GetNumPronunciations(); ++k) {
        const CWordInfo& pron = given.GetWordInfo(k);
        if (!pron.IsWritable_v1() || word.GetNumPronunciations() >= CWord::kMaxPronunciations) continue;
        bool known = false;
        for (unsigned j = 0; j < word.GetNumPronunciations() && !known; ++j)
            known = word.GetWordInfo(j) == pron;
        if (!known) word.AddWordInfo(pron);
    }
}

// The bytes of a dictionary as written by write, in the classic locale.
int Render(const std::function<int(std::ostream&)>& write, std::string& bytes) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    if (write(out) != 0) return -1;
    bytes = std::move(out).str();
    return 0;
}

// Replaces the file at path by bytes: 0, or the caller's code for a file that
// cannot be created and for a write that failed.
int Replace(const std::string& path, const std::string& bytes, int cannotCreate, int writeFailed) {
    switch (platform::ReplaceFileContents(path, bytes)) {
        case platform::ReplaceResult::Done:
            return 0;
        case platform::ReplaceResult::CannotCreate:
            return cannotCreate;
        case platform::ReplaceResult::WriteFailed:
            break;
    }
    return writeFailed;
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
        m_Words.reserve(WordsToReserve(in, m_nVersion, count));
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
        // The files hold at most kMaxPronunciations of a word; the rest of a
        // longer word would be lost without a word, so the file is refused.
        if (match->GetNumPronunciations() >= CWord::kMaxPronunciations) return -5;
        match->AddWordInfo(record.GetWordInfo(0));
        --count;
    }
    return 0;
}

const CWord* CDictionary::FindWord(const char* name) const {
    auto it = std::lower_bound(m_Words.begin(), m_Words.end(), name, ByName());
    if (it == m_Words.end() || dictext::CompareNames(it->Name(), name) != 0) return nullptr;
    return &*it;
}

int CDictionary::InsertWords(const CWord* words, unsigned n) {
    if (words == nullptr) n = 0;
    std::vector<GivenNames> names(n);
    std::vector<bool> used(n);
    for (unsigned i = 0; i < n; ++i) {
        used[i] = NamesOf(words[i], names[i]);
        // A name the files cannot hold would make the dictionary unreadable.
        if (used[i] && !CWord::IsHoldableName(names[i].stored)) return -1;
    }
    // The stored words stay sorted; new words gather apart (by name for the
    // given words that follow) and are merged in at the end.
    std::vector<CWord> added;
    std::unordered_map<std::string, size_t> addedByName;
    std::vector<CWord*> targets;
    for (unsigned i = 0; i < n; ++i) {
        if (!used[i]) continue;
        const GivenNames& given = names[i];
        // Every word named by one of the given word's names takes its
        // pronunciations (the stored name too, so a word that is there in
        // another letter case is not added a second time).
        targets.clear();
        const CString* candidates[] = {&given.stripped, &given.trimmed, &given.stored};
        for (size_t c = 0; c < std::size(candidates); ++c) {
            const CString& name = *candidates[c];
            if (std::find_if(candidates, candidates + c, [&](const CString* p) { return *p == name; }) !=
                candidates + c)
                continue;  // the same name again
            auto range = std::equal_range(m_Words.begin(), m_Words.end(), name.GetString(), ByName());
            for (auto it = range.first; it != range.second; ++it) targets.push_back(&*it);
            auto found = addedByName.find(name.str());
            if (found != addedByName.end()) targets.push_back(&added[found->second]);
        }
        for (CWord* target : targets) AddNewPronunciations(*target, words[i]);
        if (!targets.empty()) continue;
        CWord word;
        word.SetName(given.stored);
        AddNewPronunciations(word, words[i]);
        // A word without a pronunciation could not be read back from the file.
        if (word.GetNumPronunciations() == 0) continue;
        addedByName.emplace(given.stored.str(), added.size());
        added.push_back(std::move(word));
    }
    std::sort(added.begin(), added.end(), NameLess);
    std::vector<CWord> merged;
    merged.reserve(m_Words.size() + added.size());
    std::merge(std::make_move_iterator(m_Words.begin()), std::make_move_iterator(m_Words.end()),
               std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()),
               std::back_inserter(merged), NameLess);
    m_Words = std::move(merged);
    return static_cast<int>(m_Words.size());
}

int CDictionary::InsertWords(const char* path, const CWord* words, unsigned n, int versionIncrement) {
    if (path == nullptr) return -1;
    // Names the file cannot hold are refused before the file is touched.
    GivenNames names;
    for (unsigned i = 0; words != nullptr && i < n; ++i)
        if (NamesOf(words[i], names) && !CWord::IsHoldableName(names.stored)) return -4;
    // The lock, the read and the write all go to the file a link leads to.
    std::string file;
    if (!platform::ResolveFileLinks(path, file)) return -1;
    CDictionaryFileLockExclusive lock;
    if (!lock.Lock(file.c_str())) return -1;
    CDictionary dictionary;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) return -1;
        in.imbue(std::locale::classic());
        if (dictionary.LoadFromStream(in) < 0) return -2;
    }
    if (dictionary.InsertWords(words, n) < 0) return -4;
    dictionary.m_nVersion += versionIncrement;
    const int format = MapVersionToFormat(dictionary.m_nVersion);
    std::string bytes;
    if (Render([&](std::ostream& out) { return dictionary.WriteToStream(out, format); }, bytes) != 0)
        return -5;
    return Replace(file, bytes, -1, -5);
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
    std::string bytes;
    if (Render([&](std::ostream& out) { return WriteToStream(out, format); }, bytes) != 0) return -3;
    return Replace(path, bytes, -2, -3);
}

int CDictionary::WriteToStream(std::ostream& out, int format) const {
    return format == 0 ? WriteWords_v0(out) : WriteWords_v1(out);
}

int CDictionary::WriteWords_v0(std::ostream& out) const {
    // Every pronunciation is a record line; the reader wants the lines in byte
    // order of their names (so "A'S" comes before "A(2)") and counts them.
    struct Record {
        std::string name;
        const CWordInfo* pron;
    };
    const CPhonemeSet& set = *GetPhonemeSet();
    std::vector<Record> records;
    for (const CWord& w : m_Words) {
        if (!w.IsWritable_v0(set)) return -1;
        for (unsigned k = 0; k < w.GetNumPronunciations(); ++k)
            records.push_back({w.GetRecordName_v0(k), &w.GetWordInfo(k)});
    }
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return dictext::CompareNames(a.name.c_str(), b.name.c_str()) < 0;
    });
    // A dictionary of a set names it, so the reader does not take the default set.
    if (m_pPhonemeSet != nullptr)
        out << "QDICT 0 "
            << CPhonemeSet::PhonemeSetTypeToString(m_pPhonemeSet->GetPhonemeSetType()).GetString() << ' ';
    out << records.size() << '\n';
    for (const Record& r : records) out << r.name << '\t' << r.pron->GetPhonemeText_v0(set) << '\n';
    return 0;
}

int CDictionary::WriteWords_v1(std::ostream& out) const {
    for (const CWord& w : m_Words)
        if (!w.IsWritable_v1()) return -1;
    // Version 0 in the header means the other form: a version-0 dictionary
    // written in this form becomes version 1.
    out << "QDICT " << (m_nVersion != 0 ? m_nVersion : 1) << ' '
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

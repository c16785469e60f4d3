// Turns arbitrary bytes into a Mandarin (Big5 or GB) or Japanese (Shift-JIS)
// sentence and looks it up in a small dictionary of that language.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "engine/Dictionary/Dictionary.h"

namespace {

// Writes a small dictionary to a temporary file and loads it.
CDictionary* MakeDictionary(const char* set, const std::string& records, unsigned count) {
    char path[] = "/tmp/fuzz-dict-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0) return nullptr;
    // The header states how many records follow; the Big5 table gives "QDICT 1 TW_QCP 13".
    std::string text = "QDICT 1 " + std::string(set) + " " + std::to_string(count) + "\n" + records;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    auto* dictionary = new CDictionary;
    // A failed write or load ends as a null pointer, which the entry point traps on.
    if (!ok || dictionary->LoadFromFile(path) != 0) {
        delete dictionary;
        dictionary = nullptr;
    }
    std::remove(path);
    return dictionary;
}

std::string Records(const char* const* names, unsigned count) {
    std::string text;
    // Every word gets the same pronunciation, so the entries differ only in their names.
    for (unsigned i = 0; i < count; ++i) text += std::string(names[i]) + "\t1 ? 1 1 0 a\n";
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Names in ascending byte order.
    static const char* const kBig5[] = {"0",        "1",        "2",        "5",        "A",
                                        "B",        "\xA4\x51", "\xA4\x5D", "\xA4\xA4", "\xA4\xB8",
                                        "\xA5\x7C", "\xA6\xCA", "\xC2\x49"};
    static const char* const kGB[] = {"0", "1", "2", "5", "A", "\xCA\xAE", "\xD6\xD0"};
    // A name that is the start of another sorts before it, so "\x93\xFA" precedes
    // "\x93\xFA\x96\x7B".
    static const char* const kShiftJIS[] = {
        "0",       "1", "2", "5", "A", "\x8E\x7C", "\x8F\x5C", "\x93\x5D", "\x93\xFA", "\x93\xFA\x96\x7B",
        "\x96\x7B"};
    // Built on the first call and kept for the whole process, so later inputs cost only a lookup.
    static CDictionary* const dictionaries[] = {
        MakeDictionary("TW_QCP", Records(kBig5, std::size(kBig5)), std::size(kBig5)),
        MakeDictionary("CN_QCP", Records(kGB, std::size(kGB)), std::size(kGB)),
        MakeDictionary("JP_QJP", Records(kShiftJIS, std::size(kShiftJIS)), std::size(kShiftJIS)),
    };
    if (size == 0) return 0;
    // The first byte picks the language and the rest is the sentence: a byte of 4 leaves remainder
    // 1, the GB dictionary.
    CDictionary* dictionary = dictionaries[data[0] % 3];
    if (dictionary == nullptr) __builtin_trap();
    std::string sentence(reinterpret_cast<const char*>(data + 1), size - 1);
    CWordsLookedup list;
    list.Init(60);
    CString texts[4];
    // c_str() ends at the first zero byte, so anything after one in the input is not looked up.
    unsigned count = dictionary->LookupSentence(sentence.c_str(), list, texts, 4);
    // A word takes at least one byte, so there can be no more words than bytes.
    if (count > sentence.size()) __builtin_trap();
    (void)dictionary->PhonemesToString(list, nullptr, "+", "?", " ", ".", "\n");
    return 0;
}

// Dictionary files are outside input: any bytes must load or fail with a code.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/Dictionary/Dictionary.h"
#include "platform/MessageBox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        platform::SetMessageBoxHandler([](const CString&, const CString&, UINT) { return IDOK; });
        return "/tmp/fuzz_dictionary_" + std::to_string(::getpid()) + ".dic";
    }();
    static const std::string other = path + ".written";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    CDictionary dictionary;
    int result = dictionary.LoadFromFile(path.c_str());
    if (result == 0) {
        // What loaded is in order and searchable.
        CWordsLookedup list;
        list.Init(60);
        dictionary.LookupSentence(dictionary.GetWord(0).GetWord(), list, nullptr, 0);
        dictionary.PhonemesToString(list, nullptr, "+", "?", " ", ".", "\n");
        // What the engine writes, in the file's own form or the other one,
        // loads again with the same words (or is refused unwritten).
        auto loadsAgain = [&](const std::string& written) {
            CDictionary back;
            if (back.LoadFromFile(written.c_str()) != 0 || back.GetNumWords() != dictionary.GetNumWords())
                __builtin_trap();
        };
        const int otherFormat = 1 - CDictionary::MapVersionToFormat(dictionary.GetVersion());
        if (dictionary.WriteToFile(other.c_str(), otherFormat) == 0) loadsAgain(other);
        if (CDictionary::InsertWords(path.c_str(), nullptr, 0, 0) == 0) loadsAgain(path);
    }
    std::remove(path.c_str());
    std::remove(other.c_str());
    return 0;
}

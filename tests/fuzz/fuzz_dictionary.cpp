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
    }
    std::remove(path.c_str());
    return 0;
}

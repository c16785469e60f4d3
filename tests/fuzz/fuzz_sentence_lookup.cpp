// Sentences come from lesson pages: any bytes must look up without harm.
#include <cstdint>
#include <sstream>
#include <string>

#include "engine/Dictionary/Dictionary.h"
#include "engine/Dictionary/NumberReadings.h"

namespace {

const CDictionary& Fixture() {
    static CDictionary* dictionary = [] {
        auto* d = new CDictionary;
        const char* path = "/tmp/fuzz_sentence_lookup.dic";
        std::string text = "QDICT 1 EN_QEP 12\n";
        for (const char* w : {"A", "AND", "DOLLARS", "FIVE", "HELLO", "HUNDRED", "ONE", "PERCENT", "POINT",
                              "THOUSAND", "TWENTY", "ZERO"})
            text += std::string(w) + "\t1 ? 1 1 0 A\n";
        if (FILE* f = std::fopen(path, "wb")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        d->LoadFromFile(path);
        std::remove(path);
        return d;
    }();
    return *dictionary;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string sentence(reinterpret_cast<const char*>(data), size);
    const char* text = sentence.c_str();  // stops at the first zero byte, as the callers' texts do
    CWordsLookedup list;
    list.Init(2);
    CString words[8];
    Fixture().LookupSentence(text, list, words, 8);
    Fixture().PhonemesToString(list, nullptr, "+", "?", " ", ".", "\n");
    CheckEscapedString(text);
    RemoveEscapedString(text);
    CEscapedString escape{CString(text)};
    std::ostringstream listing;
    list.WriteToFile(listing, *Fixture().GetPhonemeSet());
    CStringArray readings;
    GetAlternativePronunciationsForNumberAndOrdinal(text, readings, true);
    CWordInfo info;
    info.SetValues_v0_with_syllable_delimiters(text, *Fixture().GetPhonemeSet());
    info.SetValues_v0(text, *Fixture().GetPhonemeSet());
    return 0;
}

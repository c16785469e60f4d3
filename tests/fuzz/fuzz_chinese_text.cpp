// Feeds arbitrary bytes to the Chinese text conversions and to the phoneme-string
// conversions: none may crash, Pinyin display never grows the text, and the operation
// records of a phoneme conversion account for every source and target character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/PhonemeSet/ChineseText.h"
#include "engine/PhonemeSet/PhonemeSetConversion.h"
#include "platform/CodePage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);

    ConvertBig5ToGB(text);
    ConvertGBToBig5(text);
    if (size < 64) {
        ConvertBig5ToGBByToken(text);
        ConvertGBToBig5ByToken(text);
    }
    for (bool capitalize : {false, true})
        if (static_cast<size_t>(ConvertPinyinToShow(text, capitalize).GetLength()) > size) std::abort();
    platform::Utf8ToCodePage(platform::CP_BIG5, platform::CodePageToUtf8(platform::CP_SHIFT_JIS, text).str());

    std::string phonemes = text.substr(0, 99);
    std::vector<CPhonemeSetConversionOp> ops(phonemes.size() + 1);
    for (int from = 0; from <= 11; ++from) {
        for (int to = 0; to <= 11; ++to) {
            PhonemeSetConvertFunc func =
                GetPhonemeSetConvertFunc(static_cast<PhonemeSetType>(from), static_cast<PhonemeSetType>(to));
            if (!func) continue;
            CString target;
            int n = func(phonemes, target, ops.data());
            if (n < 0) continue;
            if (static_cast<size_t>(n) > ops.size()) std::abort();
            size_t consumed = 0, produced = 0;
            for (int i = 0; i < n; ++i) {
                consumed += ops[i].GetNumPhonemesConsumed();
                produced += ops[i].GetNumPhonemesProduced();
            }
            if (consumed != phonemes.size() || produced != static_cast<size_t>(target.GetLength()))
                std::abort();
        }
    }
    return 0;
}

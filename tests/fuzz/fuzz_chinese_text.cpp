// Feeds arbitrary bytes to the Chinese text conversions and to the phoneme-string
// conversions. The first byte chooses one conversion, so that each input does one job;
// the rest is the text:
//   0  Big5 to GB            3  Pinyin display form, with and without capitalisation
//   1  GB to Big5            4  Shift-JIS to UTF-8 to Big5
//   2  both token-by-token conversions (texts under 64 bytes)
//   5  a phoneme-string conversion: the next two bytes are the source and target
//      phoneme-set types (each taken modulo 12), the rest (at most 99 bytes) the phonemes.
// None may crash, Pinyin display never grows the text, and the operation records of a
// phoneme conversion account for every source and target character. The seeds
// (tests/fuzz/seeds/fuzz_chinese_text) give each conversion a sentence that reaches its
// corrections and tables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/PhonemeSet/ChineseText.h"
#include "engine/PhonemeSet/PhonemeSetConversion.h"
#include "platform/CodePage.h"

namespace {

void ConvertPhonemes(const std::string& input) {
    if (input.size() < 2) return;
    const auto from = static_cast<PhonemeSetType>(static_cast<unsigned char>(input[0]) % 12);
    const auto to = static_cast<PhonemeSetType>(static_cast<unsigned char>(input[1]) % 12);
    PhonemeSetConvertFunc func = GetPhonemeSetConvertFunc(from, to);
    if (!func) return;
    const std::string phonemes = input.substr(2, 99);
    std::vector<CPhonemeSetConversionOp> ops(phonemes.size() + 1);
    CString target;
    const int n = func(phonemes, target, ops.data());
    if (n < 0) return;
    if (static_cast<size_t>(n) > ops.size()) std::abort();
    size_t consumed = 0, produced = 0;
    for (int i = 0; i < n; ++i) {
        consumed += ops[i].GetNumPhonemesConsumed();
        produced += ops[i].GetNumPhonemesProduced();
    }
    if (consumed != phonemes.size() || produced != static_cast<size_t>(target.GetLength())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 6) {
        case 0:
            ConvertBig5ToGB(text);
            break;
        case 1:
            ConvertGBToBig5(text);
            break;
        case 2:
            if (text.size() < 64) {
                ConvertBig5ToGBByToken(text);
                ConvertGBToBig5ByToken(text);
            }
            break;
        case 3:
            for (bool capitalize : {false, true})
                if (static_cast<size_t>(ConvertPinyinToShow(text, capitalize).GetLength()) > text.size())
                    std::abort();
            break;
        case 4:
            platform::Utf8ToCodePage(platform::CP_BIG5,
                                     platform::CodePageToUtf8(platform::CP_SHIFT_JIS, text).str());
            break;
        default:
            ConvertPhonemes(text);
            break;
    }
    return 0;
}

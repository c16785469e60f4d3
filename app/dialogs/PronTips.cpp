/*
 * Builds the address of a sound's tips page from the server, phoneme set, language code and page
 * name, and supplies the rectangles for its symbol.
 */
#include "app/dialogs/PronTips.h"

#include <string>

namespace prontips {

CString TipsAddress(const CString& server, const CString& langCode, int displayValue, char phoneme, char tone,
                    const char* kana) {
    const char* set = nullptr;
    switch (displayValue) {
        case kBPMF: set = "BPMF"; break;
        case kPinyin: set = "PINYIN"; break;
        case kDJ: set = "DJ"; break;
        case kKK: set = "KK"; break;
        case kRomaji: set = "QJP"; break;
        default: return CString();
    }
    // The character's value as a signed 8-bit number: characters from 128 up are negative.
    std::string name = std::to_string(static_cast<int>(static_cast<signed char>(phoneme)));
    // The tone is a digit character, so phoneme 65 with tone '3' becomes 65-3.
    if ((displayValue == kBPMF || displayValue == kPinyin) && tone != kNoTone)
        name += "-" + std::to_string(static_cast<int>(tone) - '0');
    // Kana takes the place of the phoneme number for romaji only; with other display values it is
    // ignored.
    if (displayValue == kRomaji && kana) name = kana;
    std::string address = "http://";
    address += server.GetString();
    address += "/KeloAPSettings/PronunciationTips/";
    address += set;
    address += "/";
    address += langCode.GetString();
    address += "/" + name + ".htm";
    return CString(address.c_str());
}

RECT FirstSymbolRect() { return RECT{28, 50, 52, 74}; }

// Every case is a box 32 wide and 24 high; the language only moves it.
RECT SecondSymbolRect(int language) {
    switch (language) {
        case 3:
        case 6:
        case 7:
            return RECT{138, 113, 170, 137};
        case 4:
            return RECT{70, 81, 102, 105};
        case 5:
            return RECT{70, 76, 102, 100};
        default:
            return RECT{98, 81, 130, 105};
    }
}

}  // namespace prontips

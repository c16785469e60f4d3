// kelo-install-settings HOME_FOLDER SERVER_TEMPLATE [HELP_ADDRESS]: writes what
// an installer leaves for the program, in the settings store of $KELO_SETTINGS_DIR:
//   - the machine values "HomeDirectory" (HOME_FOLDER as an absolute path
//     with a trailing '/') and "SkinPath" ("standard", the default skins);
//   - HOME_FOLDER/kelo.ini: [PRG_SECTION] "KeloReserved", the server template
//     scrambled in the installer's form, and "KeloReserved2", its checksum as a
//     signed decimal;
//   - the user value "VVhVer" emptied, so that the program takes the template
//     from kelo.ini again instead of a previous run's server;
//   - with HELP_ADDRESS (an http or https address), the machine value
//     "HelpAddress": the page that Help and the sound check name.
// SERVER_TEMPLATE is the home page's URL with "%s" for the language code, for
// example "http://127.0.0.1:8642/Default_%s.htm?". Exit code 0, 1 when
// something could not be written, 2 for a wrong call.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/shell/ZorvanApp.h"
#include "app/shell/ZorvanSetting.h"
#include "controls/VCComm.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

int main(int argc, char** argv) {
    const bool web =
        argc == 4 && (std::strncmp(argv[3], "http://", 7) == 0 || std::strncmp(argv[3], "https://", 8) == 0);
    if ((argc != 3 && !web) || !platform::IsFolder(argv[1]) || std::strlen(argv[2]) == 0 ||
        std::strlen(argv[2]) > 259) {
        std::fprintf(stderr,
                     "usage: kelo-install-settings HOME_FOLDER SERVER_TEMPLATE (at most 259 bytes) "
                     "[HELP_ADDRESS (http:// or https://)]\n");
        return 2;
    }
    const CString home = platform::WithTrailingSlash(std::filesystem::canonical(argv[1]).c_str());
    const std::string ini = std::string(home.GetString()) + "kelo.ini";
    char scrambled[520] = {};
    CVCComm utility;
    if (utility.MagicString2(2, argv[2], scrambled, CZorvanSetting::kInstallerShift, 0) != 1) {
        std::fprintf(stderr, "kelo-install-settings: the template cannot be scrambled\n");
        return 2;
    }
    const INT checksum = static_cast<INT>(CVCComm::MagicChecksum(argv[2]));
    const bool written =
        platform::SetSettingString(HKEY_LOCAL_MACHINE, kKeloRegistryKey, "HomeDirectory", home.GetString()) &&
        platform::SetSettingString(HKEY_LOCAL_MACHINE, kKeloRegistryKey, "SkinPath", "standard") &&
        WritePrivateProfileString("PRG_SECTION", "KeloReserved", scrambled, ini.c_str()) &&
        WritePrivateProfileString("PRG_SECTION", "KeloReserved2", std::to_string(checksum).c_str(),
                                  ini.c_str()) &&
        platform::SetSettingString(HKEY_CURRENT_USER, kKeloRegistryKey, "VVhVer", "") &&
        (!web || platform::SetSettingString(HKEY_LOCAL_MACHINE, kKeloRegistryKey, "HelpAddress", argv[3]));
    if (!written) {
        std::fprintf(stderr, "kelo-install-settings: could not write the settings or %s\n", ini.c_str());
        return 1;
    }
    return 0;
}

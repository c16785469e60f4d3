// Opens a resource bundle made of arbitrary bytes: either the whole archive, or
// an archive whose string table, menus or version block is the bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gui/ResourceBundle.h"
#include "tests/support/ZipBuilder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string archive;
    switch (data[0] % 4) {
        case 0: archive = bytes; break;
        case 1: archive = testsupport::ZipArchive({{"strings.txt", bytes}}); break;
        case 2: archive = testsupport::ZipArchive({{"strings.txt", "5000\ten-US\n"}, {"menus.xml", bytes}}); break;
        default: archive = testsupport::ZipArchive({{"strings.txt", ""}, {"version.xml", bytes}}); break;
    }
    auto bundle = platform::ResourceBundle::FromBytes(archive);
    if (!bundle) return 0;
    CString text;
    for (UINT id : {0u, 1u, 100u, 5000u, 65535u}) bundle->LoadString(id, text);
    platform::Menu menu;
    for (UINT id : {0u, 137u, 138u}) bundle->LoadMenu(id, menu);
    bundle->VersionValue("fileVersion", text);
    return 0;
}

/*
 * Answers questions about the machine, mostly by asking the platform layer and fitting the answers
 * to the callers' plain buffers. The screen size is read once by the constructor, while settings,
 * paths and network interfaces are read anew on each call. String loading depends on the module
 * and buffer that LoadStringInit stores; until both are set, VCLoadString yields the placeholder
 * text.
 */
#include "controls/VCComm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "controls/LibraryLog.h"
#include "controls/TextBuffers.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/System.h"
#include "platform/gui/Screen.h"

namespace {

const char kMakerKey[] = "SOFTWARE\\Vamlo\\";
const char kMissingText[] = "????";
constexpr size_t kAdapterAddressBytes = 6;

CString KeyOf(const char* subKey) {
    return subKey ? CString(kMakerKey) + subKey : CString(kKeloRegistryKey) + "\\";
}

}  // namespace

UINT KeloScreenClass(INT width, INT height) {
    // The order matters: 1280 x 720 fails the first test and gets 3, 1024 x 599 falls through to
    // 99, and 800 x 600 reaches 1.
    if (width >= 1024 && height >= 768) return 0;
    if (width >= 1024 && height >= 600) return 3;
    if (width < 800 || height < 600) return 99;
    return 1;
}

CString AdapterAddressText(std::vector<platform::NetworkInterface> interfaces) {
    // With distinct indexes the choice does not depend on the order in which the interfaces were
    // listed.
    std::stable_sort(interfaces.begin(), interfaces.end(),
                     [](const auto& a, const auto& b) { return a.index < b.index; });
    auto isAdapter = [](const platform::NetworkInterface& item) {
        return !item.loopback && item.address.size() == kAdapterAddressBytes &&
               std::any_of(item.address.begin(), item.address.end(), [](BYTE b) { return b != 0; });
    };
    auto chosen = std::find_if(interfaces.begin(), interfaces.end(), isAdapter);
    std::vector<BYTE> address;
    if (chosen != interfaces.end()) {
        address = chosen->address;
    } else {
        // Drawn afresh on each call, so without a usable adapter two calls normally give different
        // addresses.
        std::random_device random;
        for (size_t i = 0; i < kAdapterAddressBytes; ++i) address.push_back(static_cast<BYTE>(random()));
        address[0] |= 0x01;  // the multicast bit: no adapter has this address
    }
    CString text;
    text.Format("%2.2X-%2.2X-%2.2X-%2.2X-%2.2X-%2.2X", address[0], address[1], address[2], address[3], address[4],
                address[5]);
    return text;
}

CVCComm::CVCComm() {
    platform::ScreenSize screen = platform::PrimaryScreenSize();
    m_nScreenWidth = screen.width;
    m_nScreenHeight = screen.height;
}

UINT CVCComm::GetKeloScreenResolution() const { return KeloScreenClass(m_nScreenWidth, m_nScreenHeight); }

INT CVCComm::GetAppPath(char* out) {
    // SplitFileName leaves its outputs untouched when it finds no separator, so out is emptied
    // beforehand.
    if (out) *out = '\0';
    return SplitFileName(platform::ProgramPath(), out, nullptr);
}

INT CVCComm::SplitFileName(const char* path, char* dir, char* name) {
    if (!path) return 0;
    const size_t length = std::strlen(path);
    if (length >= kVCBufferBytes) {
        if (dir) *dir = '\0';
        if (name) *name = '\0';
        return 0;
    }
    size_t split = 0;
    // Starts at 1, so "/run" is refused. In "/opt/app/run" the last separator is at 8: dir gets
    // "/opt/app/", and name gets 12 - 8 = 4 bytes, "run" and its zero.
    for (size_t i = 1; i < length; ++i)
        if (vamlocom::IsPathSeparator(path[i])) split = i;
    if (split == 0) return 0;
    if (dir) {
        std::memcpy(dir, path, split + 1);
        dir[split + 1] = '\0';
    }
    if (name) std::memcpy(name, path + split + 1, length - split);  // with the terminator
    return 1;
}

INT CVCComm::CreateDirectoryA(const char* path) {
    if (!path) return 0;
    CString mapped = platform::MapPath(path);
    // A path that exists already, be it a file or a folder, gives 0 without an attempt to create
    // it.
    return !platform::PathExists(mapped) && platform::CreateFolder(mapped) ? 1 : 0;
}

INT CVCComm::IsDirectory(const char* path, INT create) {
    if (!path) return 0;
    if (platform::IsFolder(platform::MapPath(path))) return 1;
    return create ? CreateDirectoryA(path) : 0;
}

INT CVCComm::IsFileExit(const char* path) { return path && platform::PathExists(platform::MapPath(path)) ? 1 : 0; }

INT CVCComm::GetOSVersion(char* out) {
    CString text;
    if (!platform::OperatingSystemText(text)) return -1;
    vamlocom::ComLog("<OS version> = %s", text.GetString());
    vamlocom::CopyToBuffer(out, kVCBufferBytes, text.str(), platform::CP_UTF_8);
    return 0;
}

DWORD CVCComm::GetRegistryKeyValuebyInt(const char* subKey, const char* valueName) {
    DWORD value = 0;
    platform::GetSettingDword(HKEY_LOCAL_MACHINE, KeyOf(subKey), valueName, value);
    return value;
}

CString CVCComm::GetRegistryKeyValuebyString(const char* subKey, const char* valueName) {
    CString value;
    // A value of 260 bytes or more is dropped whole rather than cut, so a result fits a buffer of
    // kVCBufferBytes with its terminator.
    if (!platform::GetSettingString(HKEY_LOCAL_MACHINE, KeyOf(subKey), valueName, value) ||
        value.GetLength() >= kVCBufferBytes)
        return CString();
    return value;
}

void CVCComm::SetRegistryKeyValue(const char* subKey, const char* valueName, DWORD value) {
    platform::SetSettingDword(HKEY_LOCAL_MACHINE, KeyOf(subKey), valueName, value);
}

void CVCComm::GetMacAddr(char* out) {
    if (!out) return;
    CString text = AdapterAddressText(platform::ListNetworkInterfaces());
    // Six hex pairs and five hyphens make 17 characters, 18 bytes with the terminator.
    std::memcpy(out, text.GetString(), static_cast<size_t>(text.GetLength()) + 1);
}

void CVCComm::LoadStringInit(platform::ResourceModule* module, char* defaultBuffer) {
    if (module) m_pResourceModule = module;
    if (defaultBuffer) m_pDefaultBuffer = defaultBuffer;
}

char* CVCComm::VCLoadString(UINT id, char* buffer, UINT size) {
    // size is capped here, not replaced: a caller that passes no buffer must still give a size,
    // and with 0 nothing is stored.
    if (!buffer && m_pDefaultBuffer) {
        buffer = m_pDefaultBuffer;
        size = std::min<UINT>(size, kVCBufferBytes);
    }
    CString text;
    UINT codePage = platform::CP_WINDOWS_1252;
    if (!m_pResourceModule || !m_pDefaultBuffer) {
        vamlocom::ComLog("<LoadString> Initialization failed.");
        text = kMissingText;
    } else if (m_pResourceModule->LoadString(id, text)) {
        // CopyToBuffer needs the code page of the loaded text to cut it between characters.
        codePage = m_pResourceModule->CodePage();
    } else {
        text = kMissingText;
    }
    // buffer is still null only when there is no default buffer either, so text is the placeholder
    // here.
    if (!buffer) {
        static char missing[sizeof kMissingText];  // refreshed on every use
        std::memcpy(missing, kMissingText, sizeof kMissingText);
        return missing;
    }
    vamlocom::CopyToBuffer(buffer, size, text.str(), codePage);
    return buffer;
}

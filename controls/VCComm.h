// CVCComm: the common controls library's system utilities: the screen size and
// the screen class that picks the skin, the program folder, folder and file
// tests, a text naming the operating system, DWORD and string values under the
// maker's settings key, the network adapter address, string resources, and the
// server-address scrambler.
//
// The object is small and copyable; the screen size is read once, at
// construction, so construct it on the UI thread. No operation throws. Paths
// may be written the Windows way (platform::MapPath maps them); folders come
// back with a trailing '/'. Character buffers that the caller gives are 260
// bytes unless a function says otherwise, and nothing longer is written into
// them: a result that would not fit is refused (0 or "????", empty outputs).
//
// Settings keys, all in the machine scope: with a sub-key name s,
// "SOFTWARE\Vamlo\" + s; without one (null), the product key
// "SOFTWARE\Vamlo\Kelo\CurrentVersion\".
#pragma once

#include <string_view>
#include <vector>

#include "platform/CString.h"
#include "platform/Network.h"
#include "platform/ResourceModule.h"
#include "platform/Types.h"

// Room in the callers' path and text buffers, terminator included.
inline constexpr int kVCBufferBytes = 260;

// The screen class of a screen of this size in pixels: 0 when at least
// 1024 x 768; else 3 when at least 1024 x 600; else 99 (unsupported) when
// narrower than 800 or lower than 600; else 1.
UINT KeloScreenClass(INT width, INT height);

// The adapter address the program reports, as "XX-XX-XX-XX-XX-XX" (upper-case
// hex): the six bytes of the first interface in kernel index order that is not
// a loopback and has a non-zero 6-byte address; without one, six random bytes
// with the multicast bit set (as a node without an adapter numbers itself).
CString AdapterAddressText(std::vector<platform::NetworkInterface> interfaces);

class CVCComm {
public:
    CVCComm();
    virtual ~CVCComm() = default;
    CVCComm(const CVCComm&) = default;
    CVCComm& operator=(const CVCComm&) = default;

    // Screen size in pixels as read at construction (0 x 0 without a display).
    INT GetScreenWidth() const { return m_nScreenWidth; }
    INT GetScreenHeight() const { return m_nScreenHeight; }
    // KeloScreenClass of that size.
    UINT GetKeloScreenResolution() const;
    // Does nothing (the window system places windows).
    void GetCenterWindowInitXY(INT, INT) {}

    // The folder of the running program with its trailing '/', into out;
    // SplitFileName's result (0, out empty, when it does not fit).
    INT GetAppPath(char* out);
    // Splits path at its last separator ('\' or '/'): dir receives everything
    // up to and including it, name the rest (either may be null). 0, outputs
    // untouched, when there is no separator after the first character; 0,
    // outputs emptied, when the path is longer than 259 bytes; else 1.
    INT SplitFileName(const char* path, char* dir, char* name);
    // Creates one folder; 1 when created, 0 otherwise (also when it exists).
    INT CreateDirectoryA(const char* path);
    // 1 when path is an existing folder; otherwise, with create non-zero,
    // CreateDirectoryA's result (one level only), else 0.
    INT IsDirectory(const char* path, INT create);
    // 1 when the path exists, else 0.
    INT IsFileExit(const char* path);
    // The operating-system text (platform::OperatingSystemText) into out when
    // out is not null (at most 260 bytes, cut between characters), logged as
    // "<OS version> = %s". Returns 0 (the code of a platform without a
    // product name), or -1 when the text cannot be read (out untouched).
    INT GetOSVersion(char* out);

    // The DWORD value; 0 when the key or value cannot be read.
    DWORD GetRegistryKeyValuebyInt(const char* subKey, const char* valueName);
    // The string value (at most 259 bytes); empty when it cannot be read or is longer.
    CString GetRegistryKeyValuebyString(const char* subKey, const char* valueName);
    // Creates the key when needed and writes the DWORD value; nothing when that fails.
    void SetRegistryKeyValue(const char* subKey, const char* valueName, DWORD value);

    // AdapterAddressText of the machine's interfaces into out (18 bytes).
    void GetMacAddr(char* out);

    // Keeps the resource module and the default buffer (260 bytes), each only
    // when not null. The module stays the caller's and must outlive the loads.
    void LoadStringInit(platform::ResourceModule* module, char* defaultBuffer);
    // String id of the module into buffer (size bytes, terminator included;
    // the default buffer, at most 260 bytes, when buffer is null), cut between
    // characters; returns the buffer. A missing string gives "????". Before
    // LoadStringInit gave both a module and a default buffer: logs
    // "<LoadString> Initialization failed." and gives "????" (written into the
    // buffer when there is one, else the text itself is returned).
    char* VCLoadString(UINT id, char* buffer, UINT size);

    // The server-address scrambler.
    //   mode 2: in (at most 259 bytes read) scrambled into out as two upper-case
    //     hex digits per byte: byte i becomes (c + (i AND kMagicMask) + shift)
    //     mod 256. out takes up to 519 bytes. Result 1; 0 and out empty when
    //     a byte would scramble to 0 (it could not be read back; with
    //     kMagicMask + shift <= 128 no ASCII text is refused).
    //   mode 3: the text decoded from in (pairs of hex digits; a character
    //     that is not 0-9 or A-F ends its pair; a decoded 0 ends the text; at
    //     most 259 bytes) into out (260 bytes); result 1 when MagicChecksum of
    //     the text equals crc, else 0.
    //   other modes: out emptied, result 1.
    INT MagicString2(UINT mode, const char* in, char* out, BYTE shift, DWORD crc);

    // The position mask of the scrambler.
    static constexpr BYTE kMagicMask = 0x1F;
    // The scrambler's checksum: the reflected CRC-32 (polynomial 0xEDB88320)
    // from start value 0 without final inversion.
    static DWORD MagicChecksum(std::string_view bytes);

private:
    char* m_pDefaultBuffer = nullptr;
    platform::ResourceModule* m_pResourceModule = nullptr;
    INT m_nScreenWidth = 0;
    INT m_nScreenHeight = 0;
};

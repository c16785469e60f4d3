// CZorvanSetting: the program's persistent settings, kept under the settings
// key (kKeloRegistryKey) of the user scope, a few copied from the machine
// scope at every start, and two values from the INI file "kelo.ini" in the
// home folder. From them it builds the home URL of the lesson server.
//
// The stored home URL ("VVhVer", or [PRG_SECTION] "KeloReserved" of the INI
// file in the installer's form) is scrambled (CVCComm::MagicString2); the INI
// value [PRG_SECTION] "KeloReserved2" holds the checksum of the plain URL as a
// signed 32-bit decimal. The plain URL is a template "http://host[:port]/path/
// page" whose page may hold one "%s" for the language code. The home URL is
// built by substitution, never by formatting the stored text: the page's first
// "%s" takes the language code, and the query values are percent-encoded
// outside the unreserved characters.
//
// Order in a run: HKLM_To_HKCU, ReadAllSetting (which decodes the home URL),
// changes, SaveAllSetting. Use from the UI thread.
#pragma once

#include "platform/CString.h"
#include "platform/Types.h"

class CZorvanSetting {
public:
    // Format parameters of the two scrambled forms of the home URL.
    static constexpr BYTE kInstallerShift = 0x11;
    static constexpr BYTE kProgramShift = 0x23;

    CZorvanSetting() = default;
    virtual ~CZorvanSetting() = default;

    // Copies ContentProvider, CtrlVer, HomeDirectory, MediaLocation and
    // SkinPath from the machine key to the user key (empty ones included).
    // 0, or -1 when a key cannot be opened or closed.
    int HKLM_To_HKCU(const CString& registryPath);
    // Reads every setting of the user key (the defaults without one) and
    // decodes the home URL; DecodeWebURL's result.
    int ReadAllSetting(const CString& registryPath);
    // 1, or -1 when the user key cannot be opened or closed.
    int SaveAllSetting(const CString& registryPath);
    void GetDefaultSetting();
    // 1, or -3 when the URL names no host.
    int DecodeWebURL(bool bChange);
    // Puts strServer ("host" or "host:port", serveraddress::Parse) in place
    // of the stored URL's host and port (a stored URL that no longer reads
    // gives way to the built-in template); the home server and server name
    // become the new host with its port. 1; 0 with nothing changed when the
    // server is refused (StoredUrlWithServer).
    int ChangeServer(const CString& strServer);
    // The stored URL as ChangeServer would make it for server (only the
    // server replaced, the rest in its stored case);
    // empty, with the learner's sentence in problem, when the server is no
    // host name or IPv4 address with an optional port, or when the URL would
    // not be stored whole (longer than kMaxStoredUrlBytes).
    CString StoredUrlWithServer(const CString& server, CString* problem) const;
    // The longest home URL that the scrambled store keeps whole.
    static constexpr int kMaxStoredUrlBytes = 259;

    // The home URL: scheme http, host, port, object path, page with its first
    // "%s" replaced by languageCode, then the query keys ContentProvider,
    // Version, MediaLocation and ServerKey with encoded values.
    static CString GenerateWebUrl(const CString& server, WORD port, const CString& objectPath,
                                  const CString& page, const CString& languageCode,
                                  const CString& contentProvider, const CString& version,
                                  const CString& mediaLocation, const CString& serverKey);
    // Text with every byte outside A-Z a-z 0-9 - . _ ~ written as %XX.
    static CString EncodeQueryValue(const CString& value);

    // The demo folders under the installation folder: "<install>KeloDemo/",
    // its "KeloDemo/" and that one's "FlashSettings/".
    static void SetDemoInstallFolder(const CString& folder) { m_strDemoInstallFolder = folder; }
    static CString GetDemoHomeFolder();
    static CString GetDemoDataHomeFolder();
    static CString GetDemoFlashHomeFolder();

    // The interface culture folder of the main dialog ("zh-TW", ...), which
    // decides the phoneme system.
    void SetUICulture(const CString& culture) { m_strUICulture = culture; }

    DWORD m_nCacheSize = 0;
    CString m_strVersion;
    CString m_strCtrlVer;
    CString m_strORNUVer = "20001.20001.20001";
    INT m_nAverageValue = 0;
    DWORD m_dwInitValue = 0;
    DWORD m_dwMeanValue = 0;
    INT m_nPhoSys = 0;
    INT m_nChinesePhonemeFormat = 2;
    INT m_nEnglishSentenceFormat = 0;
    INT m_nChineseSentenceFormat = 1;
    CString m_strHomeDirectory;
    CString m_strWebURL;
    INT m_nShowAnimation = 1;
    CString m_strCultureName;
    CString m_strContentProvider;
    CString m_strSkinPath;
    CString m_strMediaLocation;
    DWORD m_dwDropDR = 0;
    DWORD m_dwHasShownTipForButtons = 0;
    DWORD m_dwHasShownTipForWordPlay = 0;
    DWORD m_dwDebugLevel = 0;
    CString m_strUserWaveFolder;
    DWORD m_dwEnableWordnPhoneme = 0;
    CString m_strIniPath;
    CString m_strServerKey;
    CString m_strHomeServer;
    CString m_strHomeURL;
    CString m_strCurrentURL;
    CString m_strServerName;
    CString m_strTeacherIntroURL;

private:
    // Splits url, builds the home URL, the teacher page and the server name;
    // the host with its port (platform::HostWithPort).
    CString TakeUrl(const CString& url, bool withProduct);
    DWORD ExpectedChecksum() const;

    CString m_strUICulture;
    static CString m_strDemoInstallFolder;
};

/*
 * Loads the settings from the user's registry key and the INI file, and turns the scrambled lesson
 * address among them into the addresses the program opens. ReadAllSetting, or GetDefaultSetting
 * when there is no user key, fills the members; DecodeWebURL then unscrambles m_strWebURL and
 * hands the plain text to TakeUrl, which builds the derived addresses from it and the other
 * settings. Those settings must therefore be in place before decoding. ChangeServer later goes
 * through the same TakeUrl with a new host.
 */
#include "app/shell/ZorvanSetting.h"

#include <algorithm>
#include <string>

#include "app/Deployment.h"
#include "app/shell/RegistryOperator.h"
#include "app/dialogs/ServerAddress.h"
#include "audio/ErrorReport.h"
#include "controls/VCComm.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/System.h"
#include "platform/Url.h"

// Shared by all instances. ReadAllSetting fills it from the home directory only while it is empty,
// so a folder set earlier stays.
CString CZorvanSetting::m_strDemoInstallFolder;

static_assert(CZorvanSetting::kMaxStoredUrlBytes == kVCBufferBytes - 1, "the scrambler keeps 259 bytes");

namespace {

// Room for a scrambled text (two digits per byte of 259) and its terminator.
constexpr int kScrambledBytes = 520;

// Gives back the text left in the buffer even when the checksum did not match; a caller that cares
// must pass matched, the others pass null.
CString unscramble(const CString& scrambled, BYTE shift, DWORD checksum, bool* matched) {
    char plain[kVCBufferBytes] = {};
    CVCComm utility;
    const int ok = utility.MagicString2(3, scrambled, plain, shift, checksum);
    if (matched) *matched = ok == 1;
    return CString(plain);
}

// The result code is not passed on, so a failure can show only as an empty text, which
// StoredUrlWithServer looks for. 259 bytes take 2 * 259 = 518 digits plus the terminator, 519 of
// 520; longer texts must be kept out by the caller.
CString scramble(const CString& plain, BYTE shift) {
    char out[kScrambledBytes] = {};
    CVCComm utility;
    utility.MagicString2(2, plain, out, shift, 0);
    return CString(out);
}

}  // namespace

// Reads and closes the machine key before it opens the user key, so a machine key that cannot be
// read leaves the user's values untouched.
int CZorvanSetting::HKLM_To_HKCU(const CString& registryPath) {
    static const char* const kCopied[] = {"ContentProvider", "CtrlVer", "HomeDirectory", "MediaLocation",
                                          "SkinPath"};
    CString values[5];
    CRegistryOperator machine;
    machine.SetRegistryKey(registryPath);
    if (machine.Open(HKEY_LOCAL_MACHINE, false, KEY_READ) != 1) return -1;
    for (int i = 0; i < 5; ++i) machine.QueryCStringValue(kCopied[i], values[i]);
    if (machine.Close() != 1) return -1;

    CRegistryOperator user;
    user.SetRegistryKey(registryPath);
    if (user.Open(HKEY_CURRENT_USER, true, KEY_READ | KEY_WRITE) < 0) return -1;
    for (int i = 0; i < 5; ++i) user.SetCStringValue(kCopied[i], values[i]);
    return user.Close() == 1 ? 0 : -1;
}

// Leaves m_strIniPath alone, so both INI values come from the file it already names. The address
// read here is in the installer's form and must go through DecodeWebURL(true).
void CZorvanSetting::GetDefaultSetting() {
    m_nAverageValue = 32767;
    m_dwInitValue = 0;
    m_dwMeanValue = 0;
    m_nPhoSys = 0;
    m_dwDropDR = 0;
    m_dwHasShownTipForButtons = 0;
    m_dwHasShownTipForWordPlay = 0;
    m_nShowAnimation = 1;
    m_strContentProvider.Empty();
    m_strMediaLocation.Empty();
    m_strServerKey.Empty();
    m_strUserWaveFolder.Empty();
    m_dwEnableWordnPhoneme = 0;
    m_strWebURL = platform::GetProfileString("PRG_SECTION", "KeloReserved", kKeloInstallerWebUrl, m_strIniPath, 259);
    m_strORNUVer = platform::GetProfileString("INFO_SECTION", "ORNUVer", "20001.20001.20001", m_strIniPath, 259);
}

int CZorvanSetting::ReadAllSetting(const CString& registryPath) {
    bool fromIni = true;
    CRegistryOperator user;
    user.SetRegistryKey(registryPath);
    if (user.Open(HKEY_CURRENT_USER, false, KEY_READ) != 1) {
        GetDefaultSetting();
        return DecodeWebURL(true);
    }
    user.QueryDWORDValue("CacheSize", m_nCacheSize);
    user.QueryINTValue("AverageValue", m_nAverageValue);
    user.QueryDWORDValue("InitValue", m_dwInitValue);
    user.QueryDWORDValue("MeanValue", m_dwMeanValue);
    // The shift leaves the sublanguage of a Windows language id: 0x0404 (Chinese, Taiwan) gives 1,
    // 0x0804 (Chinese, PRC) gives 2. The result 0 needs both this 1 and the culture zh-TW, so
    // SetUICulture has to come before this call.
    m_nPhoSys = (m_strUICulture == "zh-TW" && GetUserDefaultUILanguage() >> 10 == 1) ? 0 : 1;

    user.QueryCStringValue("HomeDirectory", m_strHomeDirectory);
    user.QueryCStringValue("ORNUVer", m_strORNUVer);
    user.QueryCStringValue("VVhVer", m_strWebURL);
    user.QueryINTValue("ShowAnimation", m_nShowAnimation);
    user.QueryCStringValue("ContentProvider", m_strContentProvider);
    user.QueryCStringValue("SkinPath", m_strSkinPath);
    user.QueryCStringValue("MediaLocation", m_strMediaLocation);
    user.QueryCStringValue("ServerKey", m_strServerKey);
    user.QueryDWORDValue("DropDR", m_dwDropDR);
    user.QueryDWORDValue("vessadbug", m_dwDebugLevel);
    user.QueryDWORDValue("HasShownTipForButtons", m_dwHasShownTipForButtons);
    user.QueryDWORDValue("HasShownTipForWordPlay", m_dwHasShownTipForWordPlay);
    user.QueryCStringValue("UserWaveFolder", m_strUserWaveFolder);
    user.QueryDWORDValue("EnableWordnPhoneme", m_dwEnableWordnPhoneme);

    // The INI path has to be set before the address and its checksum are looked up below. Without
    // a home directory the earlier path stays.
    if (!m_strHomeDirectory.IsEmpty()) {
        m_strIniPath = platform::WithTrailingSlash(m_strHomeDirectory) + "kelo.ini";
        if (m_strDemoInstallFolder.IsEmpty()) m_strDemoInstallFolder = platform::WithTrailingSlash(m_strHomeDirectory);
    }
    if (m_strWebURL.IsEmpty())
        m_strWebURL = platform::GetProfileString("PRG_SECTION", "KeloReserved", kKeloInstallerWebUrl, m_strIniPath, 259);
    else
        fromIni = false;
    // Must be filled before decoding, because TakeUrl puts it in place of the page's "%s".
    if (m_strCultureName.IsEmpty()) m_strCultureName = "zhTW";
    user.Close();
    return DecodeWebURL(fromIni);
}

int CZorvanSetting::SaveAllSetting(const CString& registryPath) {
    CRegistryOperator user;
    user.SetRegistryKey(registryPath);
    if (user.Open(HKEY_CURRENT_USER, true, KEY_READ | KEY_WRITE) < 0) return -1;
    user.SetDWORDValue("CacheSize", m_nCacheSize);
    user.SetCStringValue("ORNUVer", m_strORNUVer);
    user.SetCStringValue("ServerKey", m_strServerKey);
    user.SetCStringValue("CtrlVer", m_strCtrlVer);
    // Written in the program's form, so the next ReadAllSetting finds it not empty and decodes it
    // with kProgramShift.
    user.SetCStringValue("VVhVer", m_strWebURL);
    user.SetINTValue("AverageValue", m_nAverageValue);
    user.SetDWORDValue("InitValue", m_dwInitValue);
    user.SetDWORDValue("MeanValue", m_dwMeanValue);
    user.SetINTValue("ShowAnimation", m_nShowAnimation);
    user.SetCStringValue("SkinPath", m_strSkinPath);
    user.SetCStringValue("HomeURL", kKeloMakerHomeUrl);
    user.SetDWORDValue("HasShownTipForButtons", m_dwHasShownTipForButtons);
    user.SetDWORDValue("HasShownTipForWordPlay", m_dwHasShownTipForWordPlay);
    return user.Close() == 1 ? 1 : -1;
}

DWORD CZorvanSetting::ExpectedChecksum() const {
    return GetPrivateProfileInt("PRG_SECTION", "KeloReserved2", 0, m_strIniPath);
}

// With bChange the text is taken to be in the installer's form and is rewritten in the program's
// form, so a later call must pass false.
int CZorvanSetting::DecodeWebURL(bool bChange) {
    const DWORD checksum = ExpectedChecksum();
    CString url;
    if (bChange) {
        bool matched = false;
        url = unscramble(m_strWebURL, kInstallerShift, checksum, &matched);
        if (!matched || url.IsEmpty()) {  // an empty text passes the checksum 0
            dLog(1, "CZorvanSetting::DecodeWebURL decode operator failed!");
            url = kKeloServerTemplate;
        }
        m_strWebURL = scramble(url, kProgramShift);
    } else {
        // The match is not asked for: after ChangeServer the stored address is no longer the one
        // the INI file's checksum was made for.
        url = unscramble(m_strWebURL, kProgramShift, checksum, nullptr);
        if (m_strCultureName == "zhCN") url = kKeloServerTemplate;
        dLog(5, "CZorvanSetting::DecodeWebURL from regedit [%s]", url.GetString());
    }
    const CString host = TakeUrl(url, true);
    m_strHomeServer = host;
    dLog(5, "CZorvanSetting::DecodeWebURL, HomeServer: [%s]", host.GetString());
    dLog(5, "CZorvanSetting::DecodeWebURL, m_strHomeURL: [%s]", m_strHomeURL.GetString());
    return host.IsEmpty() ? -3 : 1;
}

// Cuts the object at its last slash: "/a/b/p.aspx?" gives the path "/a/b" and the page "p.aspx?",
// while "/p" gives an empty path and the page "p".
CString CZorvanSetting::TakeUrl(const CString& url, bool withProduct) {
    platform::UrlParts parts;
    platform::SplitUrl(url, parts);
    const int slash = parts.object.ReverseFind('/');
    const CString objectPath = slash < 0 ? CString() : parts.object.Left(slash);
    const CString page = slash < 0 ? parts.object : parts.object.Mid(slash + 1);
    m_strHomeURL = GenerateWebUrl(parts.host, parts.port, objectPath, page, m_strCultureName,
                                  m_strContentProvider, m_strVersion, m_strMediaLocation, m_strServerKey);
    if (withProduct) m_strHomeURL += "&Prod=Kelo";
    m_strCurrentURL = m_strHomeURL;
    // The server is named with its port wherever an address is built from it.
    const CString server = platform::HostWithPort(parts);
    // With no server the former teacher address and server name stay.
    if (!server.IsEmpty()) {
        m_strTeacherIntroURL.Format("http://%s%s/teacherintro.aspx", server.GetString(), objectPath.GetString());
        m_strServerName = server;
    }
    return server;
}

CString CZorvanSetting::EncodeQueryValue(const CString& value) { return platform::PercentEncode(value); }

// The page has to end in "?" or "&" itself, for the first query key is joined to it with nothing
// between.
CString CZorvanSetting::GenerateWebUrl(const CString& server, WORD port, const CString& objectPath,
                                       const CString& page, const CString& languageCode,
                                       const CString& contentProvider, const CString& version,
                                       const CString& mediaLocation, const CString& serverKey) {
    CString filledPage = page;
    const int placeholder = page.Find("%s");
    // The 2 skips the placeholder: "p%s?" with "zhTW" becomes "p" + "zhTW" + "?".
    if (placeholder >= 0) filledPage = page.Left(placeholder) + languageCode + page.Mid(placeholder + 2);
    CString url;
    url.Format("http://%s:%u%s/", server.GetString(), static_cast<unsigned>(port), objectPath.GetString());
    url += filledPage;
    url += "ContentProvider=" + EncodeQueryValue(contentProvider);
    url += "&Version=" + EncodeQueryValue(version);
    url += "&MediaLocation=" + EncodeQueryValue(mediaLocation);
    url += "&ServerKey=" + EncodeQueryValue(serverKey);
    return url;
}

// Changes no member, so a server can be tried before ChangeServer is called. An empty result means
// refusal; problem may be null.
CString CZorvanSetting::StoredUrlWithServer(const CString& server, CString* problem) const {
    const serveraddress::Parsed parsed = serveraddress::Parse(server);
    if (!parsed.ok) {
        if (problem) *problem = parsed.problem;
        return CString();
    }
    // The stored URL with its server, the host and port that the home server was read from
    // (whatever their case), replaced; the rest of the address stays as stored, for a lesson
    // server tells the case of its paths and queries apart. A URL that no longer reads gives
    // the template's.
    CString base = unscramble(m_strWebURL, kProgramShift, ExpectedChecksum(), nullptr);
    platform::UrlParts parts;
    if (!platform::SplitUrl(base, parts)) base = kKeloServerTemplate;
    const std::string& text = base.str();
    const std::size_t hostStart = text.find("://") + 3;
    const std::size_t hostEnd = std::min(text.find_first_of("/?#", hostStart), text.size());
    const CString url = CString(text.substr(0, hostStart)) + parsed.address + CString(text.substr(hostEnd));
    // The length is tested first, so scramble is not run on a text its buffer cannot hold: 260
    // bytes would need 521.
    if (url.GetLength() > kMaxStoredUrlBytes || scramble(url, kProgramShift).IsEmpty()) {
        if (problem)
            problem->Format("With this server name the lesson address would be %d characters long, and Kelo "
                            "keeps at most %d. Please type a shorter server name.",
                            url.GetLength(), kMaxStoredUrlBytes);
        return CString();
    }
    return url;
}

int CZorvanSetting::ChangeServer(const CString& strServer) {
    dLog(5, "<CZorvanSetting::ChangeServer> m_strWebURL=%s", m_strWebURL.GetString());
    dLog(5, "<CZorvanSetting::ChangeServer> strNewServer=%s", strServer.Left(300).GetString());
    // A server that cannot be stored whole changes nothing: the stored URL stays the way back.
    CString problem;
    const CString newUrl = StoredUrlWithServer(strServer, &problem);
    if (newUrl.IsEmpty()) {
        dLog(3, "<CZorvanSetting::ChangeServer> server refused, nothing changed: %s", problem.GetString());
        return 0;
    }
    m_strWebURL = scramble(newUrl, kProgramShift);
    // Emptied before TakeUrl, which writes the key into the home URL; the other way round the new
    // server's address would carry the old key.
    m_strServerKey.Empty();
    dLog(5, "<CZorvanSetting::ChangeServe> set m_strServerKey to empty");
    m_strHomeServer = TakeUrl(newUrl, false);
    return 1;
}

CString CZorvanSetting::GetDemoHomeFolder() { return platform::WithTrailingSlash(m_strDemoInstallFolder) + "KeloDemo/"; }

CString CZorvanSetting::GetDemoDataHomeFolder() { return GetDemoHomeFolder() + "KeloDemo/"; }

CString CZorvanSetting::GetDemoFlashHomeFolder() { return GetDemoDataHomeFolder() + "FlashSettings/"; }

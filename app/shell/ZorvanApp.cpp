/*
 * Takes the program from nothing to a running main dialog and down again. InitInstance drives the
 * other methods, and their order matters: fonts need a home folder, the bundle needs a culture,
 * translated messages need the bundle, and the skin path needs home folder, culture and screen
 * class together. Once the lock is taken, an early stop goes through Stop, which releases it. The
 * bundle in m_hResDll is shared by raw pointer with the utility, the dialogs and the launch data,
 * so it has to outlive them.
 */
#include "app/shell/ZorvanApp.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "app/dialogs/LanguageOption.h"
#include "audio/ErrorReport.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/System.h"
#include "platform/gui/DialogBuilder.h"
#include "platform/gui/Font.h"

// Copies of the application's title and dialog font; both stay empty until InitInstance has loaded
// a bundle.
CString g_strMsgTitle;
CString g_strDlgFont;

namespace {

const char kInitInstance[] = "CZorvanApp::InitInstance";

}  // namespace

// The low 10 bits are the primary language, the rest the sublanguage. 0x0404 gives 4 and 1, so
// zh-TW; 0x0804 gives 4 and 2, so zh-CN.
CString UICultureOfLanguage(WORD language) {
    const WORD primary = language & 0x3FF;
    const WORD sub = language >> 10;
    if (primary == 4 && (sub == 1 || sub == 3 || sub == 5)) return "zh-TW";
    if (primary == 4 && (sub == 2 || sub == 4)) return "zh-CN";
    // These languages match with sublanguage 1 only: 0x0419 is ru-RU, while 0x0819 (25 and 2)
    // falls through to en-US.
    if (sub == 1) {
        switch (primary) {
            case 17: return "ja-JP";
            case 18: return "ko-KR";
            case 42: return "vi-VN";
            case 25: return "ru-RU";
            default: break;
        }
    }
    return "en-US";
}

CZorvanApp::CZorvanApp() : m_strProgramFolder(platform::ProgramFolder()) {}

CZorvanApp::~CZorvanApp() {
    // The dialogs hold a plain pointer to the bundle, which is freed after this body. The
    // comparison leaves a bundle set by someone else in place.
    if (m_hResDll && platform::DialogBundle() == m_hResDll.get()) platform::SetDialogBundle(nullptr);
}

CString CZorvanApp::GetResolutionString() const {
    switch (m_nResolution) {
        case 0: return "1024x768";
        case 1: return "800x600";
        case 2: return "800x480";
        case 3: return "1024X600";
        case 4: return "1366x768";
        default: return "";
    }
}

UINT CZorvanApp::GetCodePage() const { return m_hResDll ? m_hResDll->CodePage() : 1252; }

// InitInstance leaves the log running on all its return paths; it ends here.
int CZorvanApp::ExitInstance() {
    CErrorReport::LogStop();
    return 0;
}

// Returns FALSE so that InitInstance can end with it in one statement. An empty text shows no box,
// and the lock is released only after the box call has returned.
BOOL CZorvanApp::Stop(const CString& text, const CString& caption) {
    if (!text.IsEmpty()) platform::MessageBox(text, caption, MB_OK);
    m_mutex.ReleaseSingleMutex();
    return FALSE;
}

bool CZorvanApp::StartLog() {
    m_strHomePath = platform::GetEnv("HOMEPATH");
    return CErrorReport::LogStart(kKeloRegistryKey, "vessadbug", m_strHomePath + "\\Documents\\Zorvan.Log",
                                  false) == 1;
}

CString CZorvanApp::ReadHomeDirectory() {
    CString home = m_objUtility.GetRegistryKeyValuebyString(nullptr, "HomeDirectory");
    dLog(5, "<%s> m_strHomeDir: %s", kInitInstance, home.GetString());
    return home;
}

// The installation folder a machine without the setting may still have.
CString CZorvanApp::DefaultHomeDirectory() {
    const CString folder = platform::MapPath("C:\\Vamlo\\Kelo\\");
    // access returns 0 on success, so the folder counts only if it exists and its "Kelo" entry is
    // writable. An empty result means no default was found.
    if (platform::IsFolder(folder) && ::access((folder + "Kelo").GetString(), W_OK) == 0) return folder;
    return CString();
}

void CZorvanApp::RegisterFonts(const CString& homeFolder) {
    auto bind = [&homeFolder](const char* file) {
        if (platform::IsFontFileInstalled(file)) return;
        const CString path = platform::MapPath(platform::WithTrailingSlash(homeFolder) + file);
        // A font file that is missing is logged as 0 and does not stop the start.
        const int added = platform::PathExists(path) ? platform::AddPrivateFont(path) : 0;
        dLog(5, "<%s> Binding %s: %d", kInitInstance, file, added);
    };
    for (const char* file : kFontFiles) bind(file);
    // The bold faces of the phonetic fonts come in files of their own.
    for (const char* file : CLanguageOption::kPhoneticFontFiles)
        if (std::find_if(std::begin(kFontFiles), std::end(kFontFiles),
                         [file](const char* listed) { return std::strcmp(listed, file) == 0; }) == std::end(kFontFiles))
            bind(file);
}

bool CZorvanApp::LoadResourceBundle() {
    auto open = [this](const CString& culture) {
        const CString path = platform::MapPath(m_strProgramFolder + "Vdata\\" + culture + "\\kelores.DLL");
        CString error;
        // Each attempt replaces the member, so after a failed one it is null.
        m_hResDll = platform::ResourceBundle::Open(path, &error);
        if (!m_hResDll)
            dLog(3, "<%s> resource bundle %s: %s", kInitInstance, path.GetString(), error.GetString());
        return m_hResDll != nullptr;
    };
    if (open(m_strUICulture)) return true;
    // When en-US was the culture that just failed, a second attempt is pointless.
    if (m_strUICulture == "en-US" || !open("en-US")) return false;
    dLog(2, "<%s> no resources for culture %s: using en-US", kInitInstance, m_strUICulture.GetString());
    // The skin path is built from this culture later, so it must name the bundle that was really
    // opened.
    m_strUICulture = "en-US";
    return true;
}

CString CZorvanApp::LoadBundleString(UINT id, bool* loaded) {
    CString text;
    const bool found = m_hResDll && m_hResDll->LoadString(id, text);
    // The flag tells a missing string from one that is present but empty.
    if (loaded) *loaded = found;
    return found ? text : CString();
}

bool CZorvanApp::BundleIsRecentEnough() {
    bool loaded = false;
    const CString build = LoadBundleString(5002, &loaded);
    // atoi gives 0 for text without leading digits, so such a string fails like a missing one;
    // "1209" fails and "1210" passes.
    return loaded && std::atoi(build) >= kMinBundleBuild;
}

void CZorvanApp::TakeBundleCulture() {
    bool loaded = false;
    m_strResCulture = LoadBundleString(5000, &loaded);
    if (!loaded) m_strResCulture = "zh-TW";
    static const struct {
        const char* culture;
        SHORT type;
        const char* code;
    } kCultures[] = {{"en-US", 3, "enUS"}, {"vi-VN", 6, "viVN"}, {"ru-RU", 7, "ruRU"},
                     {"zh-CN", 2, "zhCN"}, {"ko-KR", 4, "koKR"}, {"ja-JP", 5, "jaJP"}};
    // These defaults serve zh-TW, which the table leaves out, and any culture it does not list.
    m_nLangType = 1;
    m_strLangCode = "zhTW";
    for (const auto& entry : kCultures) {
        if (m_strResCulture == entry.culture) {
            m_nLangType = entry.type;
            m_strLangCode = entry.code;
        }
    }
    g_strDlgFont = "Arial";
    const CString font = LoadBundleString(5001, &loaded);
    if (loaded) g_strDlgFont = font;
    m_strDlgFont = g_strDlgFont;
}

// With no "SkinPath" setting, class 1 gives "standard-l"; classes 0 and 4 keep the plain name.
CString CZorvanApp::SkinNameOfClass(UINT screenClass) {
    CString name = m_objUtility.GetRegistryKeyValuebyString(nullptr, "SkinPath");
    if (name.IsEmpty()) name = "standard";
    switch (screenClass) {
        case 1: return name + "-l";
        case 2: return name + "-e";
        case 3: return name + "-m";
        default: return name;
    }
}

BOOL CZorvanApp::InitInstance(IMainDialogRunner& runner) {
    m_bDialogRan = false;
    StartLog();

    // Negative means the lock could not be made, 0 that another instance holds it.
    const int lock = m_mutex.CreateSingleMutex();
    if (lock < 0) {
        m_mutex.ReleaseSingleMutex();
        dLog(1, "Can not create mutex object.");
        return FALSE;
    }
    const bool anotherInstance = lock == 0;

    CString home = ReadHomeDirectory();
    if (home.IsEmpty()) home = DefaultHomeDirectory();
    if (home.IsEmpty()) {
        dLog(1, "Cannot find the install path and the default directory");
        return Stop(kNoHomeMessage, m_strMsgTitle);
    }
    RegisterFonts(home);

    m_strUICulture = UICultureOfLanguage(GetUserDefaultUILanguage());
    if (!LoadResourceBundle()) return Stop(kNoBundleMessage, kStartCaption);
    m_objUtility.LoadStringInit(m_hResDll.get(), m_szStringBuffer);
    platform::SetDialogBundle(m_hResDll.get());  // every dialog's template comes from it
    // Told only now, because the message text itself comes from the bundle.
    if (anotherInstance) return Stop(LoadBundleString(109), kStartCaption);

    bool loaded = false;
    const CString title = LoadBundleString(100, &loaded);
    // Without string 100 the title keeps its initial value.
    if (loaded) m_strMsgTitle = title;
    g_strMsgTitle = m_strMsgTitle;
    if (!BundleIsRecentEnough()) return Stop(kOldBundleMessage, m_strMsgTitle);
    TakeBundleCulture();

    m_nResolution = m_objUtility.GetKeloScreenResolution();
    if (m_nResolution == 99) {
        CString text;
        // String 1000 is used as the format, so its placeholders must take the width first, then
        // the height.
        text.Format(LoadBundleString(1000).GetString(), m_objUtility.GetScreenWidth(),
                    m_objUtility.GetScreenHeight());
        return Stop(text, m_strMsgTitle);
    }

    m_strHomeDir = ReadHomeDirectory();
    if (m_strHomeDir.IsEmpty()) {
        dLog(1, "Cannot find the install path ...");
        return Stop(kNoHomeMessage, m_strMsgTitle);
    }
    m_strSkinName = SkinNameOfClass(m_nResolution);
    // With screen class 1, culture en-US and no skin setting, this gives the home folder followed
    // by "VData/en-US/standard-l.qsk", written with backslashes.
    m_strSkinFile.Format("%sVData\\%s\\%s.qsk", platform::WithTrailingSlash(m_strHomeDir).GetString(),
                         m_strUICulture.GetString(), m_strSkinName.GetString());
    dLog(5, "<%s> loading skin from: %s", kInitInstance, m_strSkinFile.GetString());
    // LoadSkin returns 0 on success. A failure is only logged, since the empty text shows no box.
    if (m_objSkin.LoadSkin(m_strSkinFile) != 0) {
        dLog(1, "Cannot load the skin module ...");
        return Stop(CString(), m_strMsgTitle);
    }
    m_bNotZhTWUI = m_strUICulture != "zh-TW" ? 1 : 0;

    // Returns when the dialog has ended. The dialog draws with the skin's images, so the skin is
    // freed after it, and the lock is held for as long as it runs.
    RunDialog(runner);
    m_objSkin.FreeSkin();
    m_mutex.ReleaseSingleMutex();
    return FALSE;
}

void CZorvanApp::RunDialog(IMainDialogRunner& runner) {
    dLog(5, "<InitInstance> bCanMove=%d, bDlgCenter=%d", 1, 1);
    MainDialogLaunch launch;
    // The launch data owns neither the bundle nor the bitmap; both stay valid while the runner
    // works because InitInstance frees the skin afterwards.
    launch.resources = m_hResDll.get();
    launch.background = m_objSkin.GetBitmap(0);
    launch.width = m_objSkin.GetWidth(0);
    launch.height = m_objSkin.GetHeight(0);
    launch.app = this;
    launch.commandLine = m_lpCmdLine;
    // Set before the call, so DialogRan is true even if the runner returns at once.
    m_bDialogRan = true;
    runner.RunMainDialog(launch);
}

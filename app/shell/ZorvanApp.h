// CZorvanApp: the application object. InitInstance prepares, in order, what
// the main window needs before it exists (the process log, the one-instance
// lock, the home folder, the program's fonts, the interface culture with its
// resource bundle, the screen class and the skin), hands over to the main
// dialog through a runner, and tears down after the dialog ends. Every stop
// shows its message box (platform::MessageBox) and returns; InitInstance
// always returns FALSE, DialogRan tells whether the dialog ran.
//
// Paths: the resource bundle is the program folder's "Vdata/<culture>/
// kelores.DLL"; the skin is "<home>VData/<culture>/<skin>.qsk"; fonts come from
// the home folder. The home folder is the machine setting "HomeDirectory".
// Cultures without a bundle fall back to "en-US" (logged), since only English
// resources are shipped.
//
// Lifetime: construct, InitInstance and ExitInstance on the UI thread (the
// screen size is read at construction). The bundle lives as long as the object.
#pragma once

#include <memory>

#include "app/dialogs/DialogHost.h"
#include "app/shell/ZorvanMutex.h"
#include "controls/VCComm.h"
#include "controls/VamloSkin.h"
#include "platform/CString.h"
#include "platform/Settings.h"
#include "platform/Types.h"
#include "platform/gui/ResourceBundle.h"

class CZorvanApp;

// What the main dialog is built from.
struct MainDialogLaunch {
    platform::ResourceBundle* resources = nullptr;  // the application's
    HBITMAP background = nullptr;                   // skin image 0 (the skin's)
    INT width = 0;                                  // of skin image 0, pixels
    INT height = 0;
    bool canMove = true;
    bool center = true;
    CZorvanApp* app = nullptr;  // the dialog's user data
    CString commandLine;        // the command-line tail
};

// Runs the main dialog (in a loop of its own, modeless): returns when it has ended.
class IMainDialogRunner {
public:
    virtual ~IMainDialogRunner() = default;
    virtual void RunMainDialog(const MainDialogLaunch& launch) = 0;
};

// Start-up messages that come before (or without) the resource bundle.
inline constexpr const char* kNoBundleMessage = "Cannot Load kelores.DLL";
inline constexpr const char* kStartCaption = "Kelo";
inline constexpr const char* kOldBundleMessage = "The resource DLL is too old.";
inline constexpr const char* kNoHomeMessage = "Cannot find the install path.";

// The program's dialogs take the skin and the interface language from it as
// their host (IDialogHost, its only base).
class CZorvanApp : public IDialogHost {
public:
    // The files offered as private fonts when the system lacks them.
    static constexpr const char* kFontFiles[] = {"Vamlo-dj.ttf", "Vamlo-kk.ttf", "Vamlo-pinyin.ttf", "cwkai.ttf",
                                                 "odosung.ttc",  "simkai.ttf",   "KAIU.ttf"};
    // String 5002 of a usable bundle reads at least this.
    static constexpr int kMinBundleBuild = 1210;

    CZorvanApp();
    virtual ~CZorvanApp();
    CZorvanApp(const CZorvanApp&) = delete;
    CZorvanApp& operator=(const CZorvanApp&) = delete;

    // The command-line tail handed to the main dialog.
    void SetCommandLine(const CString& commandLine) { m_lpCmdLine = commandLine; }
    // The folder that holds "Vdata/" (with a trailing '/'); the program's
    // folder unless set.
    void SetProgramFolder(const CString& folder) { m_strProgramFolder = folder; }

    BOOL InitInstance(IMainDialogRunner& runner);
    // Stops the log; returns 0.
    int ExitInstance();
    bool DialogRan() const { return m_bDialogRan; }

    UINT GetResolution() const { return m_nResolution; }
    CString GetResolutionString() const;

    platform::ResourceBundle* GetResourceModule() const { return m_hResDll.get(); }
    // The bundle's code page, CP1252 before one is loaded.
    UINT GetCodePage() const;
    CVamloSkin& GetSkin() override { return m_objSkin; }
    CVCComm& GetUtility() { return m_objUtility; }
    const CString& GetUICulture() const { return m_strUICulture; }
    const CString& GetResCulture() const { return m_strResCulture; }
    const CString& GetLangCode() const override { return m_strLangCode; }
    SHORT GetLangType() const override { return m_nLangType; }
    const CString& GetHomeDir() const { return m_strHomeDir; }
    const CString& GetHomePath() const { return m_strHomePath; }
    const CString& GetSkinName() const { return m_strSkinName; }
    const CString& GetSkinFile() const { return m_strSkinFile; }
    const CString& GetDlgFont() const { return m_strDlgFont; }
    const CString& GetMsgTitle() const { return m_strMsgTitle; }
    BOOL IsNotZhTWUI() const { return m_bNotZhTWUI; }

private:
    bool StartLog();
    CString ReadHomeDirectory();
    CString DefaultHomeDirectory();
    void RegisterFonts(const CString& homeFolder);
    bool LoadResourceBundle();
    CString LoadBundleString(UINT id, bool* loaded = nullptr);
    bool BundleIsRecentEnough();
    void TakeBundleCulture();
    CString SkinNameOfClass(UINT screenClass);
    // Shows a start-up message, releases the lock; InitInstance then returns.
    BOOL Stop(const CString& text, const CString& caption);
    void RunDialog(IMainDialogRunner& runner);

    CVCComm m_objUtility;
    CString m_strUICulture;
    CString m_strHomePath;
    CVamloSkin m_objSkin;
    std::unique_ptr<platform::ResourceBundle> m_hResDll;
    CString m_strSkinFile;
    CString m_strResCulture = "zh-TW";
    CString m_strDlgFont = "Arial";
    CString m_strMsgTitle = "Kelo";
    CString m_strSkinName;
    CString m_strHomeDir;
    CString m_strLangCode;
    UINT m_nResolution = 0;
    BOOL m_bNotZhTWUI = 0;
    SHORT m_nLangType = 1;

    CZorvanMutex m_mutex;
    char m_szStringBuffer[kVCBufferBytes] = {};
    CString m_lpCmdLine;
    CString m_strProgramFolder;
    bool m_bDialogRan = false;
};

// The interface culture of a language number (platform GetUserDefaultUILanguage).
CString UICultureOfLanguage(WORD language);

// The main dialog's menus (File, Tools, Help), the Help and About commands,
// the minimise button and the teacher combo.
#include <spawn.h>
#include <sys/wait.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "app/dialogs/AboutKeloDlg.h"
#include "app/dialogs/VCBmpButton.h"
#include "app/shell/ZorvanDlg.h"
#include "audio/ErrorReport.h"
#include "platform/gui/DialogBuilder.h"
#include "platform/gui/PopupMenu.h"
#include "platform/gui/QuitRequest.h"

extern char** environ;

namespace {

constexpr BYTE kAboutImage = 39;

// The skin item of a menu button.
BYTE ButtonItem(int id) {
    for (const CZorvanDlg::ButtonSkin& b : CZorvanDlg::kButtons)
        if (b.id == id) return b.item;
    return 0;
}

// The teacher combo (control 1007) as the teacher profile fills it.
class ChoiceTeacherCombo : public ITeacherComboBox {
public:
    explicit ChoiceTeacherCombo(wxChoice& choice) : m_choice(choice) {}
    void ResetContent() override { m_choice.Clear(); }
    int AddString(const CString& text) override {
        // Teacher names come from the page in UTF-8.
        return m_choice.Append(wxString::FromUTF8(text.GetString()));
    }
    int SetCurSel(int index) override {
        if (index < 0 || index >= static_cast<int>(m_choice.GetCount())) return -1;
        m_choice.SetSelection(index);
        return index;
    }

private:
    wxChoice& m_choice;
};

}  // namespace

void CZorvanDlg::AttachTeacherCombo() {
    auto* combo = dynamic_cast<wxChoice*>(FindWindow(IDC_COMBO));
    if (!combo) return;
    m_pTeacherCombo = std::make_unique<ChoiceTeacherCombo>(*combo);
    m_objTeacherProfile.SetTeacherComboBox(m_pTeacherCombo.get());
    combo->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnSelchangeComboTeacherList(); });
}

bool CZorvanDlg::PlayingOrRecording() {
    return m_objWaveOut.myIsPlaying() || m_objStudentPerformer.IsRecording();
}

int CZorvanDlg::TrackButtonMenu(int buttonId, UINT menuId) {
    if (PlayingOrRecording()) return 0;
    const platform::ResourceBundle* bundle = platform::DialogBundle();
    platform::Menu menu;
    if (!bundle || !bundle->LoadMenu(menuId, menu)) {
        CErrorReport::LogInformation(1, "<CZorvanDlg> menu %u is not in the resources", menuId);
        return 0;
    }
    int command = 0;
    if (m_chooseMenuCommand) {
        command = m_chooseMenuCommand(menu);
    } else {
        // Left-aligned below the button.
        const BYTE skinItem = ButtonItem(buttonId);
        command = static_cast<int>(platform::ChooseFromPopupMenu(
            *this, menu, bundle->CodePage(),
            wxPoint(m_skin.GetPosX(skinItem), m_skin.GetPosY(skinItem) + m_skin.GetHeight(skinItem))));
        // The browsers do not draw again by themselves what the pop-up covered: the window and
        // every child draw again.
        Refresh();
        for (wxWindow* child : GetChildren()) child->Refresh();
    }
    SetFocus();
    if (command > 0) OnCommand(command);
    return command;
}

void CZorvanDlg::OnButtonFile() { TrackButtonMenu(IDC_FILE, IDR_MENU_FILE); }
void CZorvanDlg::OnButtonTools() { TrackButtonMenu(IDC_TOOLS, IDR_MENU_TOOLS); }
void CZorvanDlg::OnButtonHelp() { TrackButtonMenu(IDC_HELP, IDR_MENU_HELP); }

void CZorvanDlg::OnButtonMinimize() {
    if (m_objStudentPerformer.IsRecording()) {
        SetFocus();
        return;
    }
    Iconize();
}

void CZorvanDlg::OnMenuClose() { OnButtonClose(); }

bool CZorvanDlg::OpenHelpAddress(const CString& address, std::function<void()> onFailed) {
    // Only a web address goes to the user's browser, never a file or a command.
    CString lower = address;
    lower.MakeLower();
    if (lower.Find("http://") != 0 && lower.Find("https://") != 0) return false;
    for (int i = 0; i < address.GetLength(); ++i)
        if (static_cast<unsigned char>(address[i]) <= ' ') return false;
    std::vector<char*> argv = {const_cast<char*>("xdg-open"), const_cast<char*>(address.GetString()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) return false;
    // xdg-open hands the address over and ends; reap it without blocking the window.
    std::thread([pid, onFailed = std::move(onFailed)] {
        int status = 0;
        const bool reaped = waitpid(pid, &status, 0) == pid;
        if (reaped && !(WIFEXITED(status) && WEXITSTATUS(status) == 0) && onFailed) onFailed();
    }).detach();
    return true;
}

void CZorvanDlg::OnMenuHelpTitle() {
    CString address = HelpAddressSetting();
    if (address.IsEmpty()) address = String(5005, "");
    OpenHelpPage(address);
}

CString CZorvanDlg::PopSoundPageAddress() {
    // The deployment's help page names its folder: the pop-sound page is beside it.
    const CString help = HelpAddressSetting();
    const int slash = help.ReverseFind('/');
    if (slash > static_cast<int>(std::strlen("https://"))) return help.Left(slash + 1) + "PopSound.htm";
    return CString();
}

void CZorvanDlg::OpenHelpPage(const CString& address) {
    bool opened = false;
    if (m_openAddress) {
        opened = m_openAddress(address);
    } else {
        std::shared_ptr<std::atomic<bool>> alive = m_alive;
        opened = OpenHelpAddress(address, [this, alive, address] {
            CErrorReport::LogInformation(1, "<OpenHelpPage> no browser opened [%s]", address.GetString());
            wxTheApp->CallAfter([this, alive, address] {
                if (*alive) ShowHelpAddress(address);
            });
        });
    }
    if (opened) return;
    CErrorReport::LogInformation(1, "<OpenHelpPage> help address not opened [%s]", address.GetString());
    ShowHelpAddress(address);
}

void CZorvanDlg::ShowHelpAddress(const CString& address) {
    if (platform::QuitRequested()) return;
    const wxString title = wxString::FromUTF8((String(100, "Kelo") + " Help").str());
    wxTextEntryDialog notice(this,
                             "No web browser could be opened for the help page.\n"
                             "Copy its address into a web browser to read it:",
                             title, wxString::FromUTF8(address.str()), wxOK | wxCENTRE);
    // The address is read-only, for copying; it shows unselected (dark on light, as the text
    // around it), with the caret at its start.
    for (wxWindow* child : notice.GetChildren())
        if (auto* field = dynamic_cast<wxTextCtrl*>(child)) {
            field->SetEditable(false);
            notice.CallAfter([field] { field->SetInsertionPoint(0); });
        }
    if (m_onDialogShown)
        notice.CallAfter([this, &notice] {
            if (m_onDialogShown) m_onDialogShown(notice);
        });
    notice.ShowModal();
}

CString CZorvanDlg::GetAboutVersionText() const {
    CString version;
    version.Format("%s-%s", kControlVersion, m_objSetting.m_strORNUVer.GetString());
    return version;
}

void CZorvanDlg::OnMenuAboutKelo() {
    CAboutKeloDlg about(m_skin.GetBitmap(kAboutImage), m_skin.GetWidth(kAboutImage), m_skin.GetHeight(kAboutImage),
                        true, DialogHost(), GetAboutVersionText(), this);
    if (m_onDialogShown)
        about.CallAfter([this, &about] {
            if (m_onDialogShown) m_onDialogShown(about);
        });
    about.ShowModal();
}

void CZorvanDlg::OnSelchangeComboTeacherList() {
    auto* combo = dynamic_cast<wxChoice*>(FindWindow(IDC_COMBO));
    if (!combo) return;
    const CString before = m_objTeacherProfile.GetCurrentSelectedTeacherID();
    m_objTeacherProfile.SetSelected(combo->GetSelection());
    const CString after = m_objTeacherProfile.GetCurrentSelectedTeacherID();
    CErrorReport::LogInformation(3, "<DoActionAPChangeTeacherID> [%s] -> [%s]", before.GetString(), after.GetString());
    if (before == after) return;  // the same teacher: nothing to tell, nothing to reload
    // Then a fresh page, once the server was told: the tick count makes the URL new.
    const auto reload = [this] {
        CString url;
        url.Format("%s&TT=%lld", m_strCurrentURL.GetString(),
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count()));
        Navigate(url);
    };
    if (m_onTeacherChanged) {
        m_onTeacherChanged(after);
        reload();
        return;
    }
    // The server is told beside the window; the page reloads once that ended.
    m_webActions.ChangeTeacherID(reload);
}

void CZorvanDlg::NewOnSelchangeComboTeacherList(const CString& teacherID) {
    auto* combo = dynamic_cast<wxChoice*>(FindWindow(IDC_COMBO));
    if (!combo) return;
    int index = 0;
    for (int i = 0; i < m_objTeacherProfile.GetTeacherCount(); ++i)
        if (const CTeacherInfo* teacher = m_objTeacherProfile.GetTeacher(i); teacher && teacher->GetTeacherID() == teacherID) {
            index = i;
            break;
        }
    combo->SetSelection(index);
    OnSelchangeComboTeacherList();
}

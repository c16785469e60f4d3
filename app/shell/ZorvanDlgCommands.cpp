// The main dialog's private commands (500-516, sent by workers, pages and
// controls) and its window timers 4 (busy bar) and 10 (pending teacher
// sentence). A worker never calls these: it posts with PostCommand.
#include <wx/cursor.h>
#include <wx/filefn.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/log.h>

#include <string_view>

#include "app/dialogs/MsgDlg.h"
#include "app/dialogs/VCBmpButton.h"
#include "app/shell/ZorvanDlg.h"
#include "audio/ErrorReport.h"
#include "platform/gui/QuitRequest.h"

namespace {

constexpr int kProgressBar = 1149;
constexpr BYTE kBusyBarItem = 37;
constexpr BYTE kMessageBoxImage = 74;

}  // namespace

void CZorvanDlg::PostCommand(int code, long lParam) {
    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    CallAfter([this, alive, code, lParam] {
        if (*alive) OnPrivateCommand(code, lParam);
    });
}

bool CZorvanDlg::OnPrivateCommand(int code, long lParam) {
    auto* bar = dynamic_cast<wxGauge*>(FindWindow(kProgressBar));
    switch (code) {
        case CMD_BUSY_START:
            if (bar) {
                bar->Move(m_skin.GetPosX(kBusyBarItem), m_skin.GetPosY(kBusyBarItem));
                SetProgress(10);
            }
            m_nProgress = 0;
            ShowBusyClip(true);
            m_pOwner->SetTimer(TIMER_PROGRESS, kProgressTickMs);
            return true;
        case CMD_BUSY_END:
            RestoreCursor();
            SetProgress(100);
            m_pOwner->KillTimer(TIMER_PROGRESS);
            ShowBusyClip(false);
            SetProgress(0);
            if (bar) bar->Move(m_skin.GetOutsideX(), m_skin.GetOutsideY());
            return true;
        case CMD_DOWNLOAD_CURSOR:
            SetCursorFile("download.acu");
            return true;
        case CMD_ANALYSIS_CURSOR:
            SetCursorFile("analysis.acu");
            return true;
        case CMD_DOWNLOAD_CURSOR_END:
        case CMD_ANALYSIS_CURSOR_END:
            RestoreCursor();
            return true;
        case CMD_SOUND_CHECK:
            OnMenuAudioWizard();
            return true;
        case CMD_END_SELECTION:
            for (CPerformer* panel : {static_cast<CPerformer*>(&m_objTeacherPerformer),
                                      static_cast<CPerformer*>(&m_objStudentPerformer)})
                if (panel->IsSelectedMultiWords()) panel->ClearSelected();
            return true;
        case CMD_UPDATE_DOWNLOADING: {
            CMsgDlg message(m_skin.GetBitmap(kMessageBoxImage), m_skin.GetWidth(kMessageBoxImage),
                            m_skin.GetHeight(kMessageBoxImage), true, DialogHost(),
                            String(885, "Kelo upgrade file is downloading ..."), CMsgDlg::kProgress, this);
            message.ShowModal();
            // Closed by the learner (Escape, its close box) before the download's end: the window
            // behind it takes no click meanwhile, so this is the learner's way to close; the
            // download ends with the program.
            if (!message.Completed() && !platform::QuitRequested()) OnButtonClose();
            return true;
        }
        case CMD_TEACHER_PLAY:
            if (Enabled(IDC_TEACHER_PLAY)) OnButtonTeacherPlay();
            return true;
        case kDictionaryFailed:
        case kModelsFailed:
            OnEngineCommand(code, static_cast<int>(lParam));
            return true;
        case CMD_SERVER_DIALOG:
            // A page that fails while the window closes asks for no other server.
            if (m_onServerDialog && !m_bClosing && !m_bShutDown) m_onServerDialog();
            return true;
        default:
            return false;
    }
}

void CZorvanDlg::SetProgress(int percent) {
    if (auto* bar = dynamic_cast<wxGauge*>(FindWindow(kProgressBar))) bar->SetValue(percent);
    if (m_onProgress) m_onProgress(percent);
}

void CZorvanDlg::OnProgressTimer() {
    // The bar climbs 10, 20, ... up to its ceiling and waits there for the end.
    if (m_nProgress >= kProgressCeiling) return;
    m_nProgress += 10;
    SetProgress(m_nProgress);
}

void CZorvanDlg::StartSentenceDownloadTimer() { m_pOwner->SetTimer(TIMER_DOWNLOAD, kDownloadTickMs); }

void CZorvanDlg::OnDownloadTimer() {
    if (m_bDownloadThreadBusy || !Enabled(IDC_TEACHER_PLAY)) return;  // keeps firing until free
    m_pOwner->KillTimer(TIMER_DOWNLOAD);
    m_strPendingURL = m_objTeacherProfile.GetDownloadOWVFileURL();
    if (!m_downloadOWVFile) {
        // Beside the window; AfterSentenceLoaded once the sentence is in.
        DownloadOWVFile(m_strPendingURL);
        return;
    }
    m_bDownloading = 1;
    OnPrivateCommand(CMD_BUSY_START, 0);
    OnPrivateCommand(CMD_BUSY_END, 0);
    m_bDownloading = 0;
    const int result = m_downloadOWVFile(m_strPendingURL);
    if (result != 1) {
        CErrorReport::LogInformation(1, "<OnTimer> download OWV URL:[%s] failed (%d)", m_strPendingURL.GetString(),
                                     result);
        return;
    }
    if (m_objTeacherPerformer.GetPlayOption() == 2)
        OnPrivateCommand(CMD_TEACHER_PLAY, 0);
    else
        SetupButtonAfterTeacherPlayStop();
}

void CZorvanDlg::SetCursorFile(const char* name) {
    std::unique_ptr<wxCursor>& cursor = std::string_view(name) == "download.acu" ? m_pDownloadCursor : m_pAnalysisCursor;
    if (!cursor) {
        // Loaded once from the culture's data folder (a PNG picture); the toolkit's busy cursor
        // without a readable file, and no toolkit notice about it.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        const CString path = VDataPath(name);
        wxImage image;
        wxLogNull quiet;
        if (wxFileExists(path.GetString()) && image.LoadFile(path.GetString(), wxBITMAP_TYPE_ANY)) {
            // The pictures point with their centre.
            if (!image.HasOption(wxIMAGE_OPTION_CUR_HOTSPOT_X)) {
                image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, image.GetWidth() / 2);
                image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, image.GetHeight() / 2);
            }
            cursor = std::make_unique<wxCursor>(image);
        } else {
            cursor = std::make_unique<wxCursor>(wxCURSOR_WAIT);
        }
    }
    if (!m_pSavedCursor) m_pSavedCursor = std::make_unique<wxCursor>(GetCursor());
    SetCursor(*cursor);
}

void CZorvanDlg::RestoreCursor() {
    if (!m_pSavedCursor) return;
    SetCursor(*m_pSavedCursor);
    m_pSavedCursor.reset();
}

CString CZorvanDlg::CultureFolder() const {
    return m_pApp && !m_pApp->GetUICulture().IsEmpty() ? m_pApp->GetUICulture() : CString("en-US");
}

void CZorvanDlg::OnResultButton(int id) {
    switch (id) {
        case IDC_ALL: OnButtonAll(); return;
        case IDC_PRON: OnButtonPron(); return;
        case IDC_PITCH: OnButtonPitch(); return;
        case IDC_TIMING: OnButtonTiming(); return;
        case IDC_INTENSITY: OnButtonIntensity(); return;
        default: return;
    }
}

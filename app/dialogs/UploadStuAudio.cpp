#include "app/dialogs/UploadStuAudio.h"

#include <wx/frame.h>
#include <wx/stattext.h>

#include <system_error>

#include "app/dialogs/SkinTextDialog.h"
#include "app/dialogs/VCBmpDialog.h"
#include "audio/ErrorReport.h"
#include "platform/gui/DialogBuilder.h"
#include "platform/gui/ResourceBundle.h"

namespace {

// The result of an upload that did not run: code -1, nothing uploaded.
web::StudentAudioUploadResult NoUpload() {
    web::StudentAudioUploadResult result;
    result.code = -1;
    return result;
}

}  // namespace

CUploadStuAudio::CUploadStuAudio(wxWindow* pParent, std::unique_ptr<web::StudentAudioUploadJob> pParam)
    : m_pParent(pParent), m_pJob(std::move(pParam)) {
    if (m_pJob) m_pJob->stop = &m_stop;
}

CUploadStuAudio::~CUploadStuAudio() {
    // A worker still on the network ends within a second or so of the stop.
    m_stop = true;
    if (m_worker.joinable()) m_worker.join();
}

int CUploadStuAudio::ShowModal() {
    if (!GetHandle()) {
        if (!Create(m_pParent, wxID_ANY, DialogTitle(IDD), wxDefaultPosition, wxSize(0, 0),
                    wxCAPTION | wxSYSTEM_MENU | wxFRAME_NO_TASKBAR))
            return wxID_CANCEL;
        OnInitDialog();
    }
    const int answer = wxDialog::ShowModal();
    // Ended before the upload (the program is asked to quit): the upload ends as well.
    m_stop = true;
    if (!m_bFinished) m_result.stopped = true;
    // The upload's boxes come up once the notice has ended: a box's own modal loop over the
    // notice's would keep the notice's end from ending it.
    web::ShowResultBoxes(m_result);
    return answer;
}

void CUploadStuAudio::OnInitDialog() {
    platform::DialogTemplate dialogTemplate;
    const platform::ResourceBundle* bundle = platform::DialogBundle();
    if (!(bundle && bundle->LoadDialog(IDD, dialogTemplate) &&
          platform::BuildDialogControls(this, dialogTemplate, bundle) > 0 && FindWindow(IDC_NOTICE)))
        new wxStaticText(this, IDC_NOTICE, wxString());
    SetNotice(IDS_UPLOADING, "Uploading your vioce files... Don't close Kelo.");
    // Enter and Escape end nothing; only the worker's close does.
    SetEscapeId(wxID_NONE);
    SetAffirmativeId(wxID_NONE);
    Bind(wxEVT_CLOSE_WINDOW, &CUploadStuAudio::OnClose, this);
    SetSize(0, 0);
    Lower();
    try {
        m_worker = std::thread([this] { doUploadStudentAudio(this); });
    } catch (const std::system_error&) {
        m_pJob.reset();
        dLog(5, "CUploadStuAudio - Create Thread DoUploadStudentAudio failed.");
        CallAfter([this] { Close(); });
        return;
    }
    dLog(5, "CUploadStuAudio - UploadStudentAudio done.");
}

void CUploadStuAudio::SetNotice(UINT id, const char* fallback) {
    CString text = CSkinTextDialog::BundleString(id);
    if (text.IsEmpty()) text = fallback;
    if (auto* notice = dynamic_cast<wxStaticText*>(FindWindow(IDC_NOTICE)))
        notice->SetLabel(CSkinTextDialog::ToWx(text));
}

wxString CUploadStuAudio::GetNoticeText() const {
    const auto* notice = dynamic_cast<const wxStaticText*>(FindWindow(IDC_NOTICE));
    return notice ? notice->GetLabel() : wxString();
}

void CUploadStuAudio::OnClose(wxCloseEvent&) {
    if (IsModal()) EndModal(wxID_CANCEL);
}

DWORD doUploadStudentAudio(void* pParam) {
    auto* dialog = static_cast<CUploadStuAudio*>(pParam);
    const web::StudentAudioUploadResult result =
        dialog->m_pJob ? web::UploadStudentAudio(*dialog->m_pJob)
                       : NoUpload();
    // The answers are freed when the upload ends; the result goes to the UI
    // thread with the close.
    dialog->CallAfter([dialog, result] {
        dialog->m_pJob.reset();
        dialog->m_result = result;
        dialog->m_bFinished = true;
        if (result.code == 0 && result.uploaded) dialog->SetNotice(CUploadStuAudio::IDS_UPLOADED, "Your voice files are uploaded.");
        dialog->Close();
    });
    return static_cast<DWORD>(result.code);
}

// CUploadStuAudio: the notice shown while an oral contest's answers are
// uploaded (template 166, static 1165). It is a dialog of 0 x 0 at the bottom
// of the window order, so the learner never sees it; its modal loop keeps the
// movie's command worker waiting until the upload has ended. On creation it
// sets text 104 and starts doUploadStudentAudio, which runs the upload
// (app/web/StudentAudioUpload.h) and posts the dialog's close; only that close
// ends it (Enter and Escape do nothing). The upload's message boxes come up
// after the notice has ended, before ShowModal returns.
//
// The dialog owns the job from its construction and frees the answers with
// itself. The upload ends when the notice does: a notice ended before the
// upload (a request to quit ends it, innermost first) raises the upload's stop,
// and its destructor raises it too before it joins the worker, so closing
// waits a second or so at most for a worker on the network. UI thread.
#pragma once

#include <wx/dialog.h>

#include <atomic>
#include <memory>
#include <thread>

#include "app/web/StudentAudioUpload.h"
#include "platform/Types.h"

class wxCloseEvent;

class CUploadStuAudio : public wxDialog {
public:
    enum : int { IDD = 166, IDC_NOTICE = 1165 };
    enum : UINT { IDS_UPLOADING = 104, IDS_UPLOADED = 106 };

    CUploadStuAudio(wxWindow* pParent, std::unique_ptr<web::StudentAudioUploadJob> pParam);
    ~CUploadStuAudio() override;

    // Creates the dialog, starts the upload and runs the modal loop until the
    // worker closes it; then shows the upload's boxes.
    int ShowModal() override;
    // The upload's result, known once the modal loop has ended (stopped when
    // the notice ended first).
    const web::StudentAudioUploadResult& GetResult() const { return m_result; }
    // The notice's text now (texts 104 and 106 of the dialog bundle).
    wxString GetNoticeText() const;

private:
    friend DWORD doUploadStudentAudio(void* pParam);

    void OnInitDialog();
    void OnClose(wxCloseEvent& event);
    void SetNotice(UINT id, const char* fallback);

    wxWindow* m_pParent;
    std::unique_ptr<web::StudentAudioUploadJob> m_pJob;
    web::StudentAudioUploadResult m_result;
    bool m_bFinished = false;  // the worker's result has come
    std::atomic<bool> m_stop{false};  // the upload's stop: the notice has ended or goes
    std::thread m_worker;
};

// Worker-thread procedure of the upload; pParam is the dialog. Posts the
// dialog's close when it ends. Exit code: 0 after a completed exchange,
// 0xFFFFFFFF without answers, or the code of a failed conversion or save.
DWORD doUploadStudentAudio(void* pParam);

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
// itself; its destructor waits for the worker. UI thread, except RunFromWorker.
#pragma once

#include <wx/dialog.h>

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
    // The upload's result, known once the modal loop has ended.
    const web::StudentAudioUploadResult& GetResult() const { return m_result; }
    // The notice's text now (texts 104 and 106 of the dialog bundle).
    wxString GetNoticeText() const;

    // For a worker thread (the movie's command worker): runs the notice
    // modally on the UI thread, waits until it has closed, and gives the
    // upload's result. Without a running toolkit the upload runs on the
    // calling thread. Once the program is asked to quit it waits no longer:
    // the result is then code -1, not uploaded.
    static web::StudentAudioUploadResult RunFromWorker(wxWindow* pParent, web::StudentAudioUploadJob job);

private:
    friend DWORD doUploadStudentAudio(void* pParam);

    void OnInitDialog();
    void OnClose(wxCloseEvent& event);
    void SetNotice(UINT id, const char* fallback);

    wxWindow* m_pParent;
    std::unique_ptr<web::StudentAudioUploadJob> m_pJob;
    web::StudentAudioUploadResult m_result;
    std::thread m_worker;
};

// Worker-thread procedure of the upload; pParam is the dialog. Posts the
// dialog's close when it ends. Exit code: 0 after a completed exchange,
// 0xFFFFFFFF without answers, or the code of a failed conversion or save.
DWORD doUploadStudentAudio(void* pParam);

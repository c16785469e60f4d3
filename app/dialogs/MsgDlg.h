// CMsgDlg: the program's skinned message dialog (template 131). Mode 0 is a
// notice with OK, mode 1 a question with Yes (ends with 100) and No (101),
// mode 2 a progress notice without buttons that another thread drives
// through g_hMsgDlg: command 200 starts the progress bar (one percent per
// 800 ms tick, stopping at 95), command 300 draws the bar full and ends the
// dialog with OK half a second later. The close button ends with OK.
//
// g_hMsgDlg is the handle of the open message dialog: set when the dialog
// initialises, cleared when its modal run ends and when it is destroyed, all
// under one lock, so a worker's post reaches a live dialog or nothing.
#pragma once

#include <wx/timer.h>

#include <mutex>

#include "app/dialogs/SkinTextDialog.h"

class CMsgDlg;

class CMsgDlgHandle {
public:
    // Queues command 200 or 300 (or any command id) to the open message
    // dialog, from any thread; false (and nothing happens) when none is open.
    bool Post(int command);
    bool IsOpen() const;

    void Set(CMsgDlg* dialog);
    // Clears the handle when it still names this dialog.
    void Clear(CMsgDlg* dialog);

private:
    mutable std::mutex m_lock;
    CMsgDlg* m_dialog = nullptr;
};

extern CMsgDlgHandle g_hMsgDlg;

class CMsgDlg : public CSkinTextDialog {
public:
    enum Mode { kNotice = 0, kQuestion = 1, kProgress = 2 };
    enum : int { kYes = 100, kNo = 101, kStartProgress = 200, kComplete = 300 };
    static constexpr int kTimerId = 100;
    static constexpr int kTickMs = 800;
    static constexpr int kCloseDelayMs = 500;
    static constexpr COLORREF kColour = 0xFF0000;

    CMsgDlg(HBITMAP bitmap, int width, int height, bool bCanMove, void* pUserData, const CString& strMessage,
            int nMode, wxWindow* pParent);
    ~CMsgDlg() override;

    int ShowModal() override;
    // One tick of the progress timer: the bar grows by one percent up to 95.
    void Tick();
    int GetPercent() const { return m_nPercent; }
    // Whether command 300 (the worker's end) has come: false when the learner closed the dialog.
    bool Completed() const { return m_bCompleting; }
    int GetMode() const { return m_nMode; }

protected:
    void OnInitDialog() override;
    void DrawOver(platform::RasterPainter& dc) override;

private:
    void StartProgress();
    void OnTick(wxTimerEvent& event);
    void OnCommand(wxCommandEvent& event);
    void OnButton(wxCommandEvent& event);
    void Finish(int code);

    CString m_strMessage;
    int m_nMode;
    int m_nPercent = 0;
    wxTimer m_timer;
    wxTimer m_closeTimer;
    bool m_bCompleting = false;
    RECT m_rcText{25, 40, 285, 145};
    RECT m_rcProgress{12, 148, 288, 172};
};

#include "app/dialogs/ClipPlayer.h"

#include <wx/animate.h>
#include <wx/generic/animate.h>
#include <wx/log.h>
#include <wx/thread.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <map>
#include <memory>

wxDEFINE_EVENT(EVT_CLIP_NOTIFY, wxCommandEvent);

namespace {

// How often a playing clip is looked at: its picture is shown again (the
// control draws new frames only when painted) and a single play is checked
// for its end.
constexpr int kWatchMs = 40;

// One open clip: its picture control in the playback window, and the watch
// that shows its frames and tells the notification window when a single play
// has ended.
class Clip : public wxEvtHandler {
public:
    Clip(UINT id, wxGenericAnimationCtrl* control) : m_id(id), m_control(control), m_watch(this) {
        Bind(wxEVT_TIMER, &Clip::OnWatch, this);
    }
    ~Clip() override {
        m_watch.Stop();
        if (m_control) m_control->Destroy();
    }

    bool Play(bool looped, wxWindow* notify) {
        if (!m_control) return false;
        m_watch.Stop();
        m_control->Stop();  // back to the first frame
        m_notify = looped ? nullptr : notify;
        m_control->Play(looped);
        m_control->Refresh();
        m_watch.Start(kWatchMs);
        return true;
    }
    bool Stop() {
        if (!m_control) return false;
        m_watch.Stop();
        m_control->Stop();
        m_control->Refresh();
        return true;
    }
    wxGenericAnimationCtrl* Control() const { return m_control; }

private:
    void OnWatch(wxTimerEvent&) {
        if (m_control && m_control->IsPlaying()) {
            m_control->Refresh();
            return;
        }
        m_watch.Stop();
        if (wxWindow* notify = m_notify) {
            wxCommandEvent done(EVT_CLIP_NOTIFY, int(m_id));
            done.SetInt(1);  // played to its end
            wxPostEvent(notify, done);
        }
        m_notify = nullptr;
    }

    UINT m_id;
    wxWeakRef<wxGenericAnimationCtrl> m_control;
    wxWeakRef<wxWindow> m_notify;
    wxTimer m_watch;
};

struct Clips {
    std::map<UINT, std::unique_ptr<Clip>> open;
    UINT nextId = 1;
};

// Kept for the whole run: clips left open when the toolkit shuts down are not
// touched after it.
Clips& AllClips() {
    static Clips* clips = new Clips;
    return *clips;
}

Clip* Find(UINT id) {
    wxASSERT(wxIsMainThread());
    auto& open = AllClips().open;
    const auto it = open.find(id);
    return it == open.end() ? nullptr : it->second.get();
}

DWORD PlayClip(UINT id, bool looped, wxWindow* notify) {
    Clip* clip = Find(id);
    return clip && clip->Play(looped, notify) ? 0 : kClipBadDevice;
}

}  // namespace

UINT _PlayBegin(const char* szFileName, wxWindow* hWndPlay, wxWindow*) {
    wxASSERT(wxIsMainThread());
    if (!szFileName || !hWndPlay) return 0;
    auto* control = new wxGenericAnimationCtrl(hWndPlay, wxID_ANY, wxNullAnimation, wxPoint(0, 0),
                                               hWndPlay->GetClientSize(), wxAC_NO_AUTORESIZE | wxBORDER_NONE);
    wxAnimation clip = control->CreateAnimation();
    wxLogNull quiet;  // a file that is missing or no clip gives 0, not a toolkit notice
    if (!clip.LoadFile(wxString::FromUTF8(szFileName)) || !clip.IsOk() || clip.GetFrameCount() == 0) {
        control->Destroy();
        return 0;
    }
    control->SetAnimation(clip);
    control->Show();
    Clips& clips = AllClips();
    const UINT id = clips.nextId++;
    if (clips.nextId == 0) clips.nextId = 1;  // 0 means no clip
    clips.open[id] = std::make_unique<Clip>(id, control);
    return id;
}

DWORD _Play(UINT wDeviceID, wxWindow* hWndNotify, DWORD, DWORD) { return PlayClip(wDeviceID, false, hWndNotify); }

DWORD _PlayRepeat(UINT wDeviceID, wxWindow* hWndNotify, DWORD, DWORD) {
    return PlayClip(wDeviceID, true, hWndNotify);
}

DWORD _Stop(UINT wDeviceID) {
    Clip* clip = Find(wDeviceID);
    return clip && clip->Stop() ? 0 : kClipBadDevice;
}

DWORD _PlayEnd(UINT wDeviceID) {
    wxASSERT(wxIsMainThread());
    return AllClips().open.erase(wDeviceID) ? 0 : kClipBadDevice;
}

wxWindow* ClipWindow(UINT wDeviceID) {
    Clip* clip = Find(wDeviceID);
    return clip ? clip->Control() : nullptr;
}

bool ClipIsPlaying(UINT wDeviceID) {
    Clip* clip = Find(wDeviceID);
    return clip && clip->Control() && clip->Control()->IsPlaying();
}

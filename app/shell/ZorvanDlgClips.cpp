// The main window's clips through the clip player: the busy clip on the
// busy sign (1089) while a page or sentence loads, the smile clip on the logo
// (1035) of a page without teachers, and the four result clips (pronunciation,
// pitch, timing, intensity): each loops in its own area (controls
// 1161, 1158, 1159, 1160, at the sizes of skin items 88-91), parked at the
// skin's parking position until a graded attempt scores that dimension below
// 80; then the area moves to its skin place and the clip invites practice.
#include <wx/window.h>

#include "app/dialogs/ClipPlayer.h"
#include "app/shell/ZorvanDlg.h"
#include "audio/ErrorReport.h"

namespace {

// The clip files of the four dimensions: for the large screens, then for screen classes 1-3.
constexpr const char* kClipFiles[4][2] = {
    {"Pr000.qav", "Pr00086.qav"},
    {"Pi001.qav", "Pi00186.qav"},
    {"Ti002.qav", "Ti00286.qav"},
    {"In003.qav", "In00386.qav"},
};

constexpr const char* kBusyClip[2] = {"93267961.qav", "89177478.qav"};
constexpr const char* kSmileClip[2] = {"smile.qav", "smile86.qav"};

}  // namespace

UINT CZorvanDlg::LoopClip(wxWindow*& area, int id, const char* const (&files)[2]) {
    // The picture controls hold no children: the clip plays in an area of its own over the control.
    wxWindow* place = FindWindow(id);
    if (!place) return 0;
    if (!area) area = new wxWindow(this, wxID_ANY);
    area->SetSize(place->GetRect());
    const CString path = VDataPath(files[SmallScreen() ? 1 : 0]);
    const UINT clip = _PlayBegin(path.GetString(), area, this);
    if (clip == 0) {
        CErrorReport::LogInformation(1, "Error to load the clip [%s]", path.GetString());
        area->Hide();
        return 0;
    }
    area->Show();
    area->Raise();
    _PlayRepeat(clip, this, 0, 0);
    return clip;
}

void CZorvanDlg::EndClip(UINT& clip, wxWindow* area) {
    if (clip != 0) _PlayEnd(clip);
    clip = 0;
    if (area) area->Hide();
}

void CZorvanDlg::ShowBusyClip(bool busy) {
    if (!busy) {
        // The idle picture of the busy sign shows again.
        EndClip(m_nBusyClip, m_pBusyClipArea);
        return;
    }
    if (m_nBusyClip == 0) m_nBusyClip = LoopClip(m_pBusyClipArea, kBusySign, kBusyClip);
}

void CZorvanDlg::ShowSmileClip(bool shown) {
    if (!shown) {
        EndClip(m_nSmileClip, m_pSmileClipArea);
        return;
    }
    if (m_nSmileClip == 0) m_nSmileClip = LoopClip(m_pSmileClipArea, kLogo, kSmileClip);
}

void CZorvanDlg::OpenResultClips() {
    if (m_bResultClipsOpened) return;
    m_bResultClipsOpened = true;
    for (int i = 0; i < 4; ++i) {
        wxWindow* area = FindWindow(kClipStatics[i]);
        if (!area) continue;
        area->SetSize(m_skin.GetOutsideX(), m_skin.GetOutsideY(), m_skin.GetWidth(kClipItems[i]),
                      m_skin.GetHeight(kClipItems[i]));
        const CString path = VDataPath(kClipFiles[i][SmallScreen() ? 1 : 0]);
        m_nResultClips[i] = _PlayBegin(path.GetString(), area, this);
        if (m_nResultClips[i] == 0) {
            CErrorReport::LogInformation(1, "Error to load the clip [%s]", path.GetString());
            continue;
        }
        _PlayRepeat(m_nResultClips[i], this, 0, 0);
    }
}

void CZorvanDlg::CloseResultClips() {
    for (UINT& clip : m_nResultClips) {
        if (clip != 0) _PlayEnd(clip);
        clip = 0;
    }
    EndClip(m_nBusyClip, nullptr);
    EndClip(m_nSmileClip, nullptr);
}

UINT CZorvanDlg::GetResultClip(int dimension) const {
    return dimension >= 0 && dimension < 4 ? m_nResultClips[dimension] : 0;
}

void CZorvanDlg::PlaceLowScoreClips() {
    OpenResultClips();
    const CStudentPerformer& s = m_objStudentPerformer;
    const int scores[4] = {s.GetPronunciationScore(), s.GetPitchScore(), s.GetTimingScore(), s.GetIntensityScore()};
    for (int i = 0; i < 4; ++i)
        if (scores[i] < kClipScoreThreshold)
            if (wxWindow* area = FindWindow(kClipStatics[i]))
                area->Move(m_skin.GetPosX(kClipItems[i]), m_skin.GetPosY(kClipItems[i]));
}

void CZorvanDlg::ParkClips() {
    for (int id : kClipStatics)
        if (wxWindow* area = FindWindow(id)) area->Move(m_skin.GetOutsideX(), m_skin.GetOutsideY());
}

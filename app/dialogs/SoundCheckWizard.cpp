/*
 * Runs the sound check as four chained wizard pages that share one DSFCHECK, with its recorder,
 * volume utility and playing and recording flags. The wizard calls OnKillActive on the page being
 * left and OnSetActive on the page shown, so that one page's audio stops before the next uses the
 * recorder. The volume pages change the volume at once, and a cancel puts back what they read at
 * construction. The last page records for a set number of timer ticks, measures the samples,
 * stores the results through the caller's pointers and only then enables Finish.
 */
#include "app/dialogs/SoundCheckWizard.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "app/dialogs/DialogHost.h"
#include "app/dialogs/SkinTextDialog.h"
#include "app/dialogs/VCBmpDialog.h"
#include "app/performers/AudioPlayer.h"
#include "audio/ErrorReport.h"
#include "platform/MessageBox.h"
#include "platform/gui/DialogBuilder.h"
#include "platform/gui/ResourceBundle.h"
#include "platform/gui/WxBitmap.h"

#include <algorithm>
#include <memory>

namespace {
constexpr UINT kStrFileNotFound = 1008, kStrDeviceBusy = 1050, kStrChecking = 1052, kStrChecked = 1053,
               kStrNotChecked = 1054;
// The end of playback is polled, so the buttons change back up to about this many milliseconds
// after the sound ends.
constexpr int kPollMs = 200;

// The bundle bitmap as the toolkit draws it; empty when the bundle lacks it.
wxBitmap BundleWxBitmap(UINT id) {
    const platform::ResourceBundle* bundle = platform::DialogBundle();
    // The loaded image is owned here and deleted on return; a missing bundle and a missing bitmap
    // both end as null.
    std::unique_ptr<platform::Bitmap> image(bundle ? bundle->LoadBitmap(id) : nullptr);
    return image ? platform::ToWxBitmap(*image) : wxBitmap();
}

// The play, stop and record buttons: bundle bitmaps for the normal, pressed
// and disabled looks (the focused look is the normal one).
wxWindow* MakeImageButton(wxWindow* parent, const platform::DialogControl& control, const wxSize& size) {
    struct Looks {
        int id;
        UINT normal, pressed, disabled;
    };
    // Control id first, then the normal, pressed and disabled bitmaps in the order of the fields.
    // 1043 and 1046 share one look, 1042 and 1047 another.
    static constexpr Looks kLooks[] = {{1043, 148, 150, 149}, {1046, 148, 150, 149}, {1042, 153, 151, 152},
                                       {1047, 153, 151, 152}, {1045, 156, 154, 155}};
    const auto id = static_cast<wxWindowID>(control.id);
    for (const Looks& looks : kLooks) {
        if (looks.id != id) continue;
        auto* button = new wxBitmapButton(parent, id, BundleWxBitmap(looks.normal), wxDefaultPosition, size,
                                          wxBORDER_NONE);
        button->SetBitmapPressed(BundleWxBitmap(looks.pressed));
        button->SetBitmapDisabled(BundleWxBitmap(looks.disabled));
        return button;
    }
    // An id outside the table gets a plain button, created here without a label.
    return new wxButton(parent, id, wxString(), wxDefaultPosition, size);
}
// Wraps a text to the page's text column and gives it the height of its
// wrapped lines in its own font. The toolkit's own measure can lag behind a
// font set on a page not yet shown, and the dialog template's height suits
// some faces only.
void WrapToColumn(wxStaticText* label) {
    // Wrap puts line breaks into the label itself, which is why they can be counted below: two
    // breaks make three lines, and at 16 pixels a line the minimum height becomes 48 unless it was
    // already larger.
    label->Wrap(420);
    const wxString text = label->GetLabel();
    if (text.empty()) return;
    int width = 0, lineHeight = 0;
    const wxFont font = label->GetFont();
    // The font is passed explicitly so that the measure does not depend on what the window
    // currently uses. Only the height is needed.
    label->GetTextExtent("Ag", &width, &lineHeight, nullptr, nullptr, &font);
    const int lines = static_cast<int>(text.Freq('\n')) + 1;
    wxSize size = label->GetMinSize();
    size.y = std::max(size.y, lines * lineHeight);
    label->SetMinSize(size);
}
}  // namespace

// --- CWizardPage ---

CWizardPage::CWizardPage(wxWizard* sheet, SheetPos pos, UINT nIDTemplate, DSFCHECK* pParam)
    : wxWizardPageSimple(sheet), m_pSheet(sheet), m_pos(pos), m_pParam(pParam) {
    platform::DialogTemplate dialogTemplate;
    const platform::ResourceBundle* bundle = platform::DialogBundle();
    // Without the bundle or the template the page stays without controls, so code that looks up a
    // control has to accept null.
    if (bundle && bundle->LoadDialog(nIDTemplate, dialogTemplate))
        platform::BuildDialogControls(this, dialogTemplate, bundle, MakeImageButton);
}

CWizardPage::TextFont CWizardPage::FontOf(int id) {
    if (id == kTitle) return {18, true};
    // These four labels stand in LayOut's left column, around the slider and the buttons.
    if (id == 1040 || id == 1041 || id == 1049 || id == 1050) return {8, false};
    return {10, false};
}

void CWizardPage::ApplyFonts() {
    const wxString face = CSkinTextDialog::ToWx(CSkinTextDialog::DialogFace());
    for (wxWindow* child : GetChildren()) {
        // Only static texts take the dialog face; buttons, sliders and gauges keep their own font.
        if (!dynamic_cast<wxStaticText*>(child)) continue;
        const TextFont font = FontOf(child->GetId());
        child->SetFont(wxFont(wxFontInfo(font.points).FaceName(face).Bold(font.bold)));
    }
}

// Derived constructors call this once their controls exist. The help address is replaced first, so
// that wrapping measures the final text.
void CWizardPage::LayOut() {
    if (auto* help = dynamic_cast<wxStaticText*>(FindWindow(kHelpText));
        help && !m_pParam->strHelpAddress.IsEmpty())
        help->SetLabel(wxString::FromUTF8(
            soundcheck::WithWebAddress(help->GetLabel().utf8_string(), m_pParam->strHelpAddress.str())));
    // Fonts come before wrapping, because both the line breaks and the line height depend on them.
    ApplyFonts();
    // On the left, top down: "Loud", the slider, "Soft", the slider's caption
    // and the buttons; the texts and the noise check on the right.
    static constexpr int kLeftOrder[] = {1040, 1049, 1039, 1044, 1041, 1050, 1037, 1048,
                                         1045, 1042, 1043, 1046, 1047};
    auto* left = new wxBoxSizer(wxVERTICAL);
    auto* right = new wxBoxSizer(wxVERTICAL);
    // Ids the page does not have are skipped, so one order serves the different pages. The two
    // sliders, 1039 and 1044, get proportion 1 and take the column's spare height.
    for (int id : kLeftOrder)
        if (wxWindow* control = FindWindow(id))
            left->Add(control, id == 1039 || id == 1044 ? 1 : 0, wxALIGN_CENTER | wxALL, 2);
    for (wxWindow* child : GetChildren()) {
        // A window may belong to one sizer only, so whatever the left column took is left out
        // here.
        if (left->GetItem(child)) continue;
        if (auto* label = dynamic_cast<wxStaticText*>(child)) WrapToColumn(label);
        // A button keeps its own width; texts and the progress bar take the column's.
        right->Add(child, 0, dynamic_cast<wxButton*>(child) ? wxALL : wxEXPAND | wxALL, 3);
    }
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // A sizer that was never added has no owner and must be deleted by hand; the right column then
    // fills the page alone.
    if (left->IsEmpty())
        delete left;
    else
        row->Add(left, 0, wxEXPAND | wxRIGHT, 8);
    row->Add(right, 1, wxEXPAND);
    // This also sets the page's minimum size, which FitPagesToTheirTexts later compares against.
    SetSizerAndFit(row);
}

// Next and Finish are the same toolkit button, wxID_FORWARD. On the last page it stays disabled
// until bFinish is true, and Back works only on middle and last pages.
void CWizardPage::SetWizardButtons(bool bFinish) {
    wxWindow* back = m_pSheet->FindWindow(wxID_BACKWARD);
    wxWindow* next = m_pSheet->FindWindow(wxID_FORWARD);
    if (back) back->Enable(m_pos == kMiddle || m_pos == kLast);
    if (next) next->Enable(m_pos != kLast || bFinish);
}

void CWizardPage::StopPlayback() {
    // The recorder is stopped only when the flag says a page started playback; the flag is cleared
    // in either case.
    if (m_pParam->bPlaying && m_pParam->pRecorder) m_pParam->pRecorder->PlayStop();
    m_pParam->bPlaying = 0;
}

void CWizardPage::Enable(int id, bool enable) {
    if (wxWindow* control = FindWindow(id)) control->Enable(enable);
}

void CWizardPage::SetText(int id, const CString& text) {
    if (auto* label = dynamic_cast<wxStaticText*>(FindWindow(id))) {
        // A new label loses the earlier line breaks, so it is wrapped again to the same 420 as in
        // WrapToColumn, and the page is laid out for its new height.
        label->SetLabel(CSkinTextDialog::ToWx(text));
        label->Wrap(420);
        Layout();
    }
}

// --- CVolumePage ---

CVolumePage::CVolumePage(wxWizard* sheet, UINT nIDTemplate, DSFCHECK* pParam, int sliderId, bool speaker)
    : CWizardPage(sheet, kMiddle, nIDTemplate, pParam),
      m_timer(this),
      m_slider(
          [pParam, speaker] {
              // -1 is the failure value VolumeSlider expects: the volume counts as unread and
              // Restore leaves it alone. Both functions keep the pParam pointer, so the structure
              // must outlive the page.
              if (!pParam->pUtility) return -1;
              return speaker ? pParam->pUtility->GetSpeakerVolume() : pParam->pUtility->GetMicrophoneVolume();
          },
          [pParam, speaker](ULONG volume) {
              if (!pParam->pUtility) return -1;
              return speaker ? pParam->pUtility->SetSpeakerVolume(volume)
                             : pParam->pUtility->SetMicrophoneVolume(volume);
          }) {
    // The volume is read when the wizard is built, not when the page is shown, so a cancel returns
    // to the level from before the wizard ran. It must precede SetValue below, which needs the
    // position.
    m_slider.Init();
    m_pSlider = dynamic_cast<wxSlider*>(FindWindow(sliderId));
    if (m_pSlider) {
        // The toolkit's vertical slider has its minimum at the top, as the
        // position counts: 0 (loud) at the top.
        m_pSlider->SetRange(0, soundcheck::kSliderMax);
        m_pSlider->SetTickFreq(soundcheck::kSliderTickStep);
        m_pSlider->SetPageSize(soundcheck::kSliderPageStep);
        m_pSlider->SetLineSize(1);
        m_pSlider->SetValue(m_slider.Position());
        m_pSlider->SetMinSize(wxSize(-1, 140));
        // One gesture can raise several of these events, such as thumb tracking followed by the
        // final change. MoveTo ignores a repeated position, so the volume is set once for each new
        // one.
        m_pSlider->Bind(wxEVT_SCROLL_CHANGED, &CVolumePage::OnScroll, this);
        m_pSlider->Bind(wxEVT_SCROLL_THUMBTRACK, &CVolumePage::OnScroll, this);
        m_pSlider->Bind(wxEVT_SCROLL_LINEUP, &CVolumePage::OnScroll, this);
        m_pSlider->Bind(wxEVT_SCROLL_LINEDOWN, &CVolumePage::OnScroll, this);
        m_pSlider->Bind(wxEVT_SCROLL_PAGEUP, &CVolumePage::OnScroll, this);
        m_pSlider->Bind(wxEVT_SCROLL_PAGEDOWN, &CVolumePage::OnScroll, this);
        m_pSlider->Bind(wxEVT_SCROLL_TOP, &CVolumePage::OnScroll, this);
        m_pSlider->Bind(wxEVT_SCROLL_BOTTOM, &CVolumePage::OnScroll, this);
    }
}

void CVolumePage::MoveSlider(int position) {
    m_slider.MoveTo(position);
    // The control shows the clamped position actually taken. SetValue raises no scroll event in
    // wxWidgets, so this does not call OnScroll again.
    if (m_pSlider) m_pSlider->SetValue(m_slider.Position());
}

void CVolumePage::RestoreVolume() {
    m_slider.Restore();
    if (m_pSlider) m_pSlider->SetValue(m_slider.Position());
}

void CVolumePage::OnScroll(wxScrollEvent& event) {
    MoveSlider(event.GetPosition());
    event.Skip();
}

// --- CSpeakerPage ---

CSpeakerPage::CSpeakerPage(wxWizard* sheet, DSFCHECK* pParam) : CVolumePage(sheet, 142, pParam, 1039, true) {
    // The home directory must end with a separator, as none is added: "/opt/app/" with the culture
    // "en" gives "/opt/app/VData/en/SpeakerTest.owv".
    m_strTestFile = pParam->strHomeDir + "VData/" + pParam->strCulture + "/SpeakerTest.owv";
    Enable(kStop, false);
    Enable(kPlay, true);
    Bind(wxEVT_BUTTON, &CSpeakerPage::OnPlay, this, kPlay);
    Bind(wxEVT_BUTTON, &CSpeakerPage::OnStop, this, kStop);
    Bind(wxEVT_TIMER, &CSpeakerPage::OnTimer, this);
    LayOut();
}

void CSpeakerPage::OnSetActive() {
    // Stops the recorder whatever bPlaying says, unlike StopPlayback, because the file opened
    // below replaces what it works on.
    if (m_pParam->pRecorder) m_pParam->pRecorder->PlayStop();
    m_pParam->bPlaying = 0;
    Enable(kPlay, true);
    Enable(kStop, false);
    // Opened again on each visit, since the recording page uses the same recorder; OnPlay relies
    // on this file being loaded.
    if (m_pParam->pRecorder) m_pParam->pRecorder->Open(m_strTestFile);
    SetWizardButtons(false);
}

void CSpeakerPage::OnPlay(wxCommandEvent&) {
    // A running timer means the last playback is still being watched, so a second press is
    // ignored.
    if (TimerRunning() || !m_pParam->pRecorder) return;
    if (!m_pParam->pRecorder->IsLoaded()) {
        // The test sentence could not be read: name the file, the device is not to blame.
        platform::MessageBox(CSkinTextDialog::BundleString(kStrFileNotFound) + "\n" + m_strTestFile,
                             g_strMsgTitle, MB_OK);
        return;
    }
    if (m_pParam->pRecorder->Play(-1, -1) < 0) {
        platform::MessageBox(CSkinTextDialog::BundleString(kStrDeviceBusy), g_strMsgTitle, MB_OK);
        Enable(kStop, false);
        Enable(kPlay, true);
        return;
    }
    Enable(kStop, true);
    // From here OnTimer watches the playback and sets the buttons back when the sound ends by
    // itself.
    m_timer.Start(kPollMs);
    m_pParam->bPlaying = 1;
    Enable(kPlay, false);
}

void CSpeakerPage::OnStop(wxCommandEvent&) {
    if (m_pParam->pRecorder) m_pParam->pRecorder->PlayStop();
    Enable(kStop, false);
    Enable(kPlay, true);
    m_timer.Stop();
    m_pParam->bPlaying = 0;
}

void CSpeakerPage::OnTimer(wxTimerEvent&) {
    // Keeps polling while sound comes out; without a recorder the first tick ends it. bPlaying is
    // not touched here but cleared by OnStop or when the page is left or shown again.
    if (m_pParam->pRecorder && m_pParam->pRecorder->GetWaveOut().myIsPlaying()) return;
    m_timer.Stop();
    Enable(kPlay, true);
    Enable(kStop, false);
}

// The timer stops together with the playback, so no tick changes the buttons of a page that is no
// longer shown. The result is true in any case: this page never blocks a change.
bool CSpeakerPage::OnKillActive() {
    if (m_pParam->bPlaying) {
        if (m_pParam->pRecorder) m_pParam->pRecorder->PlayStop();
        m_pParam->bPlaying = 0;
        m_timer.Stop();
    }
    return true;
}

// --- CRecordPage ---

CRecordPage::CRecordPage(wxWizard* sheet, DSFCHECK* pParam) : CVolumePage(sheet, 143, pParam, 1044, false) {
    Enable(kStop, false);
    // Play becomes available only after a recording has been stopped.
    Enable(kPlay, false);
    Enable(kRecord, true);
    Bind(wxEVT_BUTTON, &CRecordPage::OnRecord, this, kRecord);
    Bind(wxEVT_BUTTON, &CRecordPage::OnStop, this, kStop);
    Bind(wxEVT_BUTTON, &CRecordPage::OnPlay, this, kPlay);
    Bind(wxEVT_TIMER, &CRecordPage::OnTimer, this);
    LayOut();
}

// Each visit starts afresh: Play is disabled even when an earlier visit made a recording.
void CRecordPage::OnSetActive() {
    StopPlayback();
    Enable(kStop, false);
    Enable(kPlay, false);
    Enable(kRecord, true);
    m_pParam->bRecording = 0;
    SetWizardButtons(false);
}

void CRecordPage::OnRecord(wxCommandEvent&) {
    // RecordStart reports success as 1; anything else counts as a failure, and the buttons and the
    // flag stay as they were.
    if (m_pParam->pRecorder && m_pParam->pRecorder->RecordStart() != 1) {
        // The microphone cannot be opened: nothing records, Record stays available.
        platform::MessageBox(CSkinTextDialog::BundleString(kStrDeviceBusy), g_strMsgTitle, MB_OK);
        return;
    }
    Enable(kRecord, false);
    Enable(kStop, true);
    Enable(kPlay, false);
    m_pParam->bRecording = 1;
}

void CRecordPage::OnStop(wxCommandEvent&) {
    if (m_pParam->pRecorder) m_pParam->pRecorder->RecordStop();
    Enable(kStop, false);
    // Play is enabled without looking at the result; OnPlay itself deals with an empty recording.
    Enable(kPlay, true);
    Enable(kRecord, true);
    m_pParam->bRecording = 0;
}

void CRecordPage::OnPlay(wxCommandEvent&) {
    if (TimerRunning() || !m_pParam->pRecorder) return;
    // Nothing recorded yet: nothing to play, Record and Play stay available.
    if (m_pParam->pRecorder->GetCOWave()->GetBufferSize() == 0) {
        Enable(kStop, false);
        Enable(kRecord, true);
        Enable(kPlay, true);
        return;
    }
    const int result = m_pParam->pRecorder->Play(-1, -1);
    if (result < 0) {
        platform::MessageBox(CSkinTextDialog::BundleString(kStrDeviceBusy), g_strMsgTitle, MB_OK);
        Enable(kStop, false);
        Enable(kPlay, true);
        Enable(kRecord, true);
        // The message tells the learner only that the device is busy, so the recorder's own result
        // goes to the log.
        CErrorReport::LogInformation(1, "<OnBtnPlay> Play failed. (%d)", result);
        return;
    }
    // Stop stays disabled during playback here, unlike on the speaker page: the sound runs to its
    // end or until the page is left.
    Enable(kStop, false);
    Enable(kRecord, false);
    Enable(kPlay, false);
    // Only with samples does the timer run, whose last tick enables the buttons. Without any, no
    // tick would come, so they are enabled at once.
    if (m_pParam->pRecorder->GetCOWave()->GetBufferSize() > 0) {
        m_timer.Start(kPollMs);
    } else {
        Enable(kRecord, true);
        Enable(kPlay, true);
    }
    m_pParam->bPlaying = 1;
}

void CRecordPage::OnTimer(wxTimerEvent&) {
    if (m_pParam->pRecorder && m_pParam->pRecorder->GetWaveOut().myIsPlaying()) return;
    m_timer.Stop();
    Enable(kStop, false);
    Enable(kRecord, true);
    Enable(kPlay, true);
}

// Recording and playback have separate flags and each is stopped only when its own is set. The
// page change is never refused.
bool CRecordPage::OnKillActive() {
    if (m_pParam->bRecording) {
        if (m_pParam->pRecorder) m_pParam->pRecorder->RecordStop();
        m_pParam->bRecording = 0;
    }
    if (m_pParam->bPlaying) {
        if (m_pParam->pRecorder) m_pParam->pRecorder->PlayStop();
        m_pParam->bPlaying = 0;
        m_timer.Stop();
    }
    return true;
}

// --- CEnvTestPage ---

CEnvTestPage::CEnvTestPage(wxWizard* sheet, DSFCHECK* pParam)
    : CWizardPage(sheet, kLast, 144, pParam), m_timer(this) {
    // The check's line keeps room for the longest text it shows.
    CString longest;
    // Length is counted in characters of the bundle's code page, an estimate of the width rather
    // than a measure.
    for (UINT id : {kStrChecking, kStrChecked, kStrDeviceBusy})
        if (const CString text = CSkinTextDialog::BundleString(id); text.GetLength() > longest.GetLength())
            longest = text;
    // The longest text has to be in place before LayOut, so that the line is measured with it.
    SetText(kText, longest);
    if (auto* gauge = dynamic_cast<wxGauge*>(FindWindow(kProgress))) {
        gauge->SetRange(100);
        gauge->SetValue(0);
    }
    Bind(wxEVT_BUTTON, &CEnvTestPage::OnCheck, this, kCheck);
    Bind(wxEVT_TIMER, &CEnvTestPage::OnTimer, this);
    LayOut();
    // Fixes the measured size as the minimum before the text is emptied, so the page keeps its
    // shape when the messages change.
    if (wxWindow* text = FindWindow(kText)) text->SetMinSize(text->GetSize());
    SetText(kText, CString());
}

void CEnvTestPage::OnSetActive() {
    StopPlayback();
    if (m_pParam->pRecorder && m_pParam->pRecorder->IsRecording()) m_pParam->pRecorder->RecordStop();
    // m_bDone is set only by a successful Measure, so the page first opens with Finish disabled.
    SetWizardButtons(m_bDone);
}

bool CEnvTestPage::OnKillActive() {
    // Leaving during a check abandons it: the timer, tick count, gauge, recording and text are
    // reset and no result is stored, so a later check starts from zero.
    if (!IsChecking()) return true;
    m_timer.Stop();
    m_nTick = 0;
    if (auto* gauge = dynamic_cast<wxGauge*>(FindWindow(kProgress))) gauge->SetValue(0);
    if (m_pParam->pRecorder && m_pParam->pRecorder->IsRecording()) m_pParam->pRecorder->RecordStop();
    SetText(kText, CString());
    return true;
}

void CEnvTestPage::OnCheck(wxCommandEvent&) {
    // The running timer marks a check in progress; a second press must not start the recording
    // again.
    if (m_timer.IsRunning()) return;
    m_timer.Start(kTickMs);
    if (m_pParam->pRecorder) m_pParam->pRecorder->RecordStart();
    SetText(kText, CSkinTextDialog::BundleString(kStrChecking));
}

void CEnvTestPage::OnTimer(wxTimerEvent&) {
    // The gauge is set before the count goes up: the first tick shows 0, the fourth 30. The
    // minimum keeps it within the range of 100.
    if (auto* gauge = dynamic_cast<wxGauge*>(FindWindow(kProgress))) gauge->SetValue(std::min(100, m_nTick * 10));
    // Ticks before the last one only move the gauge; the one that brings the count to kTicks goes
    // on to Measure.
    if (++m_nTick < kTicks) return;
    Measure();
}

void CEnvTestPage::Measure() {
    // The timer stops first, so no further tick can arrive while the result is worked out or a
    // message stands.
    m_timer.Stop();
    m_nTick = 0;
    if (auto* gauge = dynamic_cast<wxGauge*>(FindWindow(kProgress))) gauge->SetValue(0);
    std::optional<soundcheck::NoiseLevel> level;
    // The buffer is read only after the recording has stopped successfully. A failed stop and an
    // empty recording both leave level without a value and share the branch below.
    if (m_pParam->pRecorder && m_pParam->pRecorder->RecordStop() == 1) {
        const COWave* wave = m_pParam->pRecorder->GetCOWave();
        // The size is in bytes and a sample takes two: 16000 bytes make 8000 samples.
        level = soundcheck::MeasureNoise(reinterpret_cast<const std::int16_t*>(wave->GetBuffer()),
                                         wave->GetBufferSize() / sizeof(std::int16_t));
    }
    if (!level) {
        // Nothing was recorded: nothing is stored, and the check can run again.
        SetText(kText, CSkinTextDialog::BundleString(kStrDeviceBusy));
        return;
    }
    CErrorReport::LogInformation(5, "<OnEnvTest> nAverage = %d", level->average);
    // Either pointer may be null. They are written only after a successful measure, so a failed or
    // abandoned check leaves the caller's values alone.
    if (m_pParam->lpdwAverage) *m_pParam->lpdwAverage = level->average;
    if (m_pParam->lpdwMean) *m_pParam->lpdwMean = level->mean;
    CErrorReport::LogInformation(
        5, "<OnEnvTest> Recording Total Samples (Silent Wave) = %u, Average Value = %d, Mean = %u",
        static_cast<unsigned>(level->sampleCount), level->average, static_cast<unsigned>(level->mean));
    CErrorReport::LogInformation(5, "<OnEnvTest> (Max, Min) = (%d, %d)", level->largest, level->smallest);
    SetText(kText, CSkinTextDialog::BundleString(kStrChecked));
    m_bDone = true;
    // Finish alone remains.
    if (wxWindow* back = m_pSheet->FindWindow(wxID_BACKWARD)) back->Enable(false);
    // A cancel after this point would put the old volumes back, although the noise was measured at
    // the present ones.
    if (wxWindow* cancel = m_pSheet->FindWindow(wxID_CANCEL)) cancel->Enable(false);
    // The text asks for Finish: the focus goes there, so Return presses it, not another check.
    if (wxWindow* next = m_pSheet->FindWindow(wxID_FORWARD)) {
        next->Enable(true);
        next->SetFocus();
    }
}

// --- CSoundCheckWizard ---

CSoundCheckWizard::CSoundCheckWizard(wxWindow* parent, DSFCHECK* pParam)
    : wxWizard(parent, wxID_ANY, DialogTitle(141)) {
    // The wizard is the pages' parent and destroys them. All four are built now, so both volumes
    // are read before the first page shows.
    m_pWelcome = new CWelcomePage(this, pParam);
    m_pSpeaker = new CSpeakerPage(this, pParam);
    m_pRecord = new CRecordPage(this, pParam);
    m_pEnvTest = new CEnvTestPage(this, pParam);
    // Chain links both ways, so Back follows the same order as Next.
    wxWizardPageSimple::Chain(m_pWelcome, m_pSpeaker);
    wxWizardPageSimple::Chain(m_pSpeaker, m_pRecord);
    wxWizardPageSimple::Chain(m_pRecord, m_pEnvTest);
    // With each page in the sizer the wizard is sized for the largest one, not just for the first.
    GetPageAreaSizer()->Add(m_pWelcome);
    GetPageAreaSizer()->Add(m_pSpeaker);
    GetPageAreaSizer()->Add(m_pRecord);
    GetPageAreaSizer()->Add(m_pEnvTest);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &CSoundCheckWizard::OnPageChanging, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGED, &CSoundCheckWizard::OnPageChanged, this);
    Bind(wxEVT_WIZARD_CANCEL, &CSoundCheckWizard::OnCancel, this);
    Bind(wxEVT_CHAR_HOOK, &CSoundCheckWizard::OnCharHook, this);
}

// True when the learner finished the wizard, false on cancel.
bool CSoundCheckWizard::Run() { return RunWizard(m_pWelcome); }

void CSoundCheckWizard::OnPageChanging(wxWizardEvent& event) {
    // In the changing event GetPage is the page being left; in the changed event below it is the
    // page now shown.
    if (auto* page = dynamic_cast<CWizardPage*>(event.GetPage()); page && !page->OnKillActive()) event.Veto();
}

void CSoundCheckWizard::OnPageChanged(wxWizardEvent& event) {
    if (auto* page = dynamic_cast<CWizardPage*>(event.GetPage())) page->OnSetActive();
    // Put off until the current event is done, because the toolkit measures the texts properly
    // only once the wizard is up.
    CallAfter(&CSoundCheckWizard::FitPagesToTheirTexts);
}

// The texts' fonts take effect once the wizard is on the screen; a face that
// the toolkit measured differently before then needs more room now.
void CSoundCheckWizard::FitPagesToTheirTexts() {
    CWizardPage* pages[] = {m_pWelcome, m_pSpeaker, m_pRecord, m_pEnvTest};
    bool grown = false;
    for (CWizardPage* page : pages) {
        const wxSize before = page->GetMinSize();
        // The toolkit caches each control's best size; without dropping it the sizer would
        // calculate with the old measure again.
        for (wxWindow* child : page->GetChildren()) child->InvalidateBestSize();
        page->GetSizer()->SetSizeHints(page);
        const wxSize after = page->GetMinSize();
        // Growth in one direction on one page is enough: from 440 by 300 to 440 by 316 counts.
        grown = grown || after.x > before.x || after.y > before.y;
    }
    // This runs after each page change, so the window is left alone unless a page needs more room.
    if (!grown) return;
    Fit();
    Layout();
    if (wxWizardPage* page = GetCurrentPage()) page->Layout();
}

void CSoundCheckWizard::OnCancel(wxWizardEvent& event) {
    // The order matters: the page stops its sound or recording first, then the volumes go back,
    // and only then does the message wait for the learner.
    if (auto* page = dynamic_cast<CWizardPage*>(event.GetPage())) page->OnKillActive();
    // Both pages are restored whichever one is shown; a slider that was never moved changes
    // nothing.
    m_pSpeaker->RestoreVolume();
    m_pRecord->RestoreVolume();
    platform::MessageBox(CSkinTextDialog::BundleString(kStrNotChecked), g_strMsgTitle, MB_OK | MB_ICONINFORMATION);
    event.Skip();
}

// The toolkit's wizard gives Return to the focused control only: with the
// focus on a page's text, on a button the page has just disabled or nowhere,
// Return would do nothing.
void CSoundCheckWizard::OnCharHook(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    wxWindow* next = FindWindow(wxID_FORWARD);
    const wxWindow* focus = FindFocus();
    // An enabled button other than Next, such as Play, keeps Return for itself. A disabled one
    // does not count, so Return then falls to Next.
    const bool onOtherButton = focus && focus != next && dynamic_cast<const wxButton*>(focus) && focus->IsEnabled();
    // Other keys, Return with a modifier, and Return while Next is hidden or disabled take their
    // usual way through the toolkit.
    if (event.GetModifiers() != wxMOD_NONE || (key != WXK_RETURN && key != WXK_NUMPAD_ENTER) || onOtherButton ||
        !next || !next->IsShownOnScreen() || !next->IsEnabled()) {
        event.Skip();
        return;
    }
    // Sent as an ordinary press of Next, so the page change runs through the same events and
    // OnKillActive as a mouse click.
    wxCommandEvent click(wxEVT_BUTTON, wxID_FORWARD);
    // The wizard tells Next from Back by the event's object, so it has to be set.
    click.SetEventObject(next);
    next->ProcessWindowEvent(click);
}

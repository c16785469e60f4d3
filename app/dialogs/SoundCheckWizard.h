// The sound-check wizard: welcome, speaker volume (step 1), recording volume
// (step 2) and background noise (step 3), each page made from its template.
// The speaker page plays the test sentence "VData/<culture>/SpeakerTest.owv"
// of the home folder; the recording page records the learner and plays the
// recording back; the noise page records 2.4 s and stores the noise level
// through the record's pointers. Leaving a page stops what it plays or
// records; entering a page stops a playback left running. Steps 1 and 2 end
// by naming a web page for help: the deployment's help page where it has
// one (DSFCHECK::strHelpAddress). Cancel shows
// string 1054 and puts back the speaker and recording volumes the wizard
// found when it opened. After a noise check only Finish remains. Return
// presses Next or Finish, unless another button has the focus (Return
// presses that one).
//
// UI thread only; the record and its audio objects outlive the wizard.
#pragma once

#include <wx/timer.h>
#include <wx/wizard.h>

#include <cstdint>
#include <memory>

#include "app/dialogs/SoundCheck.h"
#include "platform/CString.h"
#include "platform/Types.h"

class COAudioRecorder;
class COAudioUtility;
class wxSlider;

// What the main window hands to the wizard.
struct DSFCHECK {
    CString strHomeDir;   // with a trailing '/'
    CString strCulture;   // the main window's culture folder
    // The help page that the steps' last texts name in place of their own
    // web address; empty keeps theirs.
    CString strHelpAddress;
    DWORD* lpdwValue = nullptr;
    INT* lpdwAverage = nullptr;
    DWORD* lpdwMean = nullptr;
    std::int32_t bPlaying = 0;
    std::int32_t bRecording = 0;
    void* pDialog = nullptr;
    COAudioRecorder* pRecorder = nullptr;
    COAudioUtility* pUtility = nullptr;
};

class CWizardPage : public wxWizardPageSimple {
public:
    enum SheetPos { kAlone = 0, kFirst = 1, kMiddle = 2, kLast = 3 };
    CWizardPage(wxWizard* sheet, SheetPos pos, UINT nIDTemplate, DSFCHECK* pParam);

    // The sheet's buttons for this page: Back where a page comes before,
    // Next, or Finish (disabled unless bFinish on the last page).
    void SetWizardButtons(bool bFinish);
    // The texts' fonts, in the dialog face: the title (1036) 18 points bold,
    // the volume captions (1040, 1041, 1049, 1050) 8, every other text 10.
    static constexpr int kTitle = 1036;
    // The text of steps 1 and 2 that names a web page for help.
    static constexpr int kHelpText = 1032;
    struct TextFont {
        int points;
        bool bold;
    };
    static TextFont FontOf(int id);
    // Stops what the page plays or records; false keeps the page.
    virtual bool OnKillActive() { return true; }
    virtual void OnSetActive() { SetWizardButtons(false); }

protected:
    // Stops a playback left running and clears the playing flag.
    void StopPlayback();
    void Enable(int id, bool enable);
    void SetText(int id, const CString& text);
    // The fonts above on the page's texts, then the page laid out.
    void LayOut();

    void ApplyFonts();

    wxWizard* m_pSheet;
    SheetPos m_pos;
    DSFCHECK* m_pParam;
};

class CWelcomePage : public CWizardPage {
public:
    CWelcomePage(wxWizard* sheet, DSFCHECK* pParam) : CWizardPage(sheet, kFirst, 141, pParam) { LayOut(); }
};

// The slider pages share their slider handling.
class CVolumePage : public CWizardPage {
public:
    CVolumePage(wxWizard* sheet, UINT nIDTemplate, DSFCHECK* pParam, int sliderId, bool speaker);
    int GetSliderPosition() const { return m_slider.Position(); }
    // Moves the slider as the learner would, to a position.
    void MoveSlider(int position);
    // Puts back the volume the page found when it was made.
    void RestoreVolume();

protected:
    bool TimerRunning() const { return m_timer.IsRunning(); }
    wxTimer m_timer;

private:
    void OnScroll(wxScrollEvent& event);
    soundcheck::VolumeSlider m_slider;
    wxSlider* m_pSlider = nullptr;
};

class CSpeakerPage : public CVolumePage {
public:
    enum : int { kPlay = 1042, kStop = 1043 };
    CSpeakerPage(wxWizard* sheet, DSFCHECK* pParam);
    void OnSetActive() override;
    bool OnKillActive() override;
    const CString& GetTestFile() const { return m_strTestFile; }

private:
    void OnPlay(wxCommandEvent& event);
    void OnStop(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    CString m_strTestFile;
};

class CRecordPage : public CVolumePage {
public:
    enum : int { kRecord = 1045, kStop = 1046, kPlay = 1047 };
    CRecordPage(wxWizard* sheet, DSFCHECK* pParam);
    void OnSetActive() override;
    bool OnKillActive() override;

private:
    void OnRecord(wxCommandEvent& event);
    void OnStop(wxCommandEvent& event);
    void OnPlay(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
};

class CEnvTestPage : public CWizardPage {
public:
    enum : int { kCheck = 1052, kProgress = 1051, kText = 1030 };
    static constexpr int kTickMs = 150;
    static constexpr int kTicks = 16;
    CEnvTestPage(wxWizard* sheet, DSFCHECK* pParam);
    void OnSetActive() override;
    // A check under way ends without a measurement: its timer and recording
    // stop, nothing is stored and the check can run again.
    bool OnKillActive() override;
    bool IsDone() const { return m_bDone; }
    // A check under way: its timer runs until it measures.
    bool IsChecking() const { return m_timer.IsRunning(); }

private:
    void OnCheck(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void Measure();

    wxTimer m_timer;
    int m_nTick = 0;
    bool m_bDone = false;
};

// The sheet with its four pages; RunWizard gives true for Finish.
class CSoundCheckWizard : public wxWizard {
public:
    CSoundCheckWizard(wxWindow* parent, DSFCHECK* pParam);
    bool Run();

    CWelcomePage* m_pWelcome;
    CSpeakerPage* m_pSpeaker;
    CRecordPage* m_pRecord;
    CEnvTestPage* m_pEnvTest;

private:
    void OnPageChanging(wxWizardEvent& event);
    void OnPageChanged(wxWizardEvent& event);
    void OnCancel(wxWizardEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void FitPagesToTheirTexts();
};

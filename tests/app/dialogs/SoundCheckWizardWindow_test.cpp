// Window tests of the sound-check wizard on the fake audio device and mixer
// (under tools/xvfb-test.sh): the wizard runs modally with a script of steps,
// its buttons clicked through the toolkit's input simulator; capture blocks
// of known samples are delivered while the noise check records.
// Screenshots wizard-0.png to wizard-3.png. The volume sliders are also
// checked on the real mixer, read back with pactl from the PulseAudio null
// devices of the test command.
#include <gtest/gtest.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/tokenzr.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/SkinTextDialog.h"
#include "app/dialogs/SoundCheckWizard.h"
#include "app/performers/AudioPlayer.h"
#include "app/shell/WindowedMessageBox.h"
#include "engine/frontend/VamloEngine.h"
#include "platform/MessageBox.h"
#include "platform/audio/FakeAudio.h"
#include "platform/audio/Mixer.h"
#include "platform/CodePage.h"
#include "platform/gui/Screen.h"
#include "tests/app/dialogs/SkinnedDialogFixture.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WxTestApp.h"
#include "tests/support/audio_DeviceTest.h"

namespace {

class SoundCheckWizardWindow : public SkinnedDialogFixture {
protected:
    void SetUp() override {
        SkinnedDialogFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        setenv("KELO_AUDIO", "fake", 1);
        // The dialog face the program reads from the bundle at start-up.
        g_strDlgFont = CSkinTextDialog::BundleString(5001);
        ASSERT_FALSE(g_strDlgFont.IsEmpty());
        platform::FakeAudio::Instance().Restore();
        platform::FakeMixer::Instance().Restore();
        m_param.strHomeDir = "/nonexistent/";
        m_param.strCulture = "en-US";
        m_param.lpdwAverage = &m_average;
        m_param.lpdwMean = &m_mean;
        m_param.pRecorder = &m_recorder;
        m_param.pUtility = &m_utility;
        m_previousBox = platform::SetMessageBoxHandler([this](const CString& text, const CString&, UINT type) {
            m_boxes.emplace_back(text.GetString());
            return platform::DefaultButton(type);
        });
    }
    void TearDown() override {
        platform::SetMessageBoxHandler(m_previousBox);
        platform::FakeAudio::Instance().Restore();
        platform::FakeMixer::Instance().Restore();
        unsetenv("KELO_AUDIO");
        SkinnedDialogFixture::TearDown();
    }
    // Runs the wizard; script runs once it is on screen.
    bool RunWizard(CSoundCheckWizard& wizard, std::function<void()> script) {
        wizard.CallAfter([&wizard, script] {
            ASSERT_TRUE(testsupport::RunEventsUntil([&] { return wizard.IsShownOnScreen(); }));
            testsupport::RunEventsFor(150);
            script();
        });
        return wizard.Run();
    }
    // The boxes shown that hold a text (the missing test sentence's notice
    // from the voice-file loader comes besides).
    int Boxes(const char* text) const {
        int n = 0;
        for (const std::string& box : m_boxes) n += box.find(text) != std::string::npos;
        return n;
    }
    // The noise check's capture delivered block by block until it has measured.
    bool NoiseCheckDone(CSoundCheckWizard& wizard) {
        return testsupport::RunEventsUntil(
            [&] {
                if (m_recorder.IsRecording()) platform::FakeAudio::Instance().Deliver(COAudioRecorder::kCaptureBlockBytes);
                return wizard.m_pEnvTest->IsDone();
            },
            8000);
    }
    static bool Enabled(wxWindow& page, int id) { return page.FindWindow(id) && page.FindWindow(id)->IsEnabled(); }
    // Drags the slider's thumb to a position, as the toolkit reports it.
    static void Scroll(wxWindow& page, int sliderId, int position) {
        auto* slider = dynamic_cast<wxSlider*>(page.FindWindow(sliderId));
        ASSERT_TRUE(slider);
        wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, sliderId, position, wxVERTICAL);
        event.SetEventObject(slider);
        slider->SetValue(position);
        slider->ProcessWindowEvent(event);
    }

    DSFCHECK m_param;
    INT m_average = -12345;
    DWORD m_mean = 12345;
    COAudioRecorder m_recorder;
    COAudioUtility m_utility;
    std::vector<std::string> m_boxes;
    platform::MessageBoxHandler m_previousBox;
};

// The wizard on the real mixer: ALSA's "default" reaching the PulseAudio
// null sink and source of the test command. Skips without that server.
class SoundCheckWizardPulse : public SoundCheckWizardWindow {
protected:
    void SetUp() override {
        SoundCheckWizardWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!std::getenv("KELO_TEST_PULSE")) GTEST_SKIP() << "no PulseAudio test server (KELO_TEST_PULSE)";
        unsetenv("KELO_AUDIO");
        m_speaker = audiotest::PulseVolume(false);
        m_microphone = audiotest::PulseVolume(true);
        ASSERT_GE(m_speaker, 0) << "pactl reads the sink";
        ASSERT_GE(m_microphone, 0) << "pactl reads the source";
    }
    void TearDown() override {
        if (m_speaker >= 0) m_utility.SetSpeakerVolume(ULONG(m_speaker));
        if (m_microphone >= 0) m_utility.SetMicrophoneVolume(ULONG(m_microphone));
        SoundCheckWizardWindow::TearDown();
    }
    long m_speaker = -1;
    long m_microphone = -1;
};

}  // namespace

TEST_F(SoundCheckWizardWindow, VolumesRecordingAndTheNoiseCheck) {
    CSoundCheckWizard wizard(nullptr, &m_param);
    std::vector<BYTE> source;
    const bool finished = RunWizard(wizard, [&] {
        Click(wizard.FindWindow(wxID_FORWARD));
        ASSERT_EQ(wizard.GetCurrentPage(), wizard.m_pSpeaker);
        Shoot(wizard, "wizard-1.png");
        // Loud at the top: the mixer's volume as the utility reads it back.
        const std::pair<int, int> cases[] = {{0, 65535}, {120, 0}, {60, 32767}};
        for (auto [position, volume] : cases) {
            Scroll(*wizard.m_pSpeaker, 1039, position);
            EXPECT_EQ(wizard.m_pSpeaker->GetSliderPosition(), position);
            EXPECT_EQ(m_utility.GetSpeakerVolume(), volume) << "position " << position;
        }
        Scroll(*wizard.m_pSpeaker, 1039, 0);

        Click(wizard.FindWindow(wxID_FORWARD));
        ASSERT_EQ(wizard.GetCurrentPage(), wizard.m_pRecord);
        Shoot(wizard, "wizard-2.png");
        Scroll(*wizard.m_pRecord, 1044, 120);
        EXPECT_EQ(m_utility.GetMicrophoneVolume(), 0);
        EXPECT_FALSE(Enabled(*wizard.m_pRecord, CRecordPage::kPlay));
        // Play before anything was recorded gives record and play back at once.
        wxCommandEvent play(wxEVT_BUTTON, CRecordPage::kPlay);
        wizard.m_pRecord->ProcessWindowEvent(play);
        EXPECT_TRUE(Enabled(*wizard.m_pRecord, CRecordPage::kRecord));
        EXPECT_TRUE(Enabled(*wizard.m_pRecord, CRecordPage::kPlay));
        // Leaving step 2 while recording stops the recording.
        Click(wizard.m_pRecord->FindWindow(CRecordPage::kRecord));
        EXPECT_EQ(m_recorder.IsRecording(), 1);
        EXPECT_EQ(m_param.bRecording, 1);
        Click(wizard.FindWindow(wxID_BACKWARD));
        EXPECT_EQ(wizard.GetCurrentPage(), wizard.m_pSpeaker);
        EXPECT_EQ(m_recorder.IsRecording(), 0);
        EXPECT_EQ(m_param.bRecording, 0);

        Click(wizard.FindWindow(wxID_FORWARD));
        Click(wizard.FindWindow(wxID_FORWARD));
        ASSERT_EQ(wizard.GetCurrentPage(), wizard.m_pEnvTest);
        EXPECT_FALSE(wizard.FindWindow(wxID_FORWARD)->IsEnabled()) << "no Finish before the check";
        // A quiet room: small known samples, then the fake's silence.
        for (int i = 0; i < 3 * 2048; ++i) {
            const auto sample = static_cast<std::int16_t>((i * 37) % 41 - 17);
            source.push_back(static_cast<BYTE>(sample & 0xFF));
            source.push_back(static_cast<BYTE>((sample >> 8) & 0xFF));
        }
        platform::FakeAudio::Instance().SetCaptureSource(source);
        Click(wizard.m_pEnvTest->FindWindow(CEnvTestPage::kCheck));
        ASSERT_TRUE(NoiseCheckDone(wizard));
        testsupport::RunEventsFor(150);
        Shoot(wizard, "wizard-3.png");
        EXPECT_TRUE(wizard.FindWindow(wxID_FORWARD)->IsEnabled());
        EXPECT_FALSE(wizard.FindWindow(wxID_CANCEL)->IsEnabled());
        Click(wizard.FindWindow(wxID_FORWARD));
    });
    EXPECT_TRUE(finished);
    // The stored level, computed again over the recording.
    const COWave* wave = m_recorder.GetCOWave();
    const DWORD count = wave->GetBufferSize() / 2;
    ASSERT_GE(wave->GetBufferSize(), source.size());
    const auto* samples = reinterpret_cast<const std::int16_t*>(wave->GetBuffer());
    long long sum = 0;
    for (DWORD i = 0; i < count; ++i) sum += samples[i];
    const int average = static_cast<int>(sum / count);
    long long magnitude = 0;
    for (DWORD i = 0; i < count; ++i) magnitude += std::abs(samples[i] - average);
    EXPECT_EQ(m_average, average);
    EXPECT_EQ(m_mean, static_cast<DWORD>(magnitude / count));
    // Play before any recording has nothing to play, and that is no device problem.
    EXPECT_EQ(Boxes("Another application is currently using the audio device"), 0);
    EXPECT_EQ(Boxes("background noise check"), 0);
}

// Step 1 plays the installed test sentence (the program folder's VData/en-US)
// on the fake device; the pages' texts use the dialog face.
TEST_F(SoundCheckWizardWindow, StepOnePlaysTheInstalledSentenceInTheDialogFace) {
    m_param.strHomeDir = (testsupport::SkinDir() + "/../../").c_str();
    platform::FakeAudio::Instance().ClearPlayed();
    CSoundCheckWizard wizard(nullptr, &m_param);
    const bool finished = RunWizard(wizard, [&] {
        Click(wizard.FindWindow(wxID_FORWARD));
        ASSERT_EQ(wizard.GetCurrentPage(), wizard.m_pSpeaker);
        const struct {
            wxWindow* page;
            int id;
            int points;
            bool bold;
        } texts[] = {{wizard.m_pWelcome, 1036, 18, true}, {wizard.m_pSpeaker, 1029, 10, false},
                     {wizard.m_pSpeaker, 1040, 8, false}, {wizard.m_pRecord, 1050, 8, false},
                     {wizard.m_pEnvTest, 1030, 10, false}};
        for (const auto& t : texts) {
            wxWindow* text = t.page->FindWindow(t.id);
            ASSERT_TRUE(text) << t.id;
            EXPECT_EQ(text->GetFont().GetPointSize(), t.points) << t.id;
            EXPECT_EQ(text->GetFont().GetWeight() == wxFONTWEIGHT_BOLD, t.bold) << t.id;
            EXPECT_EQ(text->GetFont().GetFaceName(), CSkinTextDialog::ToWx(CSkinTextDialog::DialogFace())) << t.id;
        }
        Click(wizard.m_pSpeaker->FindWindow(CSpeakerPage::kPlay));
        EXPECT_TRUE(Enabled(*wizard.m_pSpeaker, CSpeakerPage::kStop)) << "playing";
        ASSERT_TRUE(testsupport::RunEventsUntil(
            [&] {
                platform::FakeAudio::Instance().Consume(1 << 14);
                return Enabled(*wizard.m_pSpeaker, CSpeakerPage::kPlay);
            },
            15000));
        Click(wizard.FindWindow(wxID_CANCEL));
    });
    EXPECT_FALSE(finished);
    EXPECT_GT(platform::FakeAudio::Instance().Played().size(), 22050u) << "the sentence reached the device";
    EXPECT_EQ(Boxes("Another application is currently using the audio device"), 0);
}

// Every page shows its title and paragraphs whole: each text inside the page,
// tall enough for all its wrapped lines, no two controls over each other, and
// the wizard on the screen. Screenshot wizard-0.png (the welcome page).
TEST_F(SoundCheckWizardWindow, EachPageShowsItsTextsWholeAndApart) {
    // A deployment's help page, named where steps 1 and 2 send the learner for help.
    const std::string help = "http://127.0.0.1:8642/help/Help.htm";
    m_param.strHelpAddress = help.c_str();
    CSoundCheckWizard wizard(nullptr, &m_param);
    EXPECT_EQ(wizard.GetTitle(), "Kelo Sound Check Wizard");
    RunWizard(wizard, [&] {
        const platform::ScreenSize screen = platform::PrimaryScreenSize();
        EXPECT_LE(wizard.GetSize().x, screen.width);
        EXPECT_LE(wizard.GetSize().y, screen.height);
        CWizardPage* pages[] = {wizard.m_pWelcome, wizard.m_pSpeaker, wizard.m_pRecord, wizard.m_pEnvTest};
        for (CWizardPage* page : pages) {
            ASSERT_EQ(wizard.GetCurrentPage(), page);
            SCOPED_TRACE(page->GetClassInfo()->GetClassName());
            if (page == wizard.m_pWelcome) Shoot(wizard, "wizard-0.png");
            // The page lies whole in the wizard's window.
            const wxRect area(wxPoint(0, 0), wizard.GetClientSize());
            EXPECT_TRUE(area.Contains(page->GetRect()))
                << "page at " << page->GetRect().x << "," << page->GetRect().y << " size "
                << page->GetSize().x << "x" << page->GetSize().y;
            std::vector<wxWindow*> shown;
            for (wxWindow* child : page->GetChildren())
                if (child->IsShown()) shown.push_back(child);
            const wxRect inside(wxPoint(0, 0), page->GetClientSize());
            for (wxWindow* child : shown) {
                EXPECT_TRUE(inside.Contains(child->GetRect()))
                    << "control " << child->GetId() << " leaves the page";
                if (auto* text = dynamic_cast<wxStaticText*>(child); text && !text->GetLabel().empty()) {
                    EXPECT_GE(text->GetSize().y, text->GetBestSize().y)
                        << "text " << child->GetId() << " is cut off";
                }
            }
            for (size_t a = 0; a < shown.size(); ++a)
                for (size_t b = a + 1; b < shown.size(); ++b)
                    EXPECT_FALSE(shown[a]->GetRect().Intersects(shown[b]->GetRect()))
                        << "controls " << shown[a]->GetId() << " and " << shown[b]->GetId() << " overlap";
            if (page == wizard.m_pSpeaker || page == wizard.m_pRecord) {
                auto* text = dynamic_cast<wxStaticText*>(page->FindWindow(CWizardPage::kHelpText));
                ASSERT_TRUE(text);
                std::string said = text->GetLabel().utf8_string();
                std::replace(said.begin(), said.end(), '\n', ' ');
                const std::string end = "under Help on the Kelo menu bar, or on " + help;
                EXPECT_NE(said.find(end), std::string::npos) << said;
                EXPECT_EQ(said.find("example.com"), std::string::npos) << said;
            }
            if (page != wizard.m_pEnvTest) Click(wizard.FindWindow(wxID_FORWARD));
        }
        Click(wizard.FindWindow(wxID_CANCEL));
    });
}

// Without the installed test sentence, Play names the missing file; the device is not blamed.
TEST_F(SoundCheckWizardWindow, PlayWithoutTheTestSentenceSaysTheFileIsMissing) {
    CSoundCheckWizard wizard(nullptr, &m_param);
    RunWizard(wizard, [&] {
        Click(wizard.FindWindow(wxID_FORWARD));
        ASSERT_EQ(wizard.GetCurrentPage(), wizard.m_pSpeaker);
        m_boxes.clear();  // the loader's own notice when the page opened the file
        Click(wizard.m_pSpeaker->FindWindow(CSpeakerPage::kPlay));
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0],
                  "File not found.  Please contact Kelo's technical support.\n"
                  "/nonexistent/VData/en-US/SpeakerTest.owv");
        EXPECT_EQ(Boxes("Another application is currently using the audio device"), 0);
        EXPECT_TRUE(Enabled(*wizard.m_pSpeaker, CSpeakerPage::kPlay));
        EXPECT_FALSE(Enabled(*wizard.m_pSpeaker, CSpeakerPage::kStop));
        Click(wizard.FindWindow(wxID_CANCEL));
    });
}

TEST_F(SoundCheckWizardWindow, CancelOnStepOneShowsTheUncheckedNotice) {
    CSoundCheckWizard wizard(nullptr, &m_param);
    const bool finished = RunWizard(wizard, [&] {
        Click(wizard.FindWindow(wxID_FORWARD));
        ASSERT_EQ(wizard.GetCurrentPage(), wizard.m_pSpeaker);
        Click(wizard.FindWindow(wxID_CANCEL));
    });
    EXPECT_FALSE(finished);
    ASSERT_FALSE(m_boxes.empty());
    EXPECT_NE(m_boxes.back().find("did not complete the background noise check"), std::string::npos);
    EXPECT_EQ(Boxes("background noise check"), 1);
    EXPECT_EQ(m_average, -12345) << "nothing stored";
}

// The notice of Cancel before the noise check, in the program's own message box: its text is
// wrapped like the pages' texts, every line stands whole inside its text and the box inside the
// screen; Return closes it. Screenshot wizard-leave-<screen width>.png.
TEST_F(SoundCheckWizardWindow, TheLeaveNoticeReadsWholeOnTheScreen) {
    platform::SetMessageBoxHandler(m_previousBox);  // the program's box, not the recorder
    CWindowedMessageBox boxes([] { return platform::CP_WINDOWS_1252; });
    g_strMsgTitle = "Kelo";
    testsupport::ExpectDialogs expected({"Kelo"});
    const platform::ScreenSize screen = platform::PrimaryScreenSize();
    bool seen = false, forced = false;
    int ticks = 0;
    wxTimer watch;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxGenericMessageDialog* box = nullptr;
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* b = dynamic_cast<wxGenericMessageDialog*>(window); b && b->IsShownOnScreen()) box = b;
        if (!box || ++ticks < 4) return;
        const wxRect place = box->GetScreenRect();
        if (!seen) {
            seen = true;
            EXPECT_TRUE(wxRect(0, 0, screen.width, screen.height).Contains(place))
                << "the box at " << place.x << "," << place.y << " " << place.width << "x" << place.height;
            std::string shown;
            for (wxWindow* child : box->GetChildren()) {
                auto* text = dynamic_cast<wxStaticText*>(child);
                if (!text || text->GetLabel().empty()) continue;
                shown += text->GetLabel().utf8_string() + "\n";
                const wxRect inBox(wxPoint(0, 0), box->GetClientSize());
                EXPECT_TRUE(inBox.Contains(text->GetRect())) << text->GetLabel().utf8_string();
                wxStringTokenizer lines(text->GetLabel(), "\n");
                while (lines.HasMoreTokens()) {
                    const wxString line = lines.GetNextToken();
                    const wxSize extent = text->GetTextExtent(line);
                    EXPECT_LE(extent.x, CWindowedMessageBox::kTextColumnPixels) << line.utf8_string();
                    EXPECT_LE(extent.x, text->GetSize().x) << "cut: " << line.utf8_string();
                }
            }
            // Wrapped at blanks: the lines joined again give the whole notice.
            std::string joined = shown;
            std::replace(joined.begin(), joined.end(), '\n', ' ');
            EXPECT_NE(joined.find("You did not complete the background noise check. Kelo may not correctly assess "
                                  "your speaking skills. Please run this wizard in the future if you have trouble "
                                  "with your recording."),
                      std::string::npos)
                << shown;
            EXPECT_GE(std::count(shown.begin(), shown.end(), '\n'), 3) << "wrapped: " << shown;
            std::unique_ptr<platform::Bitmap> shot(platform::CaptureScreen(place.x, place.y, place.width, place.height));
            const std::string file =
                testsupport::ScreenshotPath("wizard-leave-" + std::to_string(screen.width) + ".png");
            EXPECT_TRUE(shot && platform::SavePng(*shot, file.c_str())) << file;
        }
        if (ticks > 40) {
            forced = true;
            box->EndModal(wxID_OK);
        } else if (ticks % 4 == 0) {
            // Without a window manager the keyboard follows the pointer.
            wxUIActionSimulator input;
            input.MouseMove(place.x + place.width / 2, place.y + place.height / 4);
            input.Char(WXK_RETURN);
        }
    });
    watch.Start(100);
    CSoundCheckWizard wizard(nullptr, &m_param);
    const bool finished = RunWizard(wizard, [&] { Click(wizard.FindWindow(wxID_CANCEL)); });
    EXPECT_FALSE(finished);
    EXPECT_TRUE(seen) << "the notice was shown";
    EXPECT_FALSE(forced) << "Return closes it";
}

// A microphone that another program holds: Record says so, records nothing and stays available.
TEST_F(SoundCheckWizardWindow, RecordOnABusyMicrophoneSaysSo) {
    CSoundCheckWizard wizard(nullptr, &m_param);
    RunWizard(wizard, [&] {
        for (int page = 0; page < 2; ++page) Click(wizard.FindWindow(wxID_FORWARD));
        ASSERT_EQ(wizard.GetCurrentPage(), wizard.m_pRecord);
        platform::FakeAudio::Instance().FailNextOpen(platform::kMmAllocated);
        Click(wizard.m_pRecord->FindWindow(CRecordPage::kRecord));
        EXPECT_EQ(Boxes("Another application is currently using the audio device"), 1);
        EXPECT_EQ(m_recorder.IsRecording(), 0);
        EXPECT_EQ(m_param.bRecording, 0);
        EXPECT_TRUE(Enabled(*wizard.m_pRecord, CRecordPage::kRecord));
        EXPECT_FALSE(Enabled(*wizard.m_pRecord, CRecordPage::kStop));
        Click(wizard.FindWindow(wxID_CANCEL));
    });
}

TEST_F(SoundCheckWizardWindow, ANoiseCheckWithoutSamplesStoresNothingAndCanRunAgain) {
    CSoundCheckWizard wizard(nullptr, &m_param);
    const bool finished = RunWizard(wizard, [&] {
        for (int page = 0; page < 3; ++page) Click(wizard.FindWindow(wxID_FORWARD));
        ASSERT_EQ(wizard.GetCurrentPage(), wizard.m_pEnvTest);
        // No capture block ever arrives: the recording holds no samples.
        Click(wizard.m_pEnvTest->FindWindow(CEnvTestPage::kCheck));
        auto* text = dynamic_cast<wxStaticText*>(wizard.m_pEnvTest->FindWindow(CEnvTestPage::kText));
        ASSERT_TRUE(text);
        ASSERT_TRUE(testsupport::RunEventsUntil(
            [&] { return text->GetLabel().Contains("Another application is currently using the audio device"); },
            8000));
        // The check's longest message fits the room the page keeps for it.
        EXPECT_GE(text->GetSize().y, text->GetBestSize().y) << "the check's message is cut off";
        EXPECT_FALSE(wizard.m_pEnvTest->IsDone());
        EXPECT_FALSE(wizard.FindWindow(wxID_FORWARD)->IsEnabled()) << "no Finish";
        EXPECT_TRUE(wizard.FindWindow(wxID_CANCEL)->IsEnabled());
        EXPECT_TRUE(wizard.m_pEnvTest->FindWindow(CEnvTestPage::kCheck)->IsEnabled()) << "the check can run again";
        Click(wizard.FindWindow(wxID_CANCEL));
    });
    EXPECT_FALSE(finished);
    EXPECT_EQ(m_average, -12345);
    EXPECT_EQ(m_mean, 12345u);
}

// Leaving the noise page while its check records: the recording ends and
// releases the microphone, the check's timer stops (nothing is measured or
// stored later), and step 2 is left as it was. Samples are offered to the
// microphone so that a recording still under way would have a level to store.
// After Back the check runs again to its end.
TEST_F(SoundCheckWizardWindow, LeavingTheNoiseCheckWhileItRecordsStopsItAndStoresNothing) {
    enum class Leave { kBack, kCancel, kCloseBox };
    const struct {
        const char* name;
        Leave leave;
    } cases[] = {{"Back", Leave::kBack}, {"Cancel", Leave::kCancel}, {"close box", Leave::kCloseBox}};
    // The recorder stopped and the microphone released; blocks offered after store nothing.
    const auto expectStoppedAndNothingStored = [&] {
        EXPECT_EQ(m_recorder.IsRecording(), 0);
        EXPECT_EQ(platform::FakeAudio::Instance().OpenInputs(), 0) << "the microphone is released";
        platform::FakeAudio::Instance().Deliver(2 * COAudioRecorder::kCaptureBlockBytes);
        EXPECT_EQ(m_average, -12345) << "nothing stored";
        EXPECT_EQ(m_mean, 12345u) << "nothing stored";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_average = -12345;
        m_mean = 12345;
        platform::FakeAudio::Instance().Restore();
        platform::FakeAudio::Instance().SetCaptureSource(std::vector<BYTE>(8 * 4096, 0x40));
        CSoundCheckWizard wizard(nullptr, &m_param);
        const bool finished = RunWizard(wizard, [&] {
            for (int page = 0; page < 3; ++page) Click(wizard.FindWindow(wxID_FORWARD));
            ASSERT_EQ(wizard.GetCurrentPage(), wizard.m_pEnvTest);
            Click(wizard.m_pEnvTest->FindWindow(CEnvTestPage::kCheck));
            ASSERT_EQ(m_recorder.IsRecording(), 1);
            platform::FakeAudio::Instance().Deliver(COAudioRecorder::kCaptureBlockBytes);
            switch (c.leave) {
                case Leave::kBack: Click(wizard.FindWindow(wxID_BACKWARD)); break;
                case Leave::kCancel: Click(wizard.FindWindow(wxID_CANCEL)); break;
                case Leave::kCloseBox: wizard.Close(); break;
            }
            if (c.leave != Leave::kBack) return;
            ASSERT_EQ(wizard.GetCurrentPage(), wizard.m_pRecord);
            EXPECT_FALSE(wizard.m_pEnvTest->IsChecking()) << "no check left to measure later";
            expectStoppedAndNothingStored();
            EXPECT_EQ(wizard.GetCurrentPage(), wizard.m_pRecord);
            EXPECT_TRUE(Enabled(*wizard.m_pRecord, CRecordPage::kRecord));
            EXPECT_FALSE(Enabled(*wizard.m_pRecord, CRecordPage::kStop));
            EXPECT_EQ(m_param.bRecording, 0);
            EXPECT_TRUE(wizard.FindWindow(wxID_BACKWARD)->IsEnabled());
            EXPECT_TRUE(wizard.FindWindow(wxID_CANCEL)->IsEnabled());
            // Shown again, the page runs its check from the start to a stored level.
            Click(wizard.FindWindow(wxID_FORWARD));
            ASSERT_EQ(wizard.GetCurrentPage(), wizard.m_pEnvTest);
            EXPECT_FALSE(wizard.m_pEnvTest->IsDone());
            Click(wizard.m_pEnvTest->FindWindow(CEnvTestPage::kCheck));
            ASSERT_TRUE(testsupport::RunEventsUntil(
                [&] {
                    if (m_recorder.IsRecording())
                        platform::FakeAudio::Instance().Deliver(COAudioRecorder::kCaptureBlockBytes);
                    return wizard.m_pEnvTest->IsDone();
                },
                8000));
            EXPECT_NE(m_average, -12345) << "a level stored";
            Click(wizard.FindWindow(wxID_FORWARD));
        });
        EXPECT_EQ(finished, c.leave == Leave::kBack);
        if (c.leave == Leave::kBack) continue;
        EXPECT_FALSE(wizard.m_pEnvTest->IsChecking()) << "no check left to measure later";
        expectStoppedAndNothingStored();
    }
}

TEST_F(SoundCheckWizardPulse, SlidersSetTheSinkAndSourceVolumes) {
    CSoundCheckWizard wizard(nullptr, &m_param);
    const bool finished = RunWizard(wizard, [&] {
        // Silent at the bottom, loud at the top, half way at 60 (a slider
        // moved to where it already is sets nothing, so it first goes down).
        const std::pair<int, long> cases[] = {{120, 0}, {0, 65535}, {60, 32767}};
        Click(wizard.FindWindow(wxID_FORWARD));
        ASSERT_EQ(wizard.GetCurrentPage(), wizard.m_pSpeaker);
        for (auto [position, volume] : cases) {
            Scroll(*wizard.m_pSpeaker, 1039, position);
            EXPECT_EQ(audiotest::PulseVolume(false), volume) << "speaker at " << position;
        }
        Click(wizard.FindWindow(wxID_FORWARD));
        ASSERT_EQ(wizard.GetCurrentPage(), wizard.m_pRecord);
        for (auto [position, volume] : cases) {
            Scroll(*wizard.m_pRecord, 1044, position);
            EXPECT_EQ(audiotest::PulseVolume(true), volume) << "microphone at " << position;
        }
        EXPECT_EQ(audiotest::PulseVolume(false), 32767) << "the speaker stays where it was left";
        Click(wizard.FindWindow(wxID_CANCEL));
    });
    EXPECT_FALSE(finished);
}

// Cancel, by its button or by Escape, puts back the speaker and recording
// volumes that the wizard found on the desktop, whatever its sliders set.
TEST_F(SoundCheckWizardWindow, CancelPutsBackTheVolumesItFound) {
    const struct {
        const char* name;
        bool escape;
    } cases[] = {{"Cancel button", false}, {"Escape", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_utility.SetSpeakerVolume(40000);
        m_utility.SetMicrophoneVolume(20000);
        const int speaker = m_utility.GetSpeakerVolume(), microphone = m_utility.GetMicrophoneVolume();
        CSoundCheckWizard wizard(nullptr, &m_param);
        const bool finished = RunWizard(wizard, [&] {
            Click(wizard.FindWindow(wxID_FORWARD));
            ASSERT_EQ(wizard.GetCurrentPage(), wizard.m_pSpeaker);
            Scroll(*wizard.m_pSpeaker, 1039, 0);
            Click(wizard.FindWindow(wxID_FORWARD));
            ASSERT_EQ(wizard.GetCurrentPage(), wizard.m_pRecord);
            Scroll(*wizard.m_pRecord, 1044, 120);
            ASSERT_EQ(m_utility.GetSpeakerVolume(), 65535);
            ASSERT_EQ(m_utility.GetMicrophoneVolume(), 0);
            if (!c.escape) {
                Click(wizard.FindWindow(wxID_CANCEL));
                return;
            }
            // Without a window manager the keyboard follows the pointer.
            wxUIActionSimulator input;
            const wxRect place = wizard.GetScreenRect();
            input.MouseMove(place.x + place.width / 2, place.y + 10);
            testsupport::RunEventsFor(60);
            input.Char(WXK_ESCAPE);
        });
        EXPECT_FALSE(finished);
        EXPECT_EQ(m_utility.GetSpeakerVolume(), speaker);
        EXPECT_EQ(m_utility.GetMicrophoneVolume(), microphone);
        EXPECT_EQ(wizard.m_pSpeaker->GetSliderPosition(), soundcheck::PositionOfVolume(speaker));
    }
}

// Return presses Finish once the noise check is done, though the check's
// button, now disabled, had the focus; on a page without a focused button it
// presses Next.
TEST_F(SoundCheckWizardWindow, ReturnPressesNextAndFinish) {
    CSoundCheckWizard wizard(nullptr, &m_param);
    const auto pressReturn = [&](wxWindow* over) {
        wxUIActionSimulator input;
        const wxRect place = over->GetScreenRect();
        input.MouseMove(place.x + place.width / 2, place.y + place.height / 2);
        testsupport::RunEventsFor(60);
        input.Char(WXK_RETURN);
        testsupport::RunEventsFor(150);
    };
    const auto steps = [&] {
        Click(wizard.FindWindow(wxID_FORWARD));
        Click(wizard.FindWindow(wxID_FORWARD));
        ASSERT_EQ(wizard.GetCurrentPage(), wizard.m_pRecord);
        wizard.m_pRecord->SetFocus();
        pressReturn(wizard.m_pRecord);
        ASSERT_EQ(wizard.GetCurrentPage(), wizard.m_pEnvTest) << "Return pressed Next";
        Click(wizard.m_pEnvTest->FindWindow(CEnvTestPage::kCheck));
        ASSERT_TRUE(NoiseCheckDone(wizard));
        pressReturn(wizard.m_pEnvTest);
        EXPECT_FALSE(wizard.IsModal()) << "Return did not press Finish";
    };
    const bool finished = RunWizard(wizard, [&] {
        steps();
        if (wizard.IsModal()) wizard.EndModal(wxID_CANCEL);  // a failed step leaves no wizard waiting
    });
    EXPECT_TRUE(finished);
}

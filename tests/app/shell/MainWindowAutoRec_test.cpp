// Window test (under tools/xvfb-test.sh): automatic recording reaches the main window only
// through its posting sink. An utterance with eleven pops, matched on a worker by the real-time
// aligner with the window's engine data, brings up the pop-sound notice centred on the content
// area (screenshot autorec-pop.png); the hint timers, hints, result buttons and commands follow
// the posted commands.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/dialogs/VCBmpButton.h"
#include "app/performers/LanguageOptionAdapter.h"
#include "app/performers/RTMultiUttAlignment.h"
#include "app/shell/ZorvanDlg.h"
#include "app/shell/ZorvanDlgMovie.h"
#include "app/shell/ZorvanSetting.h"
#include "controls/VCComm.h"
#include "platform/MessageBox.h"
#include "platform/gui/DialogBuilder.h"
#include "platform/gui/ResourceBundle.h"
#include "platform/gui/Screen.h"
#include "tests/app/performers/SpeechFixture.h"
#include "tests/app/shell/MainWindowFixture.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WxTestApp.h"
#include "tests/support/platform_TempFolder.h"

namespace {

class MainWindowAutoRec : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("KELO_TEST_SCREEN")) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
        ASSERT_TRUE(testsupport::StartToolkit());
        setenv("XDG_CACHE_HOME", folder.path().c_str(), 1);
        m_bundle = platform::ResourceBundle::Open(testsupport::KeloresFile().c_str());
        ASSERT_TRUE(m_bundle);
        platform::SetDialogBundle(m_bundle.get());
        ASSERT_EQ(skin.LoadSkin((testsupport::SkinDir() + "/standard.qsk").c_str()), 0);
        launch.background = skin.GetBitmap(0);
        launch.width = skin.GetWidth(0);
        launch.height = skin.GetHeight(0);
        m_previous = platform::SetMessageBoxHandler(
            [](const CString&, const CString&, UINT type) { return platform::DefaultButton(type); });
        const std::string data = folder.file("engine") + "/";
        ASSERT_NO_FATAL_FAILURE(mainwindowtest::LayEngineData(data));
        dialog = new CZorvanDlg(launch, skin, CString(data.c_str()));
        ASSERT_TRUE(dialog->Create());
        dialog->SetBrowsers(nullptr, nullptr);  // no start page: the maker's server is absent
        dialog->Show();
    }
    void TearDown() override {
        if (!m_bundle) return;  // skipped before the toolkit started
        if (dialog) dialog->Destroy();
        testsupport::RunEventsFor(50);
        platform::SetMessageBoxHandler(m_previous);
        platform::SetDialogBundle(nullptr);
        skin.FreeSkin();
    }
    bool Centred(CHintDlg* hint) const {
        const wxRect main = dialog->GetScreenRect();
        const HintArea area = dialog->GetHintArea();
        return hint->GetPosition() == wxPoint(main.x + area.x + (area.width - hint->GetBmpWidth()) / 2,
                                              main.y + area.y + (area.height - hint->GetBmpHeight()) / 2);
    }

    testsupport::TempFolder folder;
    std::unique_ptr<platform::ResourceBundle> m_bundle;
    CVamloSkin skin;
    MainDialogLaunch launch;
    platform::MessageBoxHandler m_previous;
    CZorvanDlg* dialog = nullptr;
};

TEST_F(MainWindowAutoRec, ElevenPopsShowThePopSoundNoticeCentred) {
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->IsEngineDataLoaded(); }));
    CLanguageOptionAdapter language(dialog->m_objLanguageOption);
    CFlashOwvPool pool;
    pool.SetLanguageOption(&language);
    const std::string reference = performertest::FliteVoiceFile(folder.path(), "I like green apples.", "EN");
    ASSERT_EQ(pool.PreLoad({reference.c_str()}, language.GetPhonemeDB(0), language.GetDictionary(0)), 0);
    CFlashRCSet candidates;
    const int only[] = {0};
    candidates.AddIndexes(only, 1);
    CRTMultiUttAlignment aligner;
    aligner.SetSources(&language, &pool, &candidates, 22050, 16, &dialog->GetAutoRecSink());
    ASSERT_TRUE(aligner.AllocateMyUtterances());

    // The sentence, then eleven flat bursts (a pop each) in the trailing quiet.
    std::vector<short> learner(reinterpret_cast<const short*>(pool.GetAudio(0).GetWave().GetBuffer()),
                               reinterpret_cast<const short*>(pool.GetAudio(0).GetWave().GetBuffer()) +
                                   pool.GetAudio(0).GetWave().GetBufferSize() / 2);
    const std::size_t at = learner.size();
    learner.resize(at + 11 * 300 + 2000, 0);
    for (std::size_t p = 0; p < 11; ++p)
        for (std::size_t i = 0; i <= 91; ++i) learner[at + p * 300 + i] = short(p % 2 ? 3000 : -3000);

    ASSERT_NE(dialog->m_pPopSound, nullptr);
    EXPECT_FALSE(dialog->m_pPopSound->IsShown());
    int result = 1, best = -1;
    std::thread worker([&] { result = aligner.DoMultiUttAlignment(learner.data(), learner.size(), best); });
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->m_pPopSound->IsShownOnScreen(); }));
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(best, 0);
    EXPECT_TRUE(Centred(dialog->m_pPopSound));
    EXPECT_FALSE(dialog->m_pNoisyDlg->IsShown());
    EXPECT_FALSE(dialog->m_pPardonDlg->IsShown());

    testsupport::RunEventsFor(200);
    const wxRect place = dialog->GetScreenRect();
    std::unique_ptr<platform::Bitmap> shot(platform::CaptureScreen(place.x, place.y, place.width, place.height));
    ASSERT_TRUE(shot);
    EXPECT_TRUE(platform::SavePng(*shot, testsupport::ScreenshotPath("autorec-pop.png").c_str()));
}

TEST_F(MainWindowAutoRec, PostedCommandsDriveHintsButtonsAndCommands) {
    CAutoRecSink& sink = dialog->GetAutoRecSink();
    std::vector<int> commands;
    dialog->Bind(wxEVT_MENU, [&](wxCommandEvent& e) {
        commands.push_back(e.GetId());
        e.Skip();
    });
    // As the detector does on silence, from its worker: the silence hint's timer starts, the
    // speech hint's is killed before it fires.
    std::thread worker([&] {
        sink.Post(CAutoRecSink::START_TIMER, CAutoRecSink::TIMER_SPEECH_HINT, 60);
        sink.Post(CAutoRecSink::KILL_TIMER, CAutoRecSink::TIMER_SPEECH_HINT);
        sink.Post(CAutoRecSink::START_TIMER, CAutoRecSink::TIMER_SILENCE_HINT, 60);
        sink.Post(CAutoRecSink::DISABLE_RIGHT_BUTTON);
        sink.Post(CAutoRecSink::POST_COMMAND, CAutoRecSink::CMD_ANALYSIS_CURSOR_ON);
    });
    worker.join();
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->m_pPardonDlg->IsShownOnScreen(); }));
    EXPECT_TRUE(Centred(dialog->m_pPardonDlg));
    EXPECT_FALSE(dialog->m_pNoisyDlg->IsShown()) << "a killed timer shows nothing";
    EXPECT_FALSE(dialog->GetAutoRec()->IsHintTimerRunning(CAutoRecSink::TIMER_SILENCE_HINT))
        << "a hint timer fires once";
    EXPECT_FALSE(dialog->Button(CZorvanDlg::IDC_ALL)->IsEnabled());
    EXPECT_EQ(commands, std::vector<int>{CAutoRecSink::CMD_ANALYSIS_CURSOR_ON});

    sink.Post(CAutoRecSink::HIDE_HINT, CAutoRecSink::TIMER_SILENCE_HINT);
    sink.Post(CAutoRecSink::ENABLE_RIGHT_BUTTON);
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !dialog->m_pPardonDlg->IsShown(); }));
    EXPECT_TRUE(testsupport::RunEventsUntil([&] { return dialog->Button(CZorvanDlg::IDC_PRON)->IsEnabled(); }));
}

// Each hint closes by Escape and by Return, pressed as keys: on the main window, which keeps the
// keyboard while a hint shows, and on the hint itself (without a window manager the keyboard
// follows the pointer). Neither key then ends the program, and a key with no hint on show is the
// window's own again: Escape ends the program, as before.
TEST_F(MainWindowAutoRec, HintsCloseByEscapeAndReturn) {
    CAutoRecSink& sink = dialog->GetAutoRecSink();
    const struct {
        const char* what;
        CHintDlg* hint;
        std::function<void()> show;
    } hints[] = {
        {"noisy", dialog->m_pNoisyDlg, [&] { sink.Post(CAutoRecSink::START_TIMER, CAutoRecSink::TIMER_SPEECH_HINT, 1); }},
        {"pardon", dialog->m_pPardonDlg,
         [&] { sink.Post(CAutoRecSink::START_TIMER, CAutoRecSink::TIMER_SILENCE_HINT, 1); }},
        {"pop sound", dialog->m_pPopSound, [&] { sink.Post(CAutoRecSink::SHOW_POP_NOTICE); }},
    };
    const auto press = [](const wxPoint& at, int key) {
        wxUIActionSimulator input;
        input.MouseMove(at);
        testsupport::RunEventsFor(80);
        input.Char(key);
    };
    for (const auto& h : hints) {
        ASSERT_NE(h.hint, nullptr) << h.what;
        for (const int key : {int(WXK_ESCAPE), int(WXK_RETURN)})
            for (const bool onHint : {false, true}) {
                SCOPED_TRACE(std::string(h.what) + (key == WXK_ESCAPE ? ", Escape" : ", Return") +
                             (onHint ? " on the hint" : " on the main window"));
                h.show();
                ASSERT_TRUE(testsupport::RunEventsUntil([&] { return h.hint->IsShownOnScreen(); }));
                const wxRect main = dialog->GetScreenRect(), hint = h.hint->GetScreenRect();
                press(onHint ? wxPoint(hint.x + 4, hint.y + hint.height / 2) : wxPoint(main.x + 4, main.y + 4), key);
                ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !h.hint->IsShown(); }, 3000)) << "closed";
                ASSERT_FALSE(dialog->HasEnded()) << "the program goes on";
            }
    }
    press(wxPoint(dialog->GetScreenRect().x + 4, dialog->GetScreenRect().y + 4), WXK_ESCAPE);
    EXPECT_TRUE(testsupport::RunEventsUntil([&] { return dialog->HasEnded(); }, 3000)) << "Escape without a hint";
}

// The window kills both hint timers where a pending hint no longer fits: a
// practice button starting, Stop, a navigation starting, the sound-check
// wizard opening and, in automatic recording, a result dialog opening.
TEST_F(MainWindowAutoRec, HintTimersEndWithTheWindowsOwnSteps) {
    CAutoRecSink& sink = dialog->GetAutoRecSink();
    dialog->m_runResultDialog = [](int) { return 1; };
    dialog->m_onWizardShown = [](CSoundCheckWizard& wizard) { wizard.EndModal(wxID_CANCEL); };
    struct Row {
        const char* what;
        std::function<void()> step;
    };
    const Row rows[] = {
        {"teacher play starts", [&] { dialog->SetupButtonAfterTeacherPlayStart(); }},
        {"Stop", [&] { dialog->OnButtonStudentStop(); }},
        {"a navigation starts", [&] { dialog->OnBeforeNavigate2ExplorerContentBrowser("http://127.0.0.1:9/a.htm"); }},
        {"the wizard opens", [&] { dialog->OnMenuAudioWizard(); }},
        {"a result dialog in automatic recording",
         [&] {
             dialog->m_bAutoRec = 1;
             dialog->OnButtonAll();
             dialog->m_bAutoRec = 0;
         }},
    };
    for (const Row& row : rows) {
        sink.Post(CAutoRecSink::START_TIMER, CAutoRecSink::TIMER_SPEECH_HINT, 60000);
        sink.Post(CAutoRecSink::START_TIMER, CAutoRecSink::TIMER_SILENCE_HINT, 60000);
        ASSERT_TRUE(testsupport::RunEventsUntil(
            [&] {
                return dialog->GetAutoRec()->IsHintTimerRunning(CAutoRecSink::TIMER_SPEECH_HINT) &&
                       dialog->GetAutoRec()->IsHintTimerRunning(CAutoRecSink::TIMER_SILENCE_HINT);
            },
            3000))
            << row.what;
        row.step();
        EXPECT_FALSE(dialog->GetAutoRec()->IsHintTimerRunning(CAutoRecSink::TIMER_SPEECH_HINT)) << row.what;
        EXPECT_FALSE(dialog->GetAutoRec()->IsHintTimerRunning(CAutoRecSink::TIMER_SILENCE_HINT)) << row.what;
    }
}

// In automatic recording a result button holds the movie and shows the
// aligner's last match: the learner's live attempt with its grades, and the
// matched sentence of the reference pool as the teacher. Afterwards the movie
// runs again and the draw mode is what it was.
TEST_F(MainWindowAutoRec, ResultButtonsShowTheAlignersMatch) {
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->IsEngineDataLoaded(); }));
    CZorvanMovie* movie = dialog->GetMovie();
    ASSERT_NE(movie, nullptr);
    // A preload reads local voice files only from the program's folders: these are the demo lessons'.
    CZorvanSetting::SetDemoInstallFolder((folder.path() + "/").c_str());
    struct DemoFolderReset {
        ~DemoFolderReset() { CZorvanSetting::SetDemoInstallFolder(""); }
    } demoFolderReset;
    const std::string voices = folder.file("KeloDemo/voices");
    std::filesystem::create_directories(voices);
    const std::string other = performertest::FliteVoiceFile(voices, "Good morning.", "EN");
    const std::string reference = performertest::FliteVoiceFile(voices, "I like green apples.", "EN");
    ASSERT_TRUE(movie->PreloadSentences({other.c_str(), reference.c_str()}).ok);
    ASSERT_TRUE(movie->Pool().WaitForAfterLoadToComplete());
    const int both[] = {0, 1};
    movie->Candidates().AddIndexes(both, 2);
    CLanguageOptionAdapter language(dialog->m_objLanguageOption);
    CRTMultiUttAlignment& aligner = movie->AutoRecording().GetAligner();
    aligner.SetSources(&language, &movie->Pool(), &movie->Candidates(), 22050, 16, &dialog->GetAutoRecSink());
    ASSERT_TRUE(aligner.AllocateMyUtterances());
    // The learner says sentence 1 (its own reference recording, with a quiet tail).
    const COWave& wave = movie->Pool().GetAudio(1).GetWave();
    std::vector<short> learner(reinterpret_cast<const short*>(wave.GetBuffer()),
                               reinterpret_cast<const short*>(wave.GetBuffer()) + wave.GetBufferSize() / 2);
    learner.resize(learner.size() + 4000, 0);
    int result = 1, best = -1;
    std::thread worker([&] { result = aligner.DoMultiUttAlignment(learner.data(), learner.size(), best); });
    worker.join();
    testsupport::RunEventsFor(50);  // the aligner's posts to the window
    ASSERT_EQ(result, 0);
    ASSERT_EQ(best, 1);
    aligner.SetOutputUtterance(best, learner.data(), learner.size());  // as the aligner's worker publishes it
    int index = -1, scores[5] = {};
    ASSERT_TRUE(aligner.GetUtteranceScores(index, scores[0], scores[1], scores[2], scores[3], scores[4]));

    dialog->m_bAutoRec = 1;
    dialog->m_pNoisyDlg->Show();
    const auto gate = platform::OpenNamedEvent("FlashPageAndApDialogSync", true, true);
    int ran = 0;
    dialog->m_runResultDialog = [&](int id) {
        ++ran;
        EXPECT_FALSE(gate->IsSignalled()) << id;
        EXPECT_TRUE(movie->Handler().IsSuspended()) << "the movie's commands wait while the dialog runs";
        EXPECT_FALSE(dialog->m_pNoisyDlg->IsShown());
        const CStudentPerformer& s = dialog->m_objStudentPerformer;
        EXPECT_EQ(s.GetScored(), 1);
        const int shown[5] = {s.GetAllScore(), s.GetPronunciationScore(), s.GetPitchScore(), s.GetTimingScore(),
                              s.GetIntensityScore()};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(shown[i], scores[i]) << "grade " << i;
        EXPECT_EQ(s.GetPronunciationWeight() + s.GetPitchWeight() + s.GetIntensityWeight() + s.GetTimingWeight(),
                  100);
        EXPECT_EQ(dialog->m_objTeacherPerformer.GetAudioWave().GetSentence().str(), "I like green apples.")
            << "the matched sentence, not the other candidate";
        EXPECT_EQ(dialog->m_objTeacherPerformer.GetAlignment().GetNumWordAlignments(), 4u);
        if (id == CZorvanDlg::IDC_PRON) {
            EXPECT_EQ(dialog->GetDrawMode(), CZorvanDlg::DRAW_PRONUNCIATION);
        }
        return 1;
    };
    for (int id : {CZorvanDlg::IDC_ALL, CZorvanDlg::IDC_PRON}) {
        dialog->OnResultButton(id);
        EXPECT_TRUE(gate->IsSignalled()) << id;
        EXPECT_FALSE(movie->Handler().IsSuspended()) << id;
        EXPECT_EQ(dialog->GetDrawMode(), CZorvanDlg::DRAW_NORMAL) << id;
    }
    EXPECT_EQ(ran, 2);
    // The sound-check wizard holds the movie the same way.
    bool wizardRan = false;
    dialog->m_onWizardShown = [&](CSoundCheckWizard& wizard) {
        wizardRan = true;
        EXPECT_TRUE(movie->Handler().IsSuspended());
        EXPECT_FALSE(gate->IsSignalled());
        wizard.EndModal(wxID_CANCEL);
    };
    dialog->OnMenuAudioWizard();
    EXPECT_TRUE(wizardRan);
    EXPECT_FALSE(movie->Handler().IsSuspended());
    EXPECT_TRUE(gate->IsSignalled());

    // The movie's practice sentence shown again: the teacher panel shows the
    // pool's sentence, the learner panel is emptied, practice waits.
    dialog->OnButtonPronWithoutDlgT(0, 0);
    EXPECT_EQ(dialog->m_objTeacherPerformer.GetAudioWave().GetSentence().str(), "Good morning.");
    EXPECT_TRUE(dialog->m_objTeacherPerformer.HasRecording());
    EXPECT_FALSE(dialog->m_objStudentPerformer.HasRecording());
    EXPECT_FALSE(dialog->Button(CZorvanDlg::IDC_RECORD)->IsEnabled());
    // A sentence the pool does not hold is refused with the loader's message and its result.
    std::vector<std::string> boxes;
    const platform::MessageBoxHandler quiet =
        platform::SetMessageBoxHandler([&](const CString& text, const CString&, UINT type) {
            boxes.push_back(text.str());
            return platform::DefaultButton(type);
        });
    dialog->OnButtonPronWithoutDlgT(7, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "File not found.  Please contact Kelo's technical support. (code -100)");
    platform::SetMessageBoxHandler(quiet);
    dialog->m_bAutoRec = 0;
}

}  // namespace

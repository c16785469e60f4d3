// Window test: the main dialog laid out from the skin, its engine data loaded
// on its worker, and a practice round on the fake audio device: a teacher
// sentence spoken by flite, played; the learner (espeak-ng) recorded, stopped
// and graded. Buttons are pressed by posted button events, as a click sends
// them. Screenshot: main-scored-<class>.png after the graded attempt (read
// back by tests/tools/skin/readback_test.py). The hint
// pop-ups' places and the sound-check wizard run from a hint's wizard button.
#include "app/dialogs/SkinTextDialog.h"
#include "app/dialogs/VCBmpButton.h"
#include "app/shell/KeyRoute.h"
#include "app/shell/ZorvanDlg.h"

#include "tests/app/shell/MainWindowFixture.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TextContrast.h"
#include "tests/support/WxTestApp.h"

#include "app/dialogs/ClipPlayer.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/frame.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/gui/WebBrowser.h"
#include "tools/lesson-server/LessonServer.h"

namespace {

using mainwindowtest::MainWindow;

// On each screen class (run on three server sizes) the skin of that class
// places every control; the content browser shows the demo's home page
// (main-<class>.png).
// The window's own look: a tooltip of the string table on every skinned
// button that has one, the icon of the resources, the rounded outline.
TEST_F(MainWindow, ControlsAtTheirSkinLookWithTooltipsIconAndOutline) {
    auto* dialog = NewDialog();
    ASSERT_TRUE(dialog);
    dialog->Show();
    int tips = 0;
    for (const CZorvanDlg::ButtonSkin& b : CZorvanDlg::kButtons) {
        CVCBmpButton* button = dialog->Button(b.id);
        ASSERT_NE(button, nullptr) << b.id;
        if (b.tooltip == 0) {
            EXPECT_TRUE(button->GetToolTipText().empty()) << b.id;
            continue;
        }
        bool loaded = false;
        const CString text = CSkinTextDialog::BundleString(b.tooltip, &loaded);
        ASSERT_TRUE(loaded) << b.tooltip;
        EXPECT_EQ(button->GetToolTipText(), CSkinTextDialog::ToWx(text)) << b.id;
        EXPECT_FALSE(button->GetToolTipText().empty()) << b.id;
        ++tips;
    }
    EXPECT_EQ(tips, 13);
    EXPECT_EQ(dialog->Button(CZorvanDlg::IDC_TEACHER_PLAY)->GetToolTipText(), "Hear your tutor speak");
    EXPECT_GE(dialog->GetIcons().GetIconCount(), 1u);
    EXPECT_TRUE(dialog->GetIcon().IsOk());
    // Rounded corners: the corner pixel is not the window's, the top edge's middle is.
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->IsShownOnScreen(); }));
    testsupport::RunEventsFor(200);
    const wxPoint at = dialog->GetScreenPosition();
    const auto screenPixel = [](int x, int y) {
        std::unique_ptr<platform::Bitmap> shot(platform::CaptureScreen(x, y, 1, 1));
        return shot ? shot->Pixel(0, 0) & 0xFFFFFF : 0u;
    };
    const platform::Bitmap& background = *launch.background;
    EXPECT_NE(screenPixel(at.x, at.y), background.Pixel(0, 0) & 0xFFFFFF) << "the corner is cut away";
    EXPECT_EQ(screenPixel(at.x + launch.width / 2, at.y + 1), background.Pixel(launch.width / 2, 1) & 0xFFFFFF);
    Close(dialog);
}

TEST_F(MainWindow, ControlsAtTheirSkinRectangles) {
    const std::string data = testsupport::SourcePath("data/");
    auto* dialog = NewDialog(data);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->GetSize(), wxSize(launch.width, launch.height));
    ExpectLayout(dialog);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->IsEngineDataLoaded(); }));
    // A measurement for the log, not a limit: start to engine data loaded.
    const auto loadMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    RecordProperty("engine_data_load_ms", std::to_string(loadMs));
    // The content browser shows the demo's home page, served from the built demo.
    lessonserver::LessonServer server;
    server.SetParallel(true);
    ASSERT_TRUE(server.ServeFolder(testsupport::DemoDir()));
    ASSERT_TRUE(server.Start());
    struct PageEvents : platform::WebBrowserEvents {
        std::string loaded;
        void OnLoaded(platform::WebBrowser&, const std::string& url) override { loaded = url; }
    } events;
    platform::WebBrowser* browser = dialog->GetContentBrowser();
    ASSERT_NE(browser, nullptr);
    browser->SetEvents(&events);
    browser->Navigate(server.Url("/Default_enUS.htm"));
    EXPECT_TRUE(testsupport::RunEventsUntil([&] { return !events.loaded.empty(); }));
    EXPECT_EQ(events.loaded, server.Url("/Default_enUS.htm"));
    // WebKit paints after the load: wait until the page's text is on the screen
    // (more than the page's background and one other colour in its area).
    const wxRect page = browser->GetScreenRect();
    const auto pagePainted = [&] {
        std::unique_ptr<platform::Bitmap> area(platform::CaptureScreen(page.x, page.y, page.width, page.height));
        std::set<std::uint32_t> colours;
        for (int y = 0; area && y < area->Height() && colours.size() < 3; y += 2)
            for (int x = 0; x < area->Width(); x += 2) colours.insert(area->Pixel(x, y));
        return colours.size() >= 3;
    };
    EXPECT_TRUE(testsupport::RunEventsUntil(pagePainted));
    const UINT screenClass = CVCComm().GetKeloScreenResolution();
    const wxRect place = dialog->GetScreenRect();
    std::unique_ptr<platform::Bitmap> shot(
        platform::CaptureScreen(place.x, place.y, place.width, place.height));
    ASSERT_TRUE(shot);
    EXPECT_TRUE(platform::SavePng(
        *shot, testsupport::ScreenshotPath("main-" + std::to_string(screenClass) + ".png").c_str()));
    // A score of 100 in every field: its digits stand whole inside the field's frame, centred,
    // off both sides of the frame.
    for (int i = 0; i < 5; ++i) {
        wxWindow* field = dialog->FindWindow(CZorvanDlg::IDC_SCORE_FIRST + i);
        ASSERT_NE(field, nullptr);
        field->SetLabel("100");
    }
    testsupport::RunEventsFor(200);
    std::unique_ptr<platform::Bitmap> scored(platform::CaptureScreen(place.x, place.y, place.width, place.height));
    ASSERT_TRUE(scored);
    EXPECT_TRUE(platform::SavePng(
        *scored, testsupport::ScreenshotPath("main-100-" + std::to_string(screenClass) + ".png").c_str()));
    for (int i = 0; i < 5; ++i) {
        const wxRect f = dialog->FindWindow(CZorvanDlg::IDC_SCORE_FIRST + i)->GetRect();
        // Inside the frame the skin draws on the field's edge.
        const testsupport::TextReading r = testsupport::ReadText(*scored, f.x + 1, f.y + 1, f.GetRight(), f.GetBottom());
        ASSERT_TRUE(r.HasInk()) << "score field " << i;
        const int left = r.inkLeft - (f.x + 1), right = f.GetRight() - 1 - r.inkRight;
        EXPECT_GE(left, 2) << "score field " << i << ": 100 on the left border";
        EXPECT_GE(right, 2) << "score field " << i << ": 100 on the right border";
        EXPECT_LE(std::abs(left - right), 3) << "score field " << i << ": 100 not centred";
        EXPECT_GE(r.InkHeight(), 8) << "score field " << i << ": digits cut";
        EXPECT_LT(r.inkBottom, f.GetBottom()) << "score field " << i;
    }
    browser->SetEvents(nullptr);
    dialog->Destroy();
    testsupport::RunEventsFor(50);
}

TEST_F(MainWindow, GradesAnAttempt) {
    const std::string data = InstalledDataFolder();  // the result clips come from its VData folder
    auto* dialog = NewDialog(data);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->IsEngineDataLoaded(); }));
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    EXPECT_EQ(States(*dialog), "000000") << "nothing to practise before a sentence";

    // A teacher sentence: teacher play, slow play and record come on.
    const std::string sentence = "The quick brown fox jumps over the lazy dog.";
    const std::string teacher = performertest::FliteVoiceFile(folder.path(), sentence, "EN");
    ASSERT_EQ(dialog->OpenTeacher(CString(teacher.c_str())), 1);
    EXPECT_EQ(States(*dialog), "110100");

    // Teacher play: everything off while playing, back on when the device has played it all.
    Press(*dialog, CZorvanDlg::IDC_TEACHER_PLAY);
    EXPECT_EQ(States(*dialog), "000000");
    fake().Consume(1 << 22);
    EXPECT_GT(fake().Played().size(), 0u);
    ASSERT_TRUE(
        testsupport::RunEventsUntil([&] { return !dialog->m_objTeacherPerformer.IsPlaying(); }));
    testsupport::RunEventsUntil([&] { return States(*dialog) == "110100"; });
    EXPECT_EQ(States(*dialog), "110100");

    // Record: only Stop is on; the learner reads the sentence into the fake device.
    const std::vector<short>& speech =
        analysisfixture::Speech(analysisfixture::kEnglish, sentence, 150, "+m3");
    fake().SetCaptureSource(performertest::ScaledBytes(speech, 1.0));
    Press(*dialog, CZorvanDlg::IDC_RECORD);
    EXPECT_EQ(States(*dialog), "000010");
    for (std::size_t done = 0; done < speech.size() * 2; done += 4096) {
        ASSERT_TRUE(fake().WaitForCaptureRoom());
        fake().Deliver(4096);
    }

    // Stop grades the attempt and fills the five fields, right-aligned to three places.
    Press(*dialog, CZorvanDlg::IDC_STOP);
    ASSERT_EQ(dialog->m_objStudentPerformer.GetScored(), 1) << (boxes.empty() ? "" : boxes.back());
    EXPECT_EQ(States(*dialog), "111101");
    const CStudentPerformer& s = dialog->m_objStudentPerformer;
    const int scores[5] = {s.GetAllScore(), s.GetPronunciationScore(), s.GetPitchScore(), s.GetTimingScore(),
                           s.GetIntensityScore()};
    for (int i = 0; i < 5; ++i) {
        EXPECT_GE(scores[i], 0);
        EXPECT_LE(scores[i], 100);
        EXPECT_EQ(dialog->GetScoreText(i).str(), CZorvanDlg::ShowScoreInteger(scores[i]).str()) << i;
        EXPECT_EQ(dialog->GetScoreText(i).str().size(), 3u) << i;
    }
    // The clip of each dimension below 80 sits at its skin place; the others stay parked.
    // Each plays in a loop through the clip player, filling its skin item's size.
    for (int i = 0; i < 4; ++i) {
        const BYTE item = CZorvanDlg::kClipItems[i];
        const bool shown = dialog->FindWindow(CZorvanDlg::kClipStatics[i])->GetPosition() ==
                           wxPoint(skin.GetPosX(item), skin.GetPosY(item));
        EXPECT_EQ(shown, scores[i + 1] < 80) << "dimension " << i << " score " << scores[i + 1];
        const UINT clip = dialog->GetResultClip(i);
        ASSERT_NE(clip, 0u) << "the clip of dimension " << i << " opens";
        EXPECT_TRUE(ClipIsPlaying(clip)) << i;
        EXPECT_EQ(ClipWindow(clip)->GetParent(), dialog->FindWindow(CZorvanDlg::kClipStatics[i])) << i;
        EXPECT_EQ(ClipWindow(clip)->GetSize(), wxSize(skin.GetWidth(item), skin.GetHeight(item))) << i;
    }
    EXPECT_TRUE(std::filesystem::exists(folder.path() + "/kelo/Temp/Users/VAMLOSample.owv"))
        << "the learner's recording lies in the file manager's save folder";
    testsupport::RunEventsFor(300);
    const wxRect place = dialog->GetScreenRect();
    std::unique_ptr<platform::Bitmap> shot(
        platform::CaptureScreen(place.x, place.y, place.width, place.height));
    ASSERT_TRUE(shot);
    const UINT screenClass = CVCComm().GetKeloScreenResolution();
    EXPECT_TRUE(platform::SavePng(
        *shot, testsupport::ScreenshotPath("main-scored-" + std::to_string(screenClass) + ".png").c_str()));
    // The learner's panel on screen is the panel's wave raster.
    const platform::Bitmap wave = dialog->m_objStudentPerformer.CopyWaveBitmap();
    const RECT waveRect = dialog->m_objStudentPerformer.GetWaveRect();
    EXPECT_EQ(shot->Pixel(waveRect.left + wave.Width() / 2, waveRect.top + wave.Height() / 2),
              wave.Pixel(wave.Width() / 2, wave.Height() / 2));

    dialog->Destroy();
    testsupport::RunEventsFor(50);
}

// Keys meant for the lesson press the practice buttons; Ctrl makes them
// the browser's; Ctrl+Alt+Q shows the word-and-phoneme view.
TEST_F(MainWindow, KeysPressThePracticeButtons) {
    auto* dialog = NewDialog();
    ASSERT_TRUE(dialog);
    ASSERT_NO_FATAL_FAILURE(OpenFliteTeacher(*dialog, "Hello, happy world."));
    // A key pressed (the window sees it first) and let go (at the focused window, here the window itself).
    const auto key = [&](int code, bool ctrl, bool alt = false) {
        for (const wxEventType type : {wxEVT_CHAR_HOOK, wxEVT_KEY_UP}) {
            wxKeyEvent event(type);
            event.m_keyCode = code;
            event.SetControlDown(ctrl);
            event.SetAltDown(alt);
            event.SetEventObject(dialog);
            dialog->GetEventHandler()->ProcessEvent(event);
        }
    };
    // Ctrl+Alt+Q shows the word-and-phoneme view of the teacher's sentence.
    ASSERT_NE(dialog->m_pWordnPhonemeDlg, nullptr);
    EXPECT_FALSE(dialog->m_pWordnPhonemeDlg->IsShown());
    key('Q', true, true);
    EXPECT_TRUE(dialog->m_pWordnPhonemeDlg->IsShown());
    EXPECT_NE(dialog->m_pWordnPhonemeDlg->GetText().str().find("happy"), std::string::npos)
        << dialog->m_pWordnPhonemeDlg->GetText().str();
    dialog->m_pWordnPhonemeDlg->Hide();
    const auto played = [&] {
        fake().Consume(1 << 22);
        return testsupport::RunEventsUntil([&] { return States(*dialog) == "110100"; }, 10000);
    };
    key('S', true);
    EXPECT_EQ(States(*dialog), "110100") << "Ctrl+S is not the lesson's";
    key('a', false);
    EXPECT_EQ(States(*dialog), "000000") << "A plays the teacher";
    ASSERT_TRUE(played());
    key('S', false);
    EXPECT_EQ(States(*dialog), "000000") << "S plays the teacher slowly";
    ASSERT_TRUE(played());
    key('z', false);
    EXPECT_EQ(States(*dialog), "110100") << "Z does nothing without a learner recording";

    // Space records; Space again stops: a silent attempt is refused with string 1012
    // and the result buttons stay off.
    key(WXK_SPACE, false);
    EXPECT_EQ(States(*dialog), "000010");
    key(WXK_SPACE, false);
    WaitForStop(*dialog);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "Kelo was unable to process your speech, please record again.");
    EXPECT_EQ(States(*dialog).back(), '0');
    // The recording area shows its idle picture (skin image 38).
    {
        const HBITMAP idle = skin.GetBitmap(38);
        ASSERT_TRUE(idle);
        dialog->Show();
        const wxPoint at = dialog->GetClientAreaOrigin() + dialog->GetScreenPosition() +
                           wxPoint(skin.GetPosX(38) + idle->Width() / 2, skin.GetPosY(38) + idle->Height() / 2);
        std::uint32_t shown = 0;
        testsupport::RunEventsUntil(
            [&] {
                std::unique_ptr<platform::Bitmap> shot(platform::CaptureScreen(at.x, at.y, 1, 1));
                shown = shot ? shot->Pixel(0, 0) & 0xFFFFFF : 0;
                return shown == (idle->Pixel(idle->Width() / 2, idle->Height() / 2) & 0xFFFFFF);
            },
            5000);
        EXPECT_EQ(shown, idle->Pixel(idle->Width() / 2, idle->Height() / 2) & 0xFFFFFF);
    }
    EXPECT_EQ(dialog->GetScoreText(0).str(), "");
    EXPECT_EQ(dialog->m_objStudentProfile.m_nRecorded, 0) << "the sentence is not recorded";

    dialog->Destroy();
    testsupport::RunEventsFor(50);
}

// Tab and Shift+Tab, pressed as keys, walk the route over the controls that can be used (a
// disabled one is passed over) and round again, the teacher list among them when it offers a
// choice; the focused button shows its frame on the screen; Return presses it (a menu opens) and
// the frame is back on it after the menu closed.
TEST_F(MainWindow, KeysRouteThroughTheButtonsAndTheTeacherList) {
    auto* dialog = NewDialog();
    ASSERT_TRUE(dialog);
    ASSERT_NO_FATAL_FAILURE(OpenFliteTeacher(*dialog, "Hello, happy world."));
    auto* list = dynamic_cast<wxChoice*>(dialog->FindWindow(CZorvanDlg::IDC_COMBO));
    ASSERT_TRUE(list);
    list->Append("Teacher one");
    list->Append("Teacher two");
    list->Enable();
    dialog->Show();
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->IsShownOnScreen(); }));
    wxUIActionSimulator input;
    const wxRect window = dialog->GetScreenRect();
    input.MouseMove(window.x + window.width / 2, window.y + window.height - 5);  // the keyboard follows it
    testsupport::RunEventsFor(100);
    const auto press = [&](int key, int modifiers = wxMOD_NONE) {
        input.Char(key, modifiers);
        testsupport::RunEventsFor(100);
        const wxWindow* focused = dialog->GetKeyRoute()->Focused();
        return focused ? focused->GetId() : 0;
    };
    std::vector<int> expected;
    for (const int id : CZorvanDlg::kKeyRouteIds)
        if (dialog->GetKeyRoute()->Reachable(dialog->FindWindow(id))) expected.push_back(id);
    ASSERT_NE(std::find(expected.begin(), expected.end(), int(CZorvanDlg::IDC_COMBO)), expected.end());
    EXPECT_EQ(std::find(expected.begin(), expected.end(), int(CZorvanDlg::IDC_STOP)), expected.end())
        << "Stop is off while nothing records";
    std::vector<int> walked;
    for (std::size_t i = 0; i < expected.size(); ++i) walked.push_back(press(WXK_TAB));
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(press(WXK_TAB), int(CZorvanDlg::IDC_FILE)) << "round again";
    EXPECT_EQ(press(WXK_TAB, wxMOD_SHIFT), int(CZorvanDlg::IDC_COMBO)) << "Shift+Tab goes back";
    EXPECT_EQ(press(WXK_TAB, wxMOD_SHIFT), expected[expected.size() - 2]);
    // Back to Tools; the frame on the screen: the button's edge dark, inside it light.
    int at = 0;
    for (std::size_t i = 0; i < expected.size() && at != CZorvanDlg::IDC_TOOLS; ++i) at = press(WXK_TAB, wxMOD_SHIFT);
    ASSERT_EQ(at, int(CZorvanDlg::IDC_TOOLS));
    CVCBmpButton* tools = dialog->Button(CZorvanDlg::IDC_TOOLS);
    const auto framed = [&] {
        const wxRect r = tools->GetScreenRect();
        std::unique_ptr<platform::Bitmap> shot(platform::CaptureScreen(r.x, r.y, r.width, r.height));
        if (!shot) return false;
        const int mid = r.width / 2;
        return (shot->Pixel(mid, 0) & 0xFFFFFF) == CVCBmpButton::kFocusOuterColour &&
               (shot->Pixel(mid, CVCBmpButton::kFocusLinePixels + 1) & 0xFFFFFF) == 0xFFFFFF;
    };
    EXPECT_TRUE(testsupport::RunEventsUntil(framed, 3000)) << "the frame shows";
    int menus = 0;
    dialog->m_chooseMenuCommand = [&](const platform::Menu&) {
        ++menus;
        return 0;  // closed without a choice
    };
    EXPECT_EQ(press(WXK_RETURN), int(CZorvanDlg::IDC_TOOLS));
    EXPECT_EQ(menus, 1) << "Return pressed Tools";
    EXPECT_TRUE(testsupport::RunEventsUntil([&] { return tools->HasKeyboardFocus() && framed(); }, 3000))
        << "the frame is back on Tools";
    dialog->m_chooseMenuCommand = nullptr;
    dialog->Destroy();
    testsupport::RunEventsFor(50);
}

// A window manager can activate the window (at start, after a dialog over it closed) with none of
// its controls focused: the window then takes the keyboard itself, so its keys (Tab's route) work
// without a click first. The activation here is the X server's: the pointer (the keyboard follows
// it without a window manager) leaves the window for another one and comes back.
TEST_F(MainWindow, KeysReachTheWindowActivatedWithNothingFocused) {
    auto* dialog = NewDialog();
    ASSERT_TRUE(dialog);
    dialog->Show();
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->IsShownOnScreen(); }));
    const wxRect window = dialog->GetScreenRect();
    auto* other = new wxFrame(nullptr, wxID_ANY, "other", window.GetPosition(), wxSize(200, 100));
    other->Show();
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return other->IsShownOnScreen(); }));
    wxUIActionSimulator input;
    input.MouseMove(other->GetScreenRect().GetPosition() + wxPoint(100, 50));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !dialog->IsActive(); }));
    gtk_window_set_focus(GTK_WINDOW(dialog->GetHandle()), nullptr);  // none of its controls focused
    input.MouseMove(window.x + window.width / 2, window.y + window.height - 5);
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->IsActive(); }));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] {
        const wxWindow* focus = wxWindow::FindFocus();
        return focus && wxGetTopLevelParent(const_cast<wxWindow*>(focus)) == dialog;
    })) << "the activated window took the keyboard";
    input.Char(WXK_TAB);
    EXPECT_TRUE(testsupport::RunEventsUntil(
        [&] { return dialog->GetKeyRoute()->Focused() == dialog->FindWindow(CZorvanDlg::IDC_FILE); }))
        << "Tab reached File";
    other->Destroy();
    dialog->Destroy();
    testsupport::RunEventsFor(50);
}

// Waits for the two reports of an engine file that failed to load: the box that names it at once,
// then the command's box with the load result.
void ExpectFailedLoadReported(const std::vector<std::string>& boxes, const std::string& named, const char* result) {
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes.front(), named);
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return boxes.size() == 2; }, 8000));
    EXPECT_NE(boxes.back().find(result), std::string::npos) << boxes.back();
}

TEST_F(MainWindow, MissingJapaneseDictionaryIsShownThenReportedAsCommand511) {
    const std::string data = EngineDataFolder("data", "QJP_Dictory.txt");
    auto* dialog = NewDialog(data);
    ASSERT_TRUE(dialog);
    ASSERT_NO_FATAL_FAILURE(ExpectFailedLoadReported(boxes, "Sorry, Can't load " + data + "QJP_Dictory.txt.", "(Di-1)"));
    // The English data still reached both panels: the dialog practises English.
    EXPECT_TRUE(dialog->IsEngineDataLoaded());
    dialog->Destroy();
    testsupport::RunEventsFor(50);
}

// A Japanese model database whose reader refuses a model (the file is cut in a model): the window
// names the file, reports the code as command 512, and hands no Japanese models on.
TEST_F(MainWindow, RefusedModelDatabaseIsNamedAndNotHandedOn) {
    const std::string data = EngineDataFolder("refused", "ORNU-jdb.hmm");
    {
        std::ifstream in(testsupport::SourcePath("data/ORNU-jdb.hmm"), std::ios::binary);
        const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(data + "ORNU-jdb.hmm", std::ios::binary) << whole.substr(0, whole.size() / 2);
    }
    auto* dialog = NewDialog(data);
    ASSERT_TRUE(dialog);
    ASSERT_NO_FATAL_FAILURE(ExpectFailedLoadReported(boxes, "6 Can't load " + data + "ORNU-jdb.hmm.", "(Ph-3)"));
    EXPECT_TRUE(dialog->IsEngineDataLoaded());
    EXPECT_EQ(dialog->m_objLanguageOption.m_pDbJP, nullptr);
    EXPECT_NE(dialog->m_objLanguageOption.m_pDictJP, nullptr);
    ASSERT_NE(dialog->m_objLanguageOption.m_pDbEN, nullptr);
    EXPECT_GT(dialog->m_objLanguageOption.m_pDbEN->GetNumHMMs(), 0u);
    dialog->Destroy();
    testsupport::RunEventsFor(50);
}

// The three hint pop-ups are made hidden with the dialog, centred on the
// content browser's area, and follow the dialog when it moves.
TEST_F(MainWindow, HintPopUpsSitOnTheContentArea) {
    auto* dialog = NewDialog();
    ASSERT_TRUE(dialog);
    dialog->Show();
    testsupport::RunEventsFor(100);
    const HintArea area = dialog->GetHintArea();
    EXPECT_EQ(area.x, skin.GetPosX(3));
    EXPECT_EQ(area.width, skin.GetWidth(3));
    const auto centred = [&](CHintDlg* hint) {
        const wxRect main = dialog->GetScreenRect();
        return hint->GetPosition() == wxPoint(main.x + area.x + (area.width - hint->GetBmpWidth()) / 2,
                                              main.y + area.y + (area.height - hint->GetBmpHeight()) / 2);
    };
    CHintDlg* hints[] = {dialog->m_pNoisyDlg, dialog->m_pPardonDlg, dialog->m_pPopSound};
    for (CHintDlg* hint : hints) {
        ASSERT_NE(hint, nullptr);
        EXPECT_FALSE(hint->IsShown());
        EXPECT_GT(hint->GetBmpWidth(), 0);
        EXPECT_TRUE(centred(hint));
    }
    dialog->Move(dialog->GetPosition() + wxPoint(37, 23));
    EXPECT_TRUE(testsupport::RunEventsUntil(
        [&] { return centred(hints[0]) && centred(hints[1]) && centred(hints[2]); }, 3000))
        << "the pop-ups follow the moved dialog";
    dialog->Destroy();
    testsupport::RunEventsFor(50);
}

// A hint's wizard button runs the sound check with the dialog gate reset;
// Finish marks the check done and hands the measured noise to the learner panel.
TEST_F(MainWindow, SoundCheckFromAHintStoresTheNoiseOnFinish) {
    testsupport::ExpectDialogs expected({"Kelo Sound Check Wizard"});
    auto* dialog = NewDialog();
    ASSERT_TRUE(dialog);
    dialog->Show();
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->IsEngineDataLoaded(); }));
    dialog->m_objSetting.m_nAverageValue = 32767;  // not measured yet
    const auto gate = platform::OpenNamedEvent("FlashPageAndApDialogSync", true, true);
    EXPECT_TRUE(gate->IsSignalled());
    std::vector<BYTE> noise;  // a hum with its mean well away from zero
    for (int i = 0; i < 40000; ++i) {
        const auto sample = static_cast<std::int16_t>(1000 + (i * 37) % 41 - 20);
        noise.push_back(static_cast<BYTE>(sample & 0xFF));
        noise.push_back(static_cast<BYTE>((sample >> 8) & 0xFF));
    }
    fake().SetCaptureSource(noise);
    bool ran = false;
    dialog->m_onWizardShown = [&](CSoundCheckWizard& wizard) {
        ran = true;
        EXPECT_FALSE(gate->IsSignalled()) << "the gate is reset while the wizard runs";
        const auto press = [&](int id) {
            wxWindow* button = wizard.FindWindow(id);
            ASSERT_NE(button, nullptr);
            wxCommandEvent click(wxEVT_BUTTON, id);
            click.SetEventObject(button);
            button->GetEventHandler()->ProcessEvent(click);
            testsupport::RunEventsFor(50);
        };
        for (int page = 0; page < 3; ++page) press(wxID_FORWARD);
        ASSERT_EQ(wizard.GetCurrentPage(), wizard.m_pEnvTest);
        wxCommandEvent check(wxEVT_BUTTON, CEnvTestPage::kCheck);
        wizard.m_pEnvTest->ProcessWindowEvent(check);
        ASSERT_TRUE(testsupport::RunEventsUntil(
            [&] {
                fake().Deliver(COAudioRecorder::kCaptureBlockBytes);
                return wizard.m_pEnvTest->IsDone();
            },
            8000));
        press(wxID_FORWARD);  // Finish
    };
    dialog->m_pNoisyDlg->Show();
    wxCommandEvent wizardButton(wxEVT_BUTTON, CHintDlg::kWizardButton);
    dialog->m_pNoisyDlg->GetEventHandler()->ProcessEvent(wizardButton);
    EXPECT_FALSE(dialog->m_pNoisyDlg->IsShown());
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return ran && gate->IsSignalled(); }));
    EXPECT_EQ(dialog->m_objSetting.m_dwInitValue, 7u) << "the check is done";
    EXPECT_GT(dialog->m_objSetting.m_nAverageValue, 0) << "the room's level was measured";
    EXPECT_LE(dialog->m_objSetting.m_nAverageValue, 1020);
    EXPECT_EQ(dialog->m_objStudentPerformer.GetBackgroundNoiseValue(), dialog->m_objSetting.m_nAverageValue);
    dialog->Destroy();
    testsupport::RunEventsFor(50);
}

}  // namespace

// Fixture of the main window's tests: the toolkit on the test screen, the
// built resource bundle, the standard skin of the screen's class, the fake
// audio device, a private cache folder, the message boxes recorded, and
// helpers that press buttons and read the practice buttons' states.
#pragma once

#include "app/shell/ZorvanDlg.h"

#include <gtest/gtest.h>
#include <wx/stattext.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/dialogs/VCBmpButton.h"
#include "app/performers/AudioPlayer.h"
#include "controls/VCComm.h"
#include "platform/HttpClient.h"
#include "platform/MessageBox.h"
#include "platform/gui/DialogBuilder.h"
#include "platform/gui/ResourceBundle.h"
#include "platform/gui/Screen.h"
#include "tests/app/performers/SpeechFixture.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WxTestApp.h"
#include "tests/support/audio_DeviceTest.h"
#include "tests/support/platform_TempFolder.h"

namespace mainwindowtest {

// How long a test waits for a reply of the window's lesson movie.
inline constexpr int kMovieReplyMs = 30000;

// The engine files, in the window's loading order.
inline constexpr const char* kEngineFiles[] = {"Vamlo-Dictionary.txt", "ORNU-db.hmm", "QCP_Dictory.txt",
                                               "ORNU-cdb.hmm",         "QJP_Dictory.txt", "ORNU-jdb.hmm"};

// Writes the first `records` records of the shipped dictionary `name` (a record is its line and the
// lines of its further pronunciations, which begin with a tab) to `target`, under the shipped header
// with the count made `records`.
inline void WriteDictionaryHead(const char* name, const std::string& target, unsigned records) {
    std::ifstream in(testsupport::SourcePath("data/") + name, std::ios::binary);
    std::string magic, version, set, line;
    ASSERT_TRUE(in >> magic >> version >> set && std::getline(in, line)) << name;
    std::ofstream out(target, std::ios::binary);
    out << magic << ' ' << version << ' ' << set << ' ' << records << '\n';
    unsigned written = 0;
    while (std::getline(in, line)) {
        const bool furtherPronunciation = !line.empty() && line[0] == '\t';
        if (!furtherPronunciation && written == records) break;
        if (!furtherPronunciation) ++written;
        out << line << '\n';
    }
    ASSERT_EQ(written, records) << name;
    ASSERT_TRUE(out.flush()) << target;
}

// Lays the six engine files the window loads in the folder `data` (ending in "/"), but for the one
// left out. The window practises English: its dictionary and all three model databases are the
// shipped files (linked); the Mandarin and Japanese dictionaries, most of the loading time and
// used by no window test but for loading, are the first records of the shipped ones.
inline void LayEngineData(const std::string& data, std::string_view leftOut = {}) {
    namespace fs = std::filesystem;
    fs::create_directories(data);
    for (const char* file : kEngineFiles) {
        if (file == leftOut) continue;
        if (file == std::string_view("QCP_Dictory.txt") || file == std::string_view("QJP_Dictory.txt"))
            ASSERT_NO_FATAL_FAILURE(WriteDictionaryHead(file, data + file, 40));
        else
            fs::create_symlink(testsupport::SourcePath("data/") + file, data + file);
    }
}

class MainWindow : public audiotest::FakeAudioTest {
protected:
    void SetUp() override {
        FakeAudioTest::SetUp();
        if (!std::getenv("KELO_TEST_SCREEN")) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
        ASSERT_TRUE(testsupport::StartToolkit());
        // The window's transfers run beside it: one on this thread stops the test program.
        platform::RefuseTransfersOnThisThread();
        setenv("XDG_CACHE_HOME", folder.path().c_str(), 1);  // the file manager's home
        std::filesystem::create_directories(folder.file("settings"));
        m_bundle = platform::ResourceBundle::Open(testsupport::KeloresFile().c_str());
        ASSERT_TRUE(m_bundle);
        platform::SetDialogBundle(m_bundle.get());
        const UINT screenClass = CVCComm().GetKeloScreenResolution();
        const char* suffix = screenClass == 1 ? "-l" : screenClass == 3 ? "-m" : "";
        ASSERT_EQ(skin.LoadSkin((testsupport::SkinDir() + "/standard" + suffix + ".qsk").c_str()), 0);
        launch.background = skin.GetBitmap(0);
        launch.width = skin.GetWidth(0);
        launch.height = skin.GetHeight(0);
        m_previous = platform::SetMessageBoxHandler([this](const CString& text, const CString&, UINT type) {
            boxes.push_back(text.str());
            return platform::DefaultButton(type);
        });
    }
    void TearDown() override {
        platform::RefuseTransfersOnThisThread(false);
        platform::SetMessageBoxHandler(m_previous);
        platform::SetDialogBundle(nullptr);
        skin.FreeSkin();
        FakeAudioTest::TearDown();
    }
    // Saves the window's picture on the screen as testsupport::ScreenshotPath(name).
    static void Shoot(wxWindow& window, const char* name) { testsupport::SaveWindowPicture(window, name); }
    static void Press(CZorvanDlg& dialog, int id) {
        Click(dialog, id);
        if (id == CZorvanDlg::IDC_STOP) WaitForStop(dialog);
    }
    // The button's click alone: after Stop, the attempt is still being graded.
    static void Click(CZorvanDlg& dialog, int id) {
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(dialog.Button(id));
        dialog.GetEventHandler()->ProcessEvent(click);
    }
    // Stop grades on a worker and returns at once: the events run until its outcome is posted back.
    static void WaitForStop(CZorvanDlg& dialog) {
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !dialog.IsStudentStopping(); }));
    }
    // Which of the practice buttons (teacher, slow, learner, record, stop) and
    // the overall result button are enabled, as a string of 0 and 1.
    static std::string States(CZorvanDlg& dialog) {
        std::string s;
        for (int id : {CZorvanDlg::IDC_TEACHER_PLAY, CZorvanDlg::IDC_SLOW_SPEED, CZorvanDlg::IDC_STUDENT_PLAY,
                       CZorvanDlg::IDC_RECORD, CZorvanDlg::IDC_STOP, CZorvanDlg::IDC_ALL})
            s += dialog.Button(id)->IsEnabled() ? '1' : '0';
        return s;
    }

    // Every skinned button and score field sits at its skin rectangle; the panels at theirs.
    void ExpectLayout(CZorvanDlg* dialog) {
        for (const CZorvanDlg::ButtonSkin& b : CZorvanDlg::kButtons) {
            CVCBmpButton* button = dialog->Button(b.id);
            ASSERT_NE(button, nullptr) << b.id;
            EXPECT_EQ(button->GetPosition(), wxPoint(skin.GetPosX(b.item), skin.GetPosY(b.item))) << b.id;
            EXPECT_EQ(button->GetSize(), wxSize(skin.GetWidth(b.item), skin.GetHeight(b.item))) << b.id;
            EXPECT_TRUE(button->IsShown()) << b.id;
        }
        for (int i = 0; i < 5; ++i) {
            wxWindow* field = dialog->FindWindow(CZorvanDlg::IDC_SCORE_FIRST + i);
            ASSERT_NE(field, nullptr);
            const BYTE item = CZorvanDlg::kScoreItems[i];
            EXPECT_EQ(field->GetRect(), wxRect(skin.GetPosX(item), skin.GetPosY(item), skin.GetWidth(item),
                                               skin.GetHeight(item)))
                << i;
            // The widest score, 100, fits its field whole, with room on both sides, and stands centred.
            const wxFont font = field->GetFont();
            int width = 0, height = 0;
            field->GetTextExtent("100", &width, &height, nullptr, nullptr, &font);
            EXPECT_LE(width + 4, field->GetSize().x) << "score field " << i;
            EXPECT_LE(height, field->GetSize().y) << "score field " << i;
            EXPECT_TRUE(field->HasFlag(wxALIGN_CENTRE_HORIZONTAL)) << "score field " << i;
        }
        const auto itemRect = [&](BYTE item) {
            return wxRect(skin.GetPosX(item), skin.GetPosY(item), skin.GetWidth(item), skin.GetHeight(item));
        };
        // The teacher list at its place, as high as the toolkit needs to draw a name whole,
        // clear of the buttons around it.
        wxWindow* list = dialog->FindWindow(CZorvanDlg::IDC_COMBO);
        const wxRect listRect = list->GetRect();
        EXPECT_EQ(listRect.GetPosition(), itemRect(5).GetPosition());
        EXPECT_EQ(listRect.width, itemRect(5).width);
        EXPECT_GE(listRect.height, std::max(itemRect(5).height, list->GetBestSize().y));
        const wxFont listFont = list->GetFont();
        int nameWidth = 0, nameHeight = 0;
        list->GetTextExtent("Demo teacher", &nameWidth, &nameHeight, nullptr, nullptr, &listFont);
        EXPECT_LE(nameHeight, listRect.height);
        for (const CZorvanDlg::ButtonSkin& b : CZorvanDlg::kButtons)
            EXPECT_FALSE(listRect.Intersects(itemRect(b.item))) << "the teacher list covers button " << b.id;
        EXPECT_EQ(dialog->FindWindow(CZorvanDlg::IDC_BROWSER)->GetRect(), itemRect(3));
        RECT r;
        skin.GetItemRect(20, &r);
        EXPECT_EQ(dialog->m_objTeacherPerformer.GetWaveRect().left, r.left);
        EXPECT_EQ(dialog->m_objTeacherPerformer.GetWaveRect().top, r.top);
        skin.GetItemRect(19, &r);
        EXPECT_EQ(dialog->m_objStudentPerformer.GetWaveRect().left, r.left);
        EXPECT_EQ(dialog->m_objStudentPerformer.GetWaveRect().top, r.top);
    }

    // A program folder <name>/ in the test's folder with the six engine files (LayEngineData), but for
    // the one left out; its path ends in "/".
    std::string EngineDataFolder(const std::string& name, std::string_view leftOut = {}) {
        const std::string data = folder.file(name) + "/";
        LayEngineData(data, leftOut);
        return data;
    }
    // A data folder laid out as installed: the six engine files of the source
    // data and VData/en-US with the built clips, cursors and images.
    std::string InstalledDataFolder() {
        const std::string data = EngineDataFolder("installed");
        std::filesystem::create_directories(data + "VData");
        std::filesystem::create_directory_symlink(testsupport::SkinDir(), data + "VData/en-US");
        return data;
    }
    // The data folder of a test that needs the engine and names none: EngineDataFolder("engine").
    std::string DataFolder(const std::string& dataFolder) {
        if (!dataFolder.empty()) return dataFolder;
        const std::string data = folder.file("engine") + "/";
        return std::filesystem::exists(data) ? data : EngineDataFolder("engine");
    }
    // A main dialog on the given data folder (EngineDataFolder by default),
    // created and shown. Its browsers are set apart: the start page (the
    // maker's server, absent here) does not load, and tests that want pages
    // give the dialog its browsers (UseOwnBrowsers or their own).
    CZorvanDlg* NewDialog(const std::string& dataFolder = {}) {
        auto* dialog = new CZorvanDlg(launch, skin, CString(DataFolder(dataFolder).c_str()));
        if (!dialog->Create()) return nullptr;
        dialog->SetBrowsers(nullptr, nullptr);
        return dialog;
    }
    // Opens a flite teacher of the sentence, records espeak-ng reading it
    // (its samples times gain) on the fake device and presses Stop.
    void RecordedAttempt(CZorvanDlg& dialog, const std::string& sentence, double gain) {
        ASSERT_NO_FATAL_FAILURE(RecordBeforeStop(dialog, sentence, gain));
        Press(dialog, CZorvanDlg::IDC_STOP);
    }
    // Once the engine data is in, a flite teacher of the sentence opened in the teacher panel.
    void OpenFliteTeacher(CZorvanDlg& dialog, const std::string& sentence) {
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog.IsEngineDataLoaded(); }));
        const std::string teacher = performertest::FliteVoiceFile(folder.path(), sentence, "EN");
        ASSERT_EQ(dialog.OpenTeacher(CString(teacher.c_str())), 1);
    }
    // RecordedAttempt up to Stop, not pressed.
    void RecordBeforeStop(CZorvanDlg& dialog, const std::string& sentence, double gain) {
        ASSERT_NO_FATAL_FAILURE(OpenFliteTeacher(dialog, sentence));
        const std::vector<short>& speech = analysisfixture::Speech(analysisfixture::kEnglish, sentence, 150, "+m3");
        fake().SetCaptureSource(performertest::ScaledBytes(speech, gain));
        Press(dialog, CZorvanDlg::IDC_RECORD);
        for (std::size_t done = 0; done < speech.size() * 2; done += 4096) {
            ASSERT_TRUE(fake().WaitForCaptureRoom());
            fake().Deliver(4096);
        }
    }
    // RecordedAttempt at the speaker's own level: the attempt is graded.
    void GradedAttempt(CZorvanDlg& dialog, const std::string& sentence) {
        ASSERT_NO_FATAL_FAILURE(RecordedAttempt(dialog, sentence, 1.0));
        ASSERT_EQ(dialog.m_objStudentPerformer.GetScored(), 1) << (boxes.empty() ? "" : boxes.back());
    }
    static void Close(CZorvanDlg* dialog) {
        dialog->Destroy();
        testsupport::RunEventsFor(50);
    }

    CVamloSkin skin;
    MainDialogLaunch launch;
    std::vector<std::string> boxes;
    testsupport::TempFolder folder;
    testsupport::ScopedEnv settingsDir{"KELO_SETTINGS_DIR", folder.file("settings")};  // the dialog saves its settings

private:
    std::unique_ptr<platform::ResourceBundle> m_bundle;
    platform::MessageBoxHandler m_previous;
};

}  // namespace mainwindowtest

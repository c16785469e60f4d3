// Window test: lesson pages drive the main window (the test plays the
// browser, LessonPagesFixture.h). A page naming a sentence brings it through
// the cache into the teacher panel; voice-file links, the fall-back to the other server, the page's web actions,
// the keep-alive and Close are checked against the server's records.
#include <gtest/gtest.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/dialogs/ClipPlayer.h"
#include "app/dialogs/ServerDlg.h"
#include "app/shell/ZorvanDlg.h"
#include "app/shell/ZorvanDlgMovie.h"
#include "app/shell/ZorvanSetting.h"
#include "audio/ErrorReport.h"
#include "controls/VCComm.h"
#include "engine/grading/Diagnosis.h"
#include "platform/HttpClient.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "platform/gui/DialogBuilder.h"
#include "platform/gui/QuitRequest.h"
#include "platform/gui/ResourceBundle.h"
#include "platform/gui/Screen.h"
#include "tests/app/performers/SpeechFixture.h"
#include "tests/app/shell/LessonPagesFixture.h"
#include "tests/app/shell/MainWindowFixture.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WxTestApp.h"
#include "tests/support/audio_DeviceTest.h"
#include "tests/support/platform_TempFolder.h"
#include "tools/lesson-server/LessonServer.h"

namespace {

TEST(KeepAlive, IntervalInMinutesBecomesATimerPeriod) {
    const struct {
        int minutes;
        int ms;
    } cases[] = {{0, 0}, {-3, 0}, {1, 60000}, {20, 1200000}, {35791, 2147460000}, {35792, INT_MAX}, {INT_MAX, INT_MAX}};
    for (const auto& c : cases) EXPECT_EQ(CZorvanDlg::KeepAliveMs(c.minutes), c.ms) << c.minutes;
}

using lessonpagestest::Body;
using lessonpagestest::FakeBrowser;
using lessonpagestest::LessonPages;

TEST_F(LessonPages, PageSentenceIsFetchedOnceAndPlaysThenComesFromTheCache) {
    lessonserver::Reply voice;
    voice.file = TeacherVoice("Good morning, how are you today?");
    server.SetRoute("/lessons/s1.owv", voice);
    server.SetRoute("/lesson/page1.htm",
                    Body(200, Island("<TeacherPerformer Type=\"AudioOnly\" OWVUrl=\"" +
                                     server.Url("/lessons/s1.owv") + "\" PlayTimes=\"3\"/>")));
    server.SetRoute("/lesson/page2.htm", Body(200, Island("")));
    OpenDialog();

    ASSERT_TRUE(Visit(server.Url("/lesson/page1.htm")));
    EXPECT_EQ(dialog->m_objTeacherPerformer.HasRecording(), 1) << (boxes.empty() ? "" : boxes.back());
    std::vector<lessonserver::RecordedRequest> gets = RequestsTo("/lessons/s1.owv");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].target.rfind("/lessons/s1.owv?random_number=", 0), 0u) << gets[0].target;
    // Type AudioOnly is play option 2: the sentence plays at once.
    EXPECT_TRUE(dialog->m_objTeacherPerformer.IsPlaying());
    fake().Consume(1 << 22);
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !dialog->m_objTeacherPerformer.IsPlaying(); }));
    EXPECT_GT(fake().Played().size(), 0u);
    EXPECT_TRUE(dialog->GetKeepAliveMs() == 5 * 60000);

    // Another page, then the first again: the sentence comes from the cache.
    ASSERT_TRUE(Visit(server.Url("/lesson/page2.htm")));
    EXPECT_EQ(dialog->m_objTeacherPerformer.HasRecording(), 0) << "a new page clears the panels";
    ASSERT_TRUE(Visit(server.Url("/lesson/page1.htm")));
    EXPECT_EQ(dialog->m_objTeacherPerformer.HasRecording(), 1);
    EXPECT_EQ(RequestsTo("/lessons/s1.owv").size(), 1u) << "no second GET";
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// A learner who follows a lesson link at once: the page's sentence arrives while the engine data
// is still loading (its last file here is a pipe the test fills only after the sentence was
// fetched). The sentence waits for the engine data and opens, with no "not found" notice.
TEST_F(LessonPages, PageSentenceArrivingBeforeTheEngineDataWaitsForIt) {
    namespace fs = std::filesystem;
    const fs::path data = EngineDataFolder("program", "ORNU-jdb.hmm");
    const fs::path source = fs::path(testsupport::SourcePath("data"));
    ASSERT_EQ(mkfifo((data / "ORNU-jdb.hmm").c_str(), 0600), 0);
    lessonserver::Reply voice;
    voice.file = TeacherVoice("Good morning, how are you today?");
    server.SetRoute("/lessons/s1.owv", voice);
    server.SetRoute("/lesson/page1.htm",
                    Body(200, Island("<TeacherPerformer Type=\"Both\" OWVUrl=\"" + server.Url("/lessons/s1.owv") +
                                     "\" PlayTimes=\"3\"/>")));
    OpenDialog(data.string(), false);
    ASSERT_FALSE(dialog->IsEngineDataLoaded()) << "the last engine file waits for its writer";

    // The pipe's writer: once the sentence has been served, and a moment more, the models go in.
    std::thread writer([&] {
        for (int waited = 0; waited < 20000 && RequestsTo("/lessons/s1.owv").empty(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::ofstream(data / "ORNU-jdb.hmm", std::ios::binary) << std::ifstream(source / "ORNU-jdb.hmm", std::ios::binary).rdbuf();
    });
    const bool visited = Visit(server.Url("/lesson/page1.htm"));
    writer.join();
    ASSERT_TRUE(visited);
    EXPECT_EQ(RequestsTo("/lessons/s1.owv").size(), 1u);
    EXPECT_TRUE(dialog->IsEngineDataLoaded());
    EXPECT_EQ(dialog->m_objTeacherPerformer.HasRecording(), 1);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(LessonPages, VoiceLinksSetTheFormatAndRefetchABrokenCachedSentence) {
    lessonserver::Reply voice;
    voice.file = TeacherVoice("Where is the station?");
    server.SetRoute("/LESSONS/S1.OWV", voice);
    server.SetRoute("/lesson/page.htm", Body(200, Island("")));
    OpenDialog();
    ASSERT_TRUE(Visit(server.Url("/lesson/page.htm")));

    const std::string link = server.Url("/lessons/s1.owv?SENTENCEFORMAT=ZH_CN");
    EXPECT_FALSE(dialog->OnBeforeNavigate2ExplorerContentBrowser(link.c_str())) << "a voice file is no page";
    EXPECT_TRUE(dialog->m_bDownloadThreadBusy.load());
    EXPECT_FALSE(dialog->OnBeforeNavigate2ExplorerContentBrowser(server.Url("/lesson/page.htm").c_str()))
        << "no navigation while the sentence downloads";
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !dialog->m_bDownloadThreadBusy.load(); }));
    EXPECT_EQ(dialog->m_objLanguageOption.m_nZhScript.load(), 2);
    EXPECT_EQ(dialog->m_objTeacherPerformer.HasRecording(), 1) << (boxes.empty() ? "" : boxes.back());
    std::vector<lessonserver::RecordedRequest> gets = RequestsTo("/LESSONS/S1.OWV");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].target.rfind("/LESSONS/S1.OWV?random_number=", 0), 0u) << gets[0].target;
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    // The cached copy breaks; the server has lost the file: 1008 with "01".
    const std::string cache = folder.path() + "/kelo/Cache";
    int broken = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cache))
        if (entry.is_regular_file()) {
            std::ofstream(entry.path(), std::ios::trunc) << "not a voice file";
            ++broken;
        }
    ASSERT_EQ(broken, 1);
    server.SetRoute("/LESSONS/S1.OWV", Body(404, "gone"));
    EXPECT_FALSE(dialog->OnBeforeNavigate2ExplorerContentBrowser(server.Url("/lesson/page.htm").c_str()))
        << "no navigation while the sentence plays";
    fake().Consume(1 << 22);
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !dialog->m_objTeacherPerformer.IsPlaying(); }));
    ASSERT_TRUE(Visit(server.Url("/lesson/page.htm")));
    EXPECT_FALSE(dialog->OnBeforeNavigate2ExplorerContentBrowser(server.Url("/lessons/s1.owv").c_str()));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !dialog->m_bDownloadThreadBusy.load(); }));
    EXPECT_EQ(RequestsTo("/LESSONS/S1.OWV").size(), 3u) << "fetched again (and tried a second way)";
    // The web manager's own notice of the failed first way, then the window's message.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].rfind("The program was not able to download", 0), 0u) << boxes[0];
    EXPECT_EQ(boxes[1], "File not found.  Please contact Kelo's technical support. (code 1)");
    EXPECT_EQ(dialog->m_objTeacherPerformer.HasRecording(), 0);
}

// What a learner reads when the page's sentence is missing on the server, and when it comes but is
// no voice file: the texts of the bundle, each code set apart, no place in the program's source, the
// support address of the deployment; a broken file is told apart from a missing one.
TEST_F(LessonPages, SentenceMessagesTellAMissingFileFromABrokenOne) {
    SetMachineValue("SupportEmail", "help@lessons.example.org");
    const auto page = [&](const char* voice) {
        return Body(200, Island("<TeacherPerformer Type=\"Both\" OWVUrl=\"" + server.Url(voice) +
                                "\" PlayTimes=\"3\"/>"));
    };
    server.SetRoute("/lesson/missing.htm", page("/lessons/missing.owv"));
    server.SetRoute("/lessons/missing.owv", Body(404, "gone"));
    server.SetRoute("/lesson/broken.htm", page("/lessons/broken.owv"));
    server.SetRoute("/lessons/broken.owv", Body(200, "not a voice file", "application/octet-stream"));
    OpenDialog();

    ASSERT_TRUE(Visit(server.Url("/lesson/missing.htm")));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].rfind("The program was not able to download \"" + server.Url("/lessons/missing.owv"), 0), 0u)
        << boxes[0];
    EXPECT_NE(boxes[0].find("Please e-mail this message to help@lessons.example.org."), std::string::npos)
        << boxes[0];
    const std::string missing = boxes[1];
    EXPECT_EQ(missing, "File not found.  Please contact Kelo's technical support. (code 3)");

    boxes.clear();
    ASSERT_TRUE(Visit(server.Url("/lesson/broken.htm")));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Invalid audio file.  Please contact Kelo's technical support. (code -1)");
    EXPECT_NE(boxes[0], missing);
    EXPECT_EQ(dialog->m_objTeacherPerformer.HasRecording(), 0);
    for (const std::string& box : {missing, boxes[0]})
        for (const char* source : {".cpp", "/app/", "WebManager"})
            EXPECT_EQ(box.find(source), std::string::npos) << box;
}

// A home page that answers 404: the server dialog asks for another server and names the status.
TEST_F(LessonPages, AMissingFirstPageNamesItsStatusInTheServerDialog) {
    testsupport::ExpectDialogs expected({"Kelo Server"});
    server.SetRoute("/VessaWeb/Default_enUS.htm", Body(404, "<html><body>Not Found</body></html>"));
    OpenDialog();
    std::string prompt;
    dialog->m_onServerDialog = [this] { dialog->ShowServerDlg(); };
    dialog->m_onDialogShown = [&](wxDialog& shown) {
        if (auto* server_dialog = dynamic_cast<CServerDlg*>(&shown)) prompt = server_dialog->Prompt().str();
        shown.EndModal(wxID_CANCEL);
    };
    ASSERT_TRUE(Visit(server.Url("/VessaWeb/Default_enUS.htm")));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !prompt.empty(); }));
    EXPECT_EQ(prompt, CSkinTextDialog::BundleString(5004).str() + " (code 404)");
    dialog->m_onDialogShown = nullptr;
}

// The server dialog of the program: pre-filled with the server and its port; an address that is
// no server, or one whose lesson address could not be stored whole, is refused in the dialog and
// changes nothing; the right one, typed after them, is taken and the window connects to it.
TEST_F(LessonPages, TheServerDialogTakesOnlyAServerItCanStore) {
    OpenDialog();
    CZorvanSetting& setting = dialog->m_objSetting;
    ASSERT_EQ(setting.ChangeServer(server.Url("/").substr(7, server.Url("/").size() - 8).c_str()), 1);
    const std::string before = setting.m_strHomeServer.str();
    ASSERT_NE(before.find(':'), std::string::npos) << "the test server's port is not 80";
    const std::string homeBefore = setting.m_strHomeURL.str();
    const std::string url = server.Url("/");
    const std::string typed = "localhost" + url.substr(url.rfind(':'), url.rfind('/') - url.rfind(':'));
    // A host name of 239 bytes is a host name, but its lesson address would be longer than 259 bytes.
    const std::string tooLong = std::string(59, 'a') + "." + std::string(59, 'b') + "." + std::string(59, 'c') + "." +
                                std::string(59, 'd');

    std::vector<std::string> problems;
    std::string prefilled;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        dialog->m_onDialogShown = [&](wxDialog& shown) {
            auto* serverDialog = dynamic_cast<CServerDlg*>(&shown);
            ASSERT_NE(serverDialog, nullptr);
            auto* edit = dynamic_cast<wxTextCtrl*>(shown.FindWindow(1061));
            ASSERT_NE(edit, nullptr);
            prefilled = edit->GetValue().utf8_string();
            const auto press = [&](int key) {
                const wxRect place = edit->GetScreenRect();
                wxUIActionSimulator input;
                input.MouseMove(place.x + place.width / 2, place.y + place.height / 2);
                testsupport::RunEventsFor(50);
                input.Char(key);
            };
            // 010.0.0.1 and 0x7f.0.0.1 the resolver would read as 8.0.0.1 and 127.0.0.1.
            for (const std::string& bad : {std::string(":::"), std::string("010.0.0.1"), std::string("localhost:0"),
                                           std::string("0x7f.0.0.1"), tooLong}) {
                const std::string shownBefore = serverDialog->Problem().str();
                edit->SetValue(wxString::FromUTF8(bad));
                press(WXK_RETURN);
                ASSERT_TRUE(testsupport::RunEventsUntil([&] {
                    return !serverDialog->Problem().IsEmpty() && serverDialog->Problem().str() != shownBefore;
                })) << bad;
                problems.push_back(serverDialog->Problem().str());
                EXPECT_TRUE(shown.IsShown()) << bad;
            }
            if (round == 0) {
                press(WXK_ESCAPE);  // the learner gives up this time
            } else {
                edit->SetValue(wxString::FromUTF8(typed));
                press(WXK_RETURN);
            }
        };
        const int taken = dialog->ShowServerDlg();
        EXPECT_EQ(taken, round);
        if (round == 0) {
            EXPECT_EQ(prefilled, before);
            EXPECT_EQ(setting.m_strHomeServer.str(), before) << "nothing stored";
            EXPECT_EQ(setting.m_strHomeURL.str(), homeBefore);
        }
    }
    dialog->m_onDialogShown = nullptr;
    ASSERT_EQ(problems.size(), 10u);
    EXPECT_NE(problems[0].find("IPv6"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("without leading zeros"), std::string::npos) << problems[1];
    EXPECT_NE(problems[2].find("port"), std::string::npos) << problems[2];
    EXPECT_NE(problems[3].find("IPv4"), std::string::npos) << problems[3];
    EXPECT_NE(problems[4].find("at most 259"), std::string::npos) << problems[4];
    EXPECT_EQ(setting.m_strHomeServer.str(), typed);
    EXPECT_EQ(setting.m_strServerName.str(), typed);
    // Only the server changed: the stored page keeps its case, which a lesson server on Linux tells apart.
    EXPECT_EQ(setting.m_strHomeURL.str().rfind("http://" + typed + "/VessaWeb/Default_", 0), 0u)
        << setting.m_strHomeURL.GetString();
    EXPECT_EQ(dialog->GetLastNavigation().str().rfind("http://" + typed + "/VessaWeb/Default_", 0), 0u)
        << dialog->GetLastNavigation().GetString();
}

// A page whose data island cannot be read says so on the page and in the log; a page without one
// (an ordinary web page) says nothing.
TEST_F(LessonPages, UnreadableLessonDataIsShownOnThePageAndLogged) {
    const char kKey[] = "SOFTWARE\\Vamlo\\Kelo\\CurrentVersion";
    ASSERT_TRUE(platform::SetSettingDword(HKEY_LOCAL_MACHINE, kKey, "vessadbug", 1));
    const std::string log = folder.file("kelo.log");
    ASSERT_EQ(CErrorReport::LogStart(kKey, "vessadbug", log.c_str(), false), 1);
    server.SetRoute("/lesson/broken.htm", Body(200, lessonserver::IslandPage("<KeloApplication><Components>")));
    server.SetRoute("/lesson/plain.htm", Body(200, "<html><body>About us</body></html>"));
    OpenDialog();
    ASSERT_TRUE(Visit(server.Url("/lesson/plain.htm")));
    EXPECT_TRUE(content.statuses.empty());
    ASSERT_TRUE(Visit(server.Url("/lesson/broken.htm")));
    CErrorReport::LogStop();
    ASSERT_EQ(content.statuses.size(), 1u);
    EXPECT_EQ(content.statuses[0],
              "Kelo cannot read the lesson data of this page, so there is nothing to practise here. "
              "(code 0xF00007E0)");
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("the lesson data of [" + server.Url("/lesson/broken.htm") + "] cannot be read (0xF00007E0)"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("/lesson/plain.htm] cannot be read"), std::string::npos);
}

// A page without teachers shows the logo in the teacher browser's place, with the smile clip.
TEST_F(LessonPages, PageButtonsDriveTheBrowserAndAPageWithoutTeachersSmiles) {
    server.SetRoute("/lesson/page.htm", Body(200, Island("")));
    OpenDialog(InstalledDataFolder());
    ASSERT_TRUE(Visit(server.Url("/lesson/page.htm")));
    EXPECT_EQ(dialog->FindWindow(CZorvanDlg::kLogo)->GetPosition(), wxPoint(skin.GetPosX(35), skin.GetPosY(35)));
    ASSERT_NE(dialog->GetSmileClip(), 0u);
    EXPECT_TRUE(ClipIsPlaying(dialog->GetSmileClip()));
}

TEST_F(LessonPages, PageButtonsDriveTheBrowser) {
    OpenDialog();
    for (int id : {CZorvanDlg::IDC_PREVIOUS, CZorvanDlg::IDC_NEXT, CZorvanDlg::IDC_STOP_LOADING,
                   CZorvanDlg::IDC_REFRESH})
        Press(*dialog, id);
    EXPECT_EQ(content.calls, "back forward stop reload ");
    EXPECT_EQ(dialog->GetScoreText(0), "") << "Refresh empties the scores";
    Press(*dialog, CZorvanDlg::IDC_HOME);
    ASSERT_EQ(content.navigated.size(), 1u);
    EXPECT_EQ(content.navigated[0].rfind(dialog->m_objSetting.m_strHomeURL.str(), 0), 0u)
        << "Home goes to the connect URL: " << content.navigated[0];
    Press(*dialog, CZorvanDlg::IDC_SERVER);
    ASSERT_EQ(content.navigated.size(), 2u);
    EXPECT_EQ(content.navigated[1], "http://127.0.0.1:8642/VessaWeb/LogoutAndBackToServerInit.aspx");
}

TEST_F(LessonPages, SkippingARequiredRecordingAsksFirst) {
    server.SetRoute("/lesson/page.htm",
                    Body(200, Island("<StudentPerformer RecordTimes=\"4\" RecordRequired=\"true\"/>")));
    OpenDialog();
    ASSERT_TRUE(Visit(server.Url("/lesson/page.htm")));
    ASSERT_EQ(dialog->m_objStudentProfile.m_nRecordRequired, 1);
    const std::string next = server.Url("/lesson/NextButton.htm");
    answer = IDNO;  // the message dialog's 101
    EXPECT_FALSE(dialog->OnBeforeNavigate2ExplorerContentBrowser(next.c_str()));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "You will receive no score for this sentence.\nDo you still want to skip?\n");
    answer = IDYES;
    EXPECT_TRUE(dialog->OnBeforeNavigate2ExplorerContentBrowser(next.c_str()));
    EXPECT_TRUE(dialog->OnBeforeNavigate2ExplorerContentBrowser(server.Url("/lesson/other.htm").c_str()));
    EXPECT_EQ(boxes.size(), 2u) << "only Next asks";
}

TEST_F(LessonPages, InvalidFirstPagesFallBackToTheOtherServerOnce) {
    server.SetRoute("/lesson/none.htm", Body(200, "<html><body>no lesson</body></html>"));
    SetMachineValue("PrimaryHostLabel", "127.0.0.1:" + std::to_string(server.Port()));
    SetMachineValue("AlternativeHostLabel", "127.0.0.1:" + std::to_string(other.Port()));
    OpenDialog();

    // The primary server's invalid page: once to the alternative, whose invalid page opens the server dialog.
    ASSERT_TRUE(Visit(server.Url("/lesson/none.htm")));
    ASSERT_EQ(content.navigated.size(), 1u);
    const std::string otherHost = "http://127.0.0.1:" + std::to_string(other.Port()) + "/";
    EXPECT_EQ(content.navigated[0].rfind(otherHost, 0), 0u) << "the connect URL on the other server: "
                                                           << content.navigated[0];
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    const Clock::time_point firstStarted = Clock::now();
    ASSERT_TRUE(Visit(content.navigated[0]));
    const Clock::time_point firstDone = Clock::now();
    testsupport::RunEventsFor(50);
    EXPECT_EQ(content.navigated.size(), 1u);
    EXPECT_EQ(CommandCount(516), 1);

    // The same invalid page again: within 1,200 ms of the first, nothing more; later, the
    // learner is asked again. Which of the two applies depends on how fast this machine
    // loaded the page twice, so the test decides by the times it saw around both visits.
    const Clock::time_point secondStarted = Clock::now();
    ASSERT_TRUE(Visit(content.navigated[0]));
    const Clock::time_point secondDone = Clock::now();
    testsupport::RunEventsFor(50);
    EXPECT_EQ(content.navigated.size(), 1u);
    const long long atMost = ms(secondDone - firstStarted), atLeast = ms(secondStarted - firstDone);
    if (atMost < CZorvanDlg::kSameInvalidPageMs) {
        EXPECT_EQ(CommandCount(516), 1) << "the same invalid page within " << atMost << " ms";
    } else if (atLeast >= CZorvanDlg::kSameInvalidPageMs) {
        EXPECT_EQ(CommandCount(516), 2) << "the same invalid page after " << atLeast << " ms";
    }
}

TEST_F(LessonPages, PageActionsByTableThenKeepAliveAndClose) {
    server.SetRoute("/svc/Settings", Body(200, lessonserver::SuccessReply("ok"), "text/xml"));
    server.SetRoute("/svc/Score", Body(200, lessonserver::SuccessReply("ok"), "text/xml"));
    server.SetRoute("/lesson/page.htm",
                    Body(200, Island("", Procedure("APUploadKeloSettings", "/svc/Settings") +
                                             Procedure("APUploadTestScore", "/svc/Score") +
                                             Procedure("APUploadUserOWV", "/svc/Audio"))));
    OpenDialog();
    ASSERT_TRUE(Visit(server.Url("/lesson/page.htm")));

    const auto settings = RequestsTo("/svc/Settings");
    ASSERT_EQ(settings.size(), 1u);
    const auto form = lessonserver::DecodeForm(settings[0].target.substr(settings[0].target.find('?') + 1));
    EXPECT_EQ(form.at("AutoData"), "<AutoData><Lesson>L1</Lesson></AutoData>");
    EXPECT_EQ(form.at("ClientData").rfind("<ClientData><Version>7.0.7018-", 0), 0u) << form.at("ClientData");
    const auto scores = RequestsTo("/svc/Score");
    ASSERT_EQ(scores.size(), 1u);
    EXPECT_EQ(lessonserver::DecodeForm(scores[0].target.substr(scores[0].target.find('?') + 1)).at("ClientData"),
              "<ClientData><Score engine_version=\"55\"><Total>0</Total><Pronunciation>0</Pronunciation>"
              "<Timing>0</Timing><Pitch>0</Pitch><Intensity>0</Intensity></Score></ClientData>");
    EXPECT_EQ(dialog->m_strUserOWVUploadURL.str().rfind(server.Url("/svc/Audio"), 0), 0u);
    // The score file has the upload, the session id hidden.
    std::ifstream file(folder.path() + "/kelo/Scores.txt");
    std::string line;
    ASSERT_TRUE(std::getline(file, line));
    EXPECT_NE(line.find("Total=  0, Pronunciation=  0, Pitch=  0, Timing=  0, Intensity=  0, "), std::string::npos);
    EXPECT_EQ(line.find("S3CR3T"), std::string::npos) << line;
    EXPECT_TRUE(pauses.empty()) << "every request went through at once";

    // An unknown action stops the list with its code.
    CWebAction unknown;
    unknown.m_strName = "APNoSuchAction";
    dialog->m_objWebActionList.assign({unknown});
    EXPECT_EQ(dialog->DoWebAction(), CZorvanDlg::kUnknownWebAction);

    // Timer 30 renews the session once, on the session's worker.
    dialog->OnKeepAliveTimer();
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !RequestsTo("/svc/APRenewSessionTimeStamp").empty(); }));
    testsupport::RunEventsFor(100);
    const auto renew = RequestsTo("/svc/APRenewSessionTimeStamp");
    ASSERT_EQ(renew.size(), 1u);
    EXPECT_EQ(lessonserver::DecodeForm(renew[0].target.substr(renew[0].target.find('?') + 1)).at("ClientData"),
              "<ClientData><SessionID>S3CR3T</SessionID><AccountID>acc</AccountID><TimeInterval>5</TimeInterval>"
              "</ClientData>");

    // An update offer of no size asks nothing.
    CAutoUpdateInfo offer;
    offer.StrDownloadURL = server.Url("/up/setup.exe").c_str();
    offer.nCurrentVersion = 7019;
    offer.FileSize = -4;
    EXPECT_EQ(dialog->DoActionDownloadAutoUpdate(&offer), 1);
    EXPECT_TRUE(boxes.empty());
    // Nor does one of the running version or older.
    offer.FileSize = 10;
    for (const int version : {7018, 7017}) {
        offer.nCurrentVersion = version;
        EXPECT_EQ(dialog->DoActionDownloadAutoUpdate(&offer), 1);
    }
    EXPECT_TRUE(boxes.empty());
    // Nor, while no update key is set, does a newer one: nothing could be trusted.
    offer.nCurrentVersion = 7019;
    EXPECT_EQ(dialog->DoActionDownloadAutoUpdate(&offer), 1);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_TRUE(RequestsTo("/up/setup.exe").empty());

    // Close removes the session record once; a second Close does nothing.
    // (The movie bridge's close comes first: the window ends when it answers.)
    dialog->OnButtonClose();
    dialog->OnButtonClose();
    EXPECT_TRUE(testsupport::RunEventsUntil(
        [&] { return RequestsTo("/svc/APRemoveRecordInSessionTimeStamp").size() == 1; }, 8000));
    dialog->OnButtonClose();
    testsupport::RunEventsFor(100);
    EXPECT_EQ(RequestsTo("/svc/APRemoveRecordInSessionTimeStamp").size(), 1u);
}

// The statistics of a graded attempt go up once, as the window reports them;
// with DropDR set they stay home while the test score still goes up.
TEST_F(LessonPages, StatisticsOfAGradedAttemptUnlessDropDR) {
    server.SetRoute("/svc/Score", Body(200, lessonserver::SuccessReply("ok"), "text/xml"));
    server.SetRoute("/svc/Statistics", Body(200, lessonserver::SuccessReply("ok"), "text/xml"));
    server.SetRoute("/lesson/page.htm",
                    Body(200, Island("", Procedure("APUploadTestScore", "/svc/Score") +
                                             Procedure("APUploadStatisticInfo", "/svc/Statistics"))));
    const auto totalSent = [&](std::size_t index) {
        const auto scores = RequestsTo("/svc/Score");
        if (scores.size() <= index) return std::string("none");
        const std::string data =
            lessonserver::DecodeForm(scores[index].target.substr(scores[index].target.find('?') + 1))
                .at("ClientData");
        const auto at = data.find("<Total>") + 7;
        return data.substr(at, data.find("</Total>") - at);
    };
    OpenDialog();

    // A page before any attempt: a score of 0, no statistics.
    ASSERT_TRUE(Visit(server.Url("/lesson/page.htm")));
    EXPECT_EQ(totalSent(0), "0");

    GradedAttempt(*dialog, "Good morning, how are you today?");
    if (HasFatalFailure()) return;
    const CPerformer& t = dialog->m_objTeacherPerformer;
    const CStudentPerformer& s = dialog->m_objStudentPerformer;
    ASSERT_GT(s.GetAllScore(), 0);
    const std::string total = std::to_string(s.GetAllScore());
    // An English attempt: the report is of the two panels' displayed alignments.
    ASSERT_NE(s.GetDisplayedAlignment().GetPhonemeSetType(), CPhonemeSet::PS_BPMF);
    const std::string report = CDiagnosis().ReportStatisticsInXml(
        t.GetUtterance(), t.GetDisplayedAlignment(), s.GetUtterance(), s.GetDisplayedAlignment());
    ASSERT_NE(report.find('<'), std::string::npos) << report;

    ASSERT_TRUE(Visit(server.Url("/lesson/page.htm")));
    EXPECT_EQ(totalSent(1), total);
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !RequestsTo("/svc/Statistics").empty(); }));
    const auto statistics = RequestsTo("/svc/Statistics");
    ASSERT_EQ(statistics.size(), 1u);
    EXPECT_EQ(statistics[0].method, "POST");
    EXPECT_EQ(statistics[0].target, "/svc/Statistics");
    const auto form = lessonserver::DecodeForm(statistics[0].body);
    EXPECT_EQ(form.at("AutoData"), "<AutoData><Lesson>L1</Lesson></AutoData>");
    EXPECT_EQ(form.at("ClientData"), "<ClientData>" + report + "</ClientData>");
    EXPECT_EQ(s.GetScored(), 0) << "the score goes up once";
    EXPECT_EQ(s.GetDisplayedAlignment().GetNumWordAlignments(), 0u) << "and its graded alignment is forgotten";

    // DropDR: the next attempt's score goes up, its statistics do not.
    dialog->m_objSetting.m_dwDropDR = 1;
    GradedAttempt(*dialog, "Good morning, how are you today?");
    if (HasFatalFailure()) return;
    const std::string secondTotal = std::to_string(s.GetAllScore());
    ASSERT_TRUE(Visit(server.Url("/lesson/page.htm")));
    EXPECT_EQ(totalSent(2), secondTotal);
    EXPECT_NE(secondTotal, "0");
    // Closing the window joins its workers: every request sent has arrived.
    dialog->Destroy();
    dialog = nullptr;
    testsupport::RunEventsFor(50);
    EXPECT_EQ(RequestsTo("/svc/Statistics").size(), 1u);
}

TEST_F(LessonPages, AFailingRequestIsSentTwiceASecondApart) {
    server.SetRoute("/svc/APRenewSessionTimeStamp", Body(500, "down"));
    server.SetRoute("/lesson/page.htm", Body(200, Island("", "", "0")));
    OpenDialog();
    dialog->Show();
    ASSERT_TRUE(Visit(server.Url("/lesson/page.htm")));
    EXPECT_EQ(dialog->GetKeepAliveMs(), 0) << "an interval of 0 sets no timer";
    dialog->OnKeepAliveTimer();
    // The renewal runs on the session's worker; its pause comes before its second send.
    EXPECT_TRUE(testsupport::RunEventsUntil([&] { return RequestsTo("/svc/APRenewSessionTimeStamp").size() >= 10u; }))
        << "the web manager tries five times a send";
    testsupport::RunEventsFor(100);
    EXPECT_EQ(RequestsTo("/svc/APRenewSessionTimeStamp").size(), 10u);
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 1000), 1);
    // No keep-alive timer: Close sends no remove request.
    dialog->OnButtonClose();
    EXPECT_TRUE(testsupport::RunEventsUntil([&] { return !dialog->IsShown(); }));
    EXPECT_TRUE(RequestsTo("/svc/APRemoveRecordInSessionTimeStamp").empty());
}

}  // namespace

namespace {

TEST_F(LessonPages, LogoutShutsDownAsCloseDoes) {
    server.SetRoute("/lesson/page.htm", Body(200, Island("")));
    OpenDialog();
    dialog->Show();
    ASSERT_TRUE(Visit(server.Url("/lesson/page.htm")));
    platform::QuitOnRequest quit;  // as the program's start-up makes it
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_TRUE(testsupport::RunEventsUntil(
        [&] { return RequestsTo("/svc/APRemoveRecordInSessionTimeStamp").size() == 1; }, 5000));
    EXPECT_FALSE(dialog->IsShown());
}

// Escape in the main window (and the window system's close) takes Close's path: the session
// record goes from the server and the window ends, as after Close.
TEST_F(LessonPages, EscapeAndTheWindowSystemsCloseShutDownAsCloseDoes) {
    server.SetRoute("/lesson/page.htm", Body(200, Island("")));
    for (const bool escape : {true, false}) {
        OpenDialog();
        dialog->Show();
        ASSERT_TRUE(Visit(server.Url("/lesson/page.htm")));
        const std::size_t removed = RequestsTo("/svc/APRemoveRecordInSessionTimeStamp").size();
        if (escape) {
            wxKeyEvent key(wxEVT_CHAR_HOOK);
            key.m_keyCode = WXK_ESCAPE;
            key.SetEventObject(dialog);
            dialog->GetEventHandler()->ProcessEvent(key);
        } else {
            dialog->Close();
        }
        ASSERT_TRUE(testsupport::RunEventsUntil(
            [&] { return RequestsTo("/svc/APRemoveRecordInSessionTimeStamp").size() == removed + 1; }, 8000))
            << (escape ? "Escape" : "the window system's close");
        EXPECT_TRUE(testsupport::RunEventsUntil([&] { return !dialog->IsShown(); }));
        if (escape) {
            dialog->Destroy();
            dialog = nullptr;
            testsupport::RunEventsFor(50);
        }
    }
}

}  // namespace

// The movie's workers read the page's values (the session number of the scores they send)
// while the window reads page after page into them: each read gives a whole value, one of the
// pages' own. Under ThreadSanitizer an unguarded read is reported here.
TEST_F(LessonPages, TheMovieReadsThePageValuesWhilePagesAreRead) {
    OpenDialog();
    ASSERT_NE(dialog->GetMovie(), nullptr);
    const auto page = [&](const std::string& session) {
        return lessonserver::IslandPage("<KeloApplication><LoginInfo SessionID=\"" + session + "\" WebServiceURL=\"" +
                                        server.Url("/svc/") +
                                        "\" SessionControlTimeInterval=\"5\" AccountID=\"acc\" UserName=\"user\" "
                                        "NickName=\"n\"/><Components></Components><RPC></RPC></KeloApplication>");
    };
    server.SetRoute("/lesson/a.htm", Body(200, page("AAAA")));              // 4 x 65
    server.SetRoute("/lesson/b.htm", Body(200, page(std::string(40, 'b'))));  // 40 x 98
    std::atomic<bool> done{false};
    std::vector<std::string> odd;
    std::thread movieWorker([&] {
        while (!done) {
            const std::string number = dialog->GetMovie()->SessionNumber().str();
            if (!number.empty() && number != "260" && number != "3920") odd.push_back(number);
        }
    });
    int visited = 0;
    for (int i = 0; i < 20; ++i) visited += Visit(server.Url(i % 2 ? "/lesson/b.htm" : "/lesson/a.htm")) ? 1 : 0;
    done = true;
    movieWorker.join();
    EXPECT_EQ(visited, 20);
    EXPECT_TRUE(odd.empty()) << odd.front();
    EXPECT_EQ(dialog->GetMovie()->SessionNumber().str(), "3920");
}

// A statistics post the server holds never holds the window: the next page's
// statistics start at once, beside the one still on its way.
TEST_F(LessonPages, StatisticsNeverWaitForTheOnesBefore) {
    lessonserver::Reply held = Body(200, lessonserver::SuccessReply("ok"), "text/xml");
    held.delayMs = 15000;  // longer than a request's deadline: a window that waited would wait it out
    server.SetRoute("/svc/Statistics", held);
    // The held post holds no other request.
    server.Stop();
    server.SetParallel(true);
    ASSERT_TRUE(server.Start());
    server.SetRoute("/lesson/page.htm", Body(200, Island("", Procedure("APUploadStatisticInfo", "/svc/Statistics"))));
    OpenDialog();
    const auto gradedPage = [&] {
        GradedAttempt(*dialog, "Good morning, how are you today?");
        if (HasFatalFailure()) return std::chrono::steady_clock::duration::max();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(Visit(server.Url("/lesson/page.htm"), false));
        return std::chrono::steady_clock::now() - started;
    };
    gradedPage();
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return RequestsTo("/svc/Statistics").size() == 1; }));
    const auto took = gradedPage();
    EXPECT_LT(took, std::chrono::milliseconds(web::kRequestDeadlineMs / 2))
        << "the page waited for the statistics post before it";
    EXPECT_TRUE(testsupport::RunEventsUntil([&] { return RequestsTo("/svc/Statistics").size() == 2; }))
        << "the second post went out while the first was held";
}

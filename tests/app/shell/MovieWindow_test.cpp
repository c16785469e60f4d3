// Window test: the main window driven by a lesson movie through its bridge.
// Two sentences are preloaded from the local demo lessons' voice files (no
// other local file is read), PLAYOWV plays two of them back to back through
// the window's player (fake device), STARTREC
// records live, a spoken sentence comes back as
// SCORE, fills the score fields and is drawn in the learner panel
// (movie-score.png), and the close button
// ends the window through the bridge. UPLOAD_STUDENT_AUDIO sends the recorded
// contest answers to the page's upload address through the upload notice.
// A new lesson (PRELOAD) ends automatic recording, waits for the analysis of
// kept answers that reads the old sentences, and forgets the aligner's last match.
#include "app/shell/ZorvanDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <thread>

#include "app/shell/ZorvanDlgMovie.h"
#include "app/shell/ZorvanSetting.h"
#include "audio/Wave.h"
#include "engine/VessaEngine.h"
#include "platform/Paths.h"
#include "platform/gui/Screen.h"
#include "tests/app/performers/SpeechFixture.h"
#include "tests/app/shell/MainWindowFixture.h"
#include "tests/support/MovieTestClient.h"
#include "tests/support/WxTestApp.h"
#include "tools/lesson-server/LessonServer.h"

namespace {

// Replies until one that contains `what`, or none within the limit; the window's events run meanwhile.
std::optional<std::string> WaitForReply(MovieTestClient& client, const std::string& what,
                                        int timeoutMs = mainwindowtest::kMovieReplyMs) {
    std::optional<std::string> found;
    testsupport::RunEventsUntil(
        [&] {
            if (auto reply = client.ReadReply(20); reply && reply->find(what) != std::string::npos) found = reply;
            return found.has_value();
        },
        timeoutMs);
    return found;
}

// A PRELOAD message of the voice files.
std::string Preload(const std::vector<std::string>& files) {
    std::string xml = "<FlashGame Action=\"PRELOAD\"><Sentences>";
    for (std::size_t i = 0; i < files.size(); ++i)
        xml += "<Sentence Index=\"" + std::to_string(i) + "\" OWVUrl=\"" + files[i] + "\">text</Sentence>";
    return xml + "</Sentences></FlashGame>";
}

class MovieWindow : public mainwindowtest::MainWindow {
protected:
    // The local demo lessons are the test's.
    void SetUp() override {
        MainWindow::SetUp();
        CZorvanSetting::SetDemoInstallFolder((folder.path() + "/").c_str());
    }
    void TearDown() override {
        client.Close();
        CZorvanSetting::SetDemoInstallFolder("");
        MainWindow::TearDown();
    }
    // A voice file of the local demo lessons.
    std::string DemoVoice(const std::string& sentence) {
        const std::string voices = folder.file("KeloDemo/voices");
        std::filesystem::create_directories(voices);
        return performertest::FliteVoiceFile(voices, sentence, "EN");
    }
    // The window with its bridge on ports of this test process's own range.
    CZorvanDlg* Open() {
        auto* dialog = new CZorvanDlg(launch, skin, CString(DataFolder({}).c_str()));
        const int slot = static_cast<int>(getpid() % 1000);
        dialog->m_moviePorts.socketPort = 21000 + slot * 8;
        dialog->m_moviePorts.socketPortAllow = 31000 + slot * 8;
        dialog->m_moviePorts.socketPortWeb = 53000 + slot * 8;
        if (!dialog->Create()) return nullptr;
        dialog->SetBrowsers(nullptr, nullptr);  // no start page: the maker's server is absent
        return dialog;
    }

    MovieTestClient client;
};

}  // namespace

TEST_F(MovieWindow, PlaysRecordsLiveScoresAndClosesThroughTheBridge) {
    CZorvanDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    CZorvanMovie* movie = dialog->GetMovie();
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(movie->Handler().GetSocketProc());
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->IsEngineDataLoaded(); }));
    // The page's permission of automatic recording, as the window reads it (MovieLessonPages reads real pages).
    dialog->m_objSystemProfile.SetWebButtonState(WEB_AUTORECORD, 1);
    dialog->SetWebButton();
    ASSERT_TRUE(movie->Handler().GetAutoRec());
    web::IslandDialogValues island;
    island.strSessionChecksum = "12";
    movie->SetIslandValues(&island);
    ASSERT_TRUE(client.Connect(static_cast<std::uint16_t>(movie->Handler().GetSocketPort()))) << client.LastError();

    // Two sentences from voice files of the local demo lessons.
    const char* sentences[] = {"Good morning, teacher.", "I like green apples."};
    std::string preload = "<FlashGame Action=\"PRELOAD\"><Sentences>";
    for (int i = 0; i < 2; ++i) {
        preload += "<Sentence Index=\"" + std::to_string(i) + "\" OWVUrl=\"" + DemoVoice(sentences[i]) +
                   "\">text</Sentence>";
    }
    preload += "</Sentences></FlashGame>";
    ASSERT_TRUE(client.SendMessage(preload));
    ASSERT_TRUE(WaitForReply(client, "SENTENCES_READY")) << (boxes.empty() ? "" : boxes.back());

    // PLAYOWV "1,0": both recordings back to back on the device, one reply.
    const std::size_t bytes1 = movie->Pool().GetAudio(1).GetWave().GetNumSamples();
    const std::size_t bytes0 = movie->Pool().GetAudio(0).GetWave().GetNumSamples();
    fake().ClearPlayed();
    ASSERT_TRUE(client.SendMessage(MovieAction("PLAYOWV", "SentenceIdxArray=\"1,0\"")));
    std::optional<std::string> played;
    ASSERT_TRUE(testsupport::RunEventsUntil(
        [&] {
            fake().Consume(1 << 16);
            if (auto reply = client.ReadReply(10)) played = reply;
            return played.has_value();
        },
        20000));
    EXPECT_EQ(*played, "<FlashGame APReturn=\"PLAY_OWV_OK\" />");
    EXPECT_EQ(fake().Played().size(), bytes1 + bytes0) << "the two recordings, whole, once";

    // ",0" 20,000 times (40 KB) would join hours of sound: refused with an error reply, nothing played.
    std::string flood;
    for (int i = 0; i < 20000; ++i) flood += ",0";
    fake().ClearPlayed();
    ASSERT_TRUE(client.SendMessage(MovieAction("PLAYOWV", "SentenceIdxArray=\"" + flood + "\"")));
    std::optional<std::string> refused;
    ASSERT_TRUE(testsupport::RunEventsUntil(
        [&] {
            if (auto reply = client.ReadReply(10)) refused = reply;
            return refused.has_value();
        },
        20000));
    EXPECT_EQ(*refused, "<FlashGame APReturn=\"SYS_ERROR\" ErrCode=\"-102\" />");
    EXPECT_TRUE(fake().Played().empty());

    // RENEW "1,0" shows sentence 1 in the teacher view; the candidates are both. A new sentence
    // has no finished attempt yet, whatever the last one left.
    ASSERT_EQ(dialog->IsRecordFinished(), 1);
    ASSERT_TRUE(client.SendMessage(MovieAction("RENEW", "SentenceIdxArray=\"1,0\" Both")));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->m_objTeacherPerformer.GetWordCount() == 4; }));
    EXPECT_EQ(dialog->IsRecordFinished(), 0);

    // STARTREC: live recording with the recording background (the device gives a first block).
    std::thread feeder([&] {
        if (fake().WaitForCaptureRoom(20000)) fake().Deliver(4096);
    });
    ASSERT_TRUE(client.SendMessage(MovieAction("STARTREC")));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->GetDrawMode() == 6; }));
    feeder.join();
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return movie->AutoRecording().IsProcessing(); }));

    // The learner says sentence 1 between pauses: a SCORE reply and the five fields.
    std::thread speaker([&] {
        const std::vector<short> samples = performertest::SpeechBetweenPauses(sentences[1]);
        fake().SetCaptureSource(performertest::ScaledBytes(samples, 1.0));
        for (std::size_t done = 0; done < samples.size() * 2; done += 4096) {
            if (!fake().WaitForCaptureRoom(500)) break;
            fake().Deliver(4096);
        }
    });
    const std::optional<std::string> score = WaitForReply(client, "APReturn=\"SCORE\"");
    speaker.join();
    ASSERT_TRUE(score);
    EXPECT_NE(score->find("SentenceIdx=\"1\""), std::string::npos) << *score;
    EXPECT_NE(score->find("WordNum=\"4\""), std::string::npos) << *score;
    // The live view reaches the panel after the score (the grading thread posts it after the reply).
    testsupport::RunEventsUntil([&] {
        for (int i = 0; i < 5; ++i)
            if (dialog->GetScoreText(i).GetLength() != 3) return false;
        return dialog->GetDrawMode() == 0 && dialog->m_objStudentPerformer.GetScored() == 1;
    });
    for (int i = 0; i < 5; ++i) EXPECT_EQ(dialog->GetScoreText(i).GetLength(), 3) << i;
    EXPECT_EQ(dialog->GetDrawMode(), 0) << "the recording background goes with the score";
    // The learner panel shows the live student view: the graded utterance of sentence 1.
    EXPECT_EQ(dialog->m_objStudentPerformer.GetScored(), 1);
    EXPECT_TRUE(dialog->m_objStudentPerformer.HasRecording());
    EXPECT_EQ(dialog->m_objStudentPerformer.GetWordCount(), 4);
    EXPECT_GT(dialog->m_objStudentPerformer.GetAudioWave().GetWave().GetNumSamples(), 0u);
    EXPECT_GT(dialog->m_objStudentPerformer.GetDisplayedEnd(), dialog->m_objStudentPerformer.GetDisplayedStart())
        << "the spoken part of the live recording is what the panel draws";
    Shoot(*dialog, "movie-score.png");

    // STOPREC, then the close button: CLOSEAPP through the queue, WM_USER + 1, the window ends.
    ASSERT_TRUE(client.SendMessage(MovieAction("STOPREC")));
    wxCommandEvent click(wxEVT_BUTTON, CZorvanDlg::IDC_CLOSE);
    dialog->GetEventHandler()->ProcessEvent(click);
    EXPECT_TRUE(movie->CloseRequested());
    EXPECT_FALSE(dialog->Button(CZorvanDlg::IDC_CLOSE)->IsEnabled()) << "while the bridge closes";
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->HasEnded(); }));
    EXPECT_TRUE(movie->CloseCommandSeen()) << "ended by the bridge's answer, not by the time limit";
    dialog->Destroy();
    testsupport::RunEventsFor(50);
}

TEST_F(MovieWindow, UploadsOnlyRecordedAnswersAndShowsARefusal) {
    testsupport::ExpectDialogs expected({"Kelo Upload"});  // the upload's notice
    // A refused upload's archive goes to the desktop: the test's own.
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    setenv("HOME", folder.path().c_str(), 1);
    struct RestoreHome {
        std::string value;
        ~RestoreHome() { setenv("HOME", value.c_str(), 1); }
    } restore{savedHome};
    std::filesystem::create_directories(folder.file("Desktop"));

    lessonserver::LessonServer server;
    ASSERT_TRUE(server.Start());
    lessonserver::Reply accepted;
    accepted.body = "1";
    lessonserver::Reply refused;
    refused.body = "0";
    server.SetRoute("/owv/upload", std::vector<lessonserver::Reply>{accepted, refused});

    CZorvanDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    CZorvanMovie* movie = dialog->GetMovie();
    ASSERT_NE(movie, nullptr);
    // What a lesson page gives: the learner and the upload address (APUploadUserOWV).
    dialog->m_objStudentProfile.SetStudentAccountID("12");
    dialog->m_objStudentProfile.SetStudentUserName("learner");
    dialog->m_strUserOWVUploadURL = server.Url("/owv/upload").c_str();
    movie->SetUserName("learner");
    // Only sentence 3 has a recorded answer: 0.4 s of a tone at 22,050 Hz.
    ORALCONTEST answer;
    answer.nSentenceIndex = 3;
    for (int n = 0; n < 8820; ++n)
        answer.samples.push_back(static_cast<std::int16_t>(8000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * n / 22050.0)));
    movie->Answers().Append(answer);
    ASSERT_TRUE(client.Connect(static_cast<std::uint16_t>(movie->Handler().GetSocketPort()))) << client.LastError();

    const std::string upload = MovieAction("UPLOAD_STUDENT_AUDIO", "Idx=\"3 9\"");
    ASSERT_TRUE(client.SendMessage(upload));
    const std::string uploaded = "Your audio files are uploaded successfully.\n";
    ASSERT_TRUE(testsupport::RunEventsUntil(
        [&] { return std::find(boxes.begin(), boxes.end(), uploaded) != boxes.end(); }, 15000))
        << (boxes.empty() ? "" : boxes.back());
    std::vector<lessonserver::RecordedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    const std::string& body = requests[0].body;
    auto count = [&body](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = body.find(what); at != std::string::npos; at = body.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("Content-Disposition"), 1u) << "one answer: 9 has none";
    EXPECT_EQ(count("\"12_3\""), 1u) << "sentence 3 under the learner's account";
    EXPECT_EQ(count("12_9"), 0u);
    for (const std::string& box : boxes) EXPECT_EQ(box.find("[Fail to upload"), std::string::npos) << box;

    // The server refuses the next upload: string 105 names the file to send by e-mail.
    boxes.clear();
    ASSERT_TRUE(client.SendMessage(upload));
    auto refusal = [&] {
        for (const std::string& box : boxes)
            if (box.rfind("[Fail to upload your voice file.]", 0) == 0) return true;
        return false;
    };
    ASSERT_TRUE(testsupport::RunEventsUntil(refusal)) << (boxes.empty() ? "" : boxes.back());
    EXPECT_EQ(server.Requests().size(), 2u);
    for (const std::string& box : boxes) {
        if (box.rfind("[Fail to upload", 0) == 0) {
            EXPECT_NE(box.find("send the file learner@Kelo_"), std::string::npos) << box;
        }
    }
    // The refused upload's archive was kept on the desktop under that name.
    bool kept = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder.file("Desktop")))
        kept = kept || entry.path().filename().string().rfind("learner@Kelo_", 0) == 0;
    EXPECT_TRUE(kept);

    dialog->Destroy();
    testsupport::RunEventsFor(50);
}

TEST_F(MovieWindow, PreloadsFromTheLessonServerAndNamesAMissingFile) {
    lessonserver::LessonServer server;
    ASSERT_TRUE(server.Start());
    const char* sentences[] = {"Hello.", "Good morning.", "Thank you.", "I like green apples.", "Good morning, teacher."};
    std::filesystem::create_directories(folder.file("voices"));
    std::vector<std::string> urls;
    for (int i = 0; i < 5; ++i) {
        const std::string path = "/lessons/unit7/s" + std::to_string(i) + ".owv";
        lessonserver::Reply reply;
        reply.file = performertest::FliteVoiceFile(folder.file("voices"), sentences[i], "EN");
        server.SetRoute(path, reply);
        urls.push_back(server.Url(path));
    }
    auto preload = [](const std::vector<std::string>& list) {
        std::string xml = "<FlashGame Action=\"PRELOAD\"><Sentences>";
        for (std::size_t i = 0; i < list.size(); ++i)
            xml += "<Sentence Index=\"" + std::to_string(i) + "\" OWVUrl=\"" + list[i] + "\">text</Sentence>";
        return xml + "</Sentences></FlashGame>";
    };

    CZorvanDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    CZorvanMovie* movie = dialog->GetMovie();
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->IsEngineDataLoaded(); }));
    ASSERT_TRUE(client.Connect(static_cast<std::uint16_t>(movie->Handler().GetSocketPort()))) << client.LastError();

    // Five sentences fetched from the server: ready, each file asked for once.
    ASSERT_TRUE(client.SendMessage(preload(urls)));
    const std::optional<std::string> ready = WaitForReply(client, "APReturn=");
    ASSERT_TRUE(ready);
    EXPECT_NE(ready->find("SENTENCES_READY"), std::string::npos) << *ready << (boxes.empty() ? "" : boxes.back());
    EXPECT_EQ(server.Requests().size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(movie->Pool().GetAudio(i).GetWave().GetNumSamples() > 0, true) << i;

    // RENEW shows sentence 3 in the teacher view, from wherever its download went.
    ASSERT_TRUE(client.SendMessage(MovieAction("RENEW", "SentenceIdxArray=\"3\" Both")));
    EXPECT_TRUE(testsupport::RunEventsUntil([&] { return dialog->m_objTeacherPerformer.GetWordCount() == 4; }));

    // Sentence 1's file is missing on the server: SYS_ERROR names index 1 and a load failure.
    const std::vector<std::string> broken = {urls[0], server.Url("/lessons/unit7/missing.owv"), urls[2]};
    ASSERT_TRUE(client.SendMessage(preload(broken)));
    const std::optional<std::string> error = WaitForReply(client, "APReturn=");
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "<FlashGame APReturn=\"SYS_ERROR\" ErrCode=\"1\" ErrType=\"-1\"/>");

    dialog->Destroy();
    testsupport::RunEventsFor(50);
}

// PRELOAD reads as voice files only the program's own: the files of the local demo lessons (by
// path or file:// address) and the lesson server's downloads. Any other file the learner can read
// is refused unread with a load error, also when a link in the demo folder or a path that climbs
// out of it leads there.
TEST_F(MovieWindow, PreloadsOnlyTheProgramsOwnFiles) {
    const std::string demo = DemoVoice("Thank you.");
    std::filesystem::create_directories(folder.file("private"));
    const std::string outside = performertest::FliteVoiceFile(folder.file("private"), "Thank you.", "EN");
    const std::string name = std::filesystem::path(outside).filename().string();
    const std::string link = folder.file("KeloDemo/voices/link.owv");
    std::filesystem::create_symlink(outside, link);
    CZorvanDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    CZorvanMovie* movie = dialog->GetMovie();
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->IsEngineDataLoaded(); }));
    ASSERT_TRUE(client.Connect(static_cast<std::uint16_t>(movie->Handler().GetSocketPort()))) << client.LastError();

    struct Case {
        const char* what;
        std::string address;
        bool read;
    } const cases[] = {
        {"a demo lesson's file", demo, true},
        {"the same as a file:// address", "file://" + demo, true},
        {"a file outside the program's folders", outside, false},
        {"the same as a file:// address", "file://" + outside, false},
        {"a link in the demo folder that leads out", link, false},
        {"a path that climbs out of the demo folder", folder.file("KeloDemo/voices/../../private/" + name), false},
    };
    for (const Case& c : cases) {
        boxes.clear();
        ASSERT_TRUE(client.SendMessage(Preload({c.address}))) << c.what;
        const std::optional<std::string> reply = WaitForReply(client, "APReturn=");
        ASSERT_TRUE(reply) << c.what;
        if (c.read) {
            EXPECT_EQ(*reply, "<FlashGame APReturn=\"SENTENCES_READY\" />") << c.what;
            EXPECT_EQ(movie->Pool().GetNumUtterances(), 1) << c.what;
        } else {
            EXPECT_EQ(*reply, "<FlashGame APReturn=\"SYS_ERROR\" ErrCode=\"0\" ErrType=\"-1\"/>") << c.what;
            EXPECT_EQ(movie->Pool().GetNumUtterances(), 0) << c.what;
        }
    }

    dialog->Destroy();
    testsupport::RunEventsFor(50);
}

// ANALYSE_KEEP_REC_AUDIO grades a kept recording on a worker of its own against the lesson's
// sentences; a new lesson meanwhile (here one whose file is missing) frees those sentences. The
// new lesson first ends automatic recording, then waits for that analysis, whose report comes
// before the new lesson's answer; and the aligner's last match, an index into the old sentences,
// gives no answer to upload afterwards, after a failed load as after a lesson of as many sentences.
TEST_F(MovieWindow, ANewLessonEndsRecordingWaitsForTheAnalysisAndForgetsTheLastMatch) {
    CZorvanDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    CZorvanMovie* movie = dialog->GetMovie();
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->IsEngineDataLoaded(); }));
    dialog->m_objSystemProfile.SetWebButtonState(WEB_AUTORECORD, 1);
    dialog->SetWebButton();
    movie->SetUserName("learner");
    ASSERT_TRUE(client.Connect(static_cast<std::uint16_t>(movie->Handler().GetSocketPort()))) << client.LastError();
    const char* sentences[] = {"Good morning, teacher.", "I like green apples."};
    const std::vector<std::string> lesson = {DemoVoice(sentences[0]), DemoVoice(sentences[1])};
    ASSERT_TRUE(client.SendMessage(Preload(lesson)));
    ASSERT_TRUE(WaitForReply(client, "SENTENCES_READY")) << (boxes.empty() ? "" : boxes.back());
    ASSERT_TRUE(client.SendMessage(MovieAction("RENEW", "SentenceIdxArray=\"1,0\" Both")));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->m_objTeacherPerformer.GetWordCount() == 4; }));
    std::thread feeder([&] {
        if (fake().WaitForCaptureRoom(20000)) fake().Deliver(4096);
    });
    ASSERT_TRUE(client.SendMessage(MovieAction("STARTREC")));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return movie->AutoRecording().IsProcessing(); }));
    feeder.join();

    // The learner's kept recording of sentence 0, 16-bit mono.
    const std::vector<short>& speech = analysisfixture::Speech(analysisfixture::kEnglish, sentences[0], 150, "+m3");
    const CString recordings = CKeepRecorder::RecordingsFolder(movie->HomeFolder(), movie->UserName());
    ASSERT_TRUE(platform::CreateFolders(recordings));
    CWave wave;
    wave.BuildFormat(1, 22050, 16);
    wave.SetBufferFrames(reinterpret_cast<BYTE*>(const_cast<short*>(speech.data())), DWORD(speech.size()), true);
    wave.Save((recordings + "rec.wav").GetString());

    CRTMultiUttAlignment& aligner = movie->AutoRecording().GetAligner();
    COAudioWave answer;
    std::vector<std::string> replies;
    auto readReplies = [&] {
        while (auto reply = client.ReadReply(10)) replies.push_back(*reply);
    };
    auto position = [&](const char* what) {
        for (std::size_t i = 0; i < replies.size(); ++i)
            if (replies[i].find(what) != std::string::npos) return static_cast<int>(i);
        return -1;
    };
    {
        // The analysis waits for the engine once it holds the sentences (its progress is set).
        std::unique_lock<platform::Mutex> engine(VessaEngineLock());
        g_dPartAProgress = -1.0;
        ASSERT_TRUE(client.SendMessage("<FlashGame Action=\"ANALYSE_KEEP_REC_AUDIO\"><Test><PartA Weight=\"1\">"
                                       "<Sounds FileName=\"rec.wav\"><Sound/></Sounds></PartA></Test></FlashGame>"));
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return CKeepRecAnalysis::Progress(0) == 0.0; }));
        // A graded attempt at sentence 1 is the aligner's last match.
        aligner.SetOutputUtterance(1, speech.data(), static_cast<unsigned long>(speech.size()));
        ASSERT_TRUE(aligner.GetOutputOwv(answer));

        // The new lesson: recording ends before anything else; the engine is let go then, or
        // once the lesson was answered without ending it.
        ASSERT_TRUE(client.SendMessage(Preload({folder.file("missing.owv")})));
        ASSERT_TRUE(testsupport::RunEventsUntil([&] {
            readReplies();
            return !movie->AutoRecording().IsProcessing() || position("SYS_ERROR") >= 0;
        }, mainwindowtest::kMovieReplyMs));
        EXPECT_FALSE(movie->AutoRecording().IsProcessing()) << "a new lesson ends automatic recording";
    }
    ASSERT_TRUE(testsupport::RunEventsUntil([&] {
        readReplies();
        return position("SYS_ERROR") >= 0 && position("ANALYSIS_REPORT") >= 0;
    }, mainwindowtest::kMovieReplyMs));
    EXPECT_LT(position("ANALYSIS_REPORT"), position("SYS_ERROR")) << "the analysis ends before the lesson goes";
    EXPECT_EQ(replies[std::size_t(position("ANALYSIS_REPORT"))].find("Fault"), std::string::npos)
        << replies[std::size_t(position("ANALYSIS_REPORT"))];
    EXPECT_FALSE(aligner.GetOutputOwv(answer)) << "after a failed load";

    // A lesson of as many sentences: the last match is not the new sentence 1's answer.
    ASSERT_TRUE(client.SendMessage(Preload({lesson[1], lesson[0]})));
    ASSERT_TRUE(WaitForReply(client, "SENTENCES_READY"));
    aligner.SetOutputUtterance(1, speech.data(), static_cast<unsigned long>(speech.size()));
    ASSERT_TRUE(client.SendMessage(Preload({lesson[0], lesson[1]})));
    ASSERT_TRUE(WaitForReply(client, "SENTENCES_READY"));
    EXPECT_FALSE(aligner.GetOutputOwv(answer)) << "after a lesson of as many sentences";

    dialog->Destroy();
    testsupport::RunEventsFor(50);
}

// Window test: the main window driven by a lesson movie through its bridge.
// Two sentences are preloaded from local voice files, PLAYOWV plays two of
// them back to back through the window's player (fake device), STARTREC
// records live (screenshot movie-rec.png), a spoken sentence comes back as
// SCORE and fills the score fields (movie-score.png), and the close button
// ends the window through the bridge.
#include "app/shell/ZorvanDlg.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "app/shell/ZorvanDlgMovie.h"
#include "platform/gui/Screen.h"
#include "tests/app/performers/SpeechFixture.h"
#include "tests/app/shell/MainWindowFixture.h"
#include "tests/support/MovieTestClient.h"

namespace {

constexpr int kReplyMs = 30000;

std::string Action(const char* name, const std::string& attributes = "") {
    return std::string("<FlashGame Action=\"") + name + "\" " + attributes + " />";
}

// Replies until one that contains `what`, or none within the limit; the window's events run meanwhile.
std::optional<std::string> WaitForReply(MovieTestClient& client, const std::string& what, int timeoutMs = kReplyMs) {
    std::optional<std::string> found;
    testsupport::RunEventsUntil(
        [&] {
            if (auto reply = client.ReadReply(20); reply && reply->find(what) != std::string::npos) found = reply;
            return found.has_value();
        },
        timeoutMs);
    return found;
}

void SaveShot(CZorvanDlg& dialog, const char* name) {
    const wxRect place = dialog.GetScreenRect();
    std::unique_ptr<platform::Bitmap> shot(platform::CaptureScreen(place.x, place.y, place.width, place.height));
    ASSERT_TRUE(shot);
    EXPECT_TRUE(platform::SavePng(*shot, (std::string(KELO_SCREENSHOT_DIR) + "/" + name).c_str()));
}

class MovieWindow : public mainwindowtest::MainWindow {
protected:
    void TearDown() override {
        client.Close();
        MainWindow::TearDown();
    }
    // The window with its bridge on ports of this test process's own range.
    CZorvanDlg* Open() {
        const std::string data = std::string(KELO_SOURCE_DIR) + "/data/";
        auto* dialog = new CZorvanDlg(launch, skin, CString(data.c_str()));
        const int slot = static_cast<int>(getpid() % 1000);
        dialog->m_moviePorts.socketPort = 21000 + slot * 8;
        dialog->m_moviePorts.socketPortAllow = 31000 + slot * 8;
        dialog->m_moviePorts.socketPortWeb = 53000 + slot * 8;
        if (!dialog->Create()) return nullptr;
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
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->IsEngineDataLoaded(); }, 15000));
    movie->Handler().SetAutoRec(true);
    web::IslandDialogValues island;
    island.strSessionChecksum = "12";
    movie->SetIslandValues(&island);
    ASSERT_TRUE(client.Connect(static_cast<std::uint16_t>(movie->Handler().GetSocketPort()))) << client.LastError();

    // Two sentences from local voice files.
    const char* sentences[] = {"Good morning, teacher.", "I like green apples."};
    std::string preload = "<FlashGame Action=\"PRELOAD\"><Sentences>";
    for (int i = 0; i < 2; ++i) {
        preload += "<Sentence Index=\"" + std::to_string(i) + "\" OWVUrl=\"" +
                   performertest::FliteVoiceFile(folder.path(), sentences[i], "EN") + "\">text</Sentence>";
    }
    preload += "</Sentences></FlashGame>";
    ASSERT_TRUE(client.SendMessage(preload));
    ASSERT_TRUE(WaitForReply(client, "SENTENCES_READY")) << (boxes.empty() ? "" : boxes.back());

    // PLAYOWV "1,0": both recordings back to back on the device, one reply.
    const std::size_t bytes1 = movie->Pool().GetAudio(1).GetWave().GetNumSamples();
    const std::size_t bytes0 = movie->Pool().GetAudio(0).GetWave().GetNumSamples();
    fake().ClearPlayed();
    ASSERT_TRUE(client.SendMessage(Action("PLAYOWV", "SentenceIdxArray=\"1,0\"")));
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

    // RENEW "1,0" shows sentence 1 in the teacher view; the candidates are both.
    ASSERT_TRUE(client.SendMessage(Action("RENEW", "SentenceIdxArray=\"1,0\" Both")));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->m_objTeacherPerformer.GetWordCount() == 4; }, 15000));

    // STARTREC: live recording with the recording background (the device gives a first block).
    std::thread feeder([&] {
        if (fake().WaitForCaptureRoom(20000)) fake().Deliver(4096);
    });
    ASSERT_TRUE(client.SendMessage(Action("STARTREC")));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->GetDrawMode() == 6; }, 10000));
    feeder.join();
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return movie->AutoRecording().IsProcessing(); }, 10000));
    testsupport::RunEventsFor(200);
    SaveShot(*dialog, "movie-rec.png");

    // The learner says sentence 1 between pauses: a SCORE reply and the five fields.
    std::thread speaker([&] {
        std::vector<short> quiet(22050, 0);
        for (std::size_t i = 0; i < quiet.size(); ++i) quiet[i] = short(int(i * 7919 % 61) - 30);
        std::vector<short> samples = quiet;
        const auto& speech = analysisfixture::Speech(analysisfixture::kEnglish, sentences[1], 150, "+m3");
        samples.insert(samples.end(), speech.begin(), speech.end());
        samples.insert(samples.end(), quiet.begin(), quiet.end());
        samples.insert(samples.end(), quiet.begin(), quiet.end());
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
    testsupport::RunEventsFor(300);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(dialog->GetScoreText(i).GetLength(), 3) << i;
    EXPECT_EQ(dialog->GetDrawMode(), 0) << "the recording background goes with the score";
    SaveShot(*dialog, "movie-score.png");

    // STOPREC, then the close button: CLOSEAPP through the queue, WM_USER + 1, the window ends.
    ASSERT_TRUE(client.SendMessage(Action("STOPREC")));
    wxCommandEvent click(wxEVT_BUTTON, CZorvanDlg::IDC_CLOSE);
    dialog->GetEventHandler()->ProcessEvent(click);
    EXPECT_TRUE(movie->CloseRequested());
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->HasEnded(); }, 10000));
    EXPECT_TRUE(movie->CloseCommandSeen()) << "ended by the bridge's answer, not by the time limit";
    dialog->Destroy();
    testsupport::RunEventsFor(50);
}

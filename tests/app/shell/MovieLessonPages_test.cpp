// Window tests: a lesson movie on a real lesson page of the lesson server.
// What the page says reaches the movie bridge with no flag set by hand: its
// permission of automatic recording (STARTREC records and the recording
// background shows, screenshot movie-rec.png; a page without it leaves
// STARTREC without effect), its statistics action (UPLOAD_TEST_SCORE posts
// the movie's data with the page's AutoData), the learner's name and the
// recordings folder (graded live utterances saved under UserWaveFolder, kept
// recordings under the learner's name), the lesson mode (STOPREC in a passive
// lesson gives the play buttons back), and the teacher list (the page's
// SELECT_TEACHER changes the teacher and the teacher panel's sentence), the
// server the window connects to (the policy allows it and the bridge's two
// ports, also after the learner chose another), what a new page makes of the
// last one's statistics action, upload address and contest answers (forgotten;
// the answers go up as voice files), and what a failed preload leaves of the
// last lesson's sentences (none).
// The level bar is drawn in the skin's bar colour, on the PulseAudio test
// server it fills with the level of the source (MovieLevelMeterPulse), and a
// part-B analysis puts it back in its keep-recording place. A quiet room after
// STARTREC brings the pardon hint.
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/movie/FlashRecProgress.h"
#include "app/shell/ZorvanDlgMovie.h"
#include "app/web/StudentAudioUpload.h"
#include "audio/AudioWave.h"
#include "audio/VoiceHeader.h"
#include "platform/File.h"
#include "platform/gui/Screen.h"
#include "tests/app/shell/LessonPagesFixture.h"
#include "tests/support/audio_DeviceTest.h"
#include "tests/support/MovieTestClient.h"
#include "tests/support/WaitCeiling.h"
#include "tests/support/WxTestApp.h"
#include "tests/support/platform_TempFolder.h"

namespace {

using lessonpagestest::Body;

const char* const kSentences[] = {"Good morning, teacher.", "I like green apples."};

// Whether two colours (0xAARRGGBB or 0x00BBGGRR, alpha ignored) are within a few units in each channel.
bool NearColour(std::uint32_t argb, COLORREF colour) {
    const int shifts[][2] = {{16, 0}, {8, 8}, {0, 16}};
    for (auto [pixel, ref] : shifts)
        if (std::abs(int((argb >> pixel) & 0xFF) - int((colour >> ref) & 0xFF)) > 8) return false;
    return true;
}

// The level bar as the screen shows it: how many columns of its middle row,
// from the left, are not its white background, and whether the first of them
// is the skin's bar colour.
struct BarPicture {
    int done = 0;
    bool barColour = false;
};

BarPicture ShowBar(wxWindow& bar, COLORREF colour) {
    const wxRect r = bar.GetScreenRect();
    BarPicture picture;
    std::unique_ptr<platform::Bitmap> shot(platform::CaptureScreen(r.x, r.y, r.width, r.height));
    if (!shot || r.height < 1) return picture;
    const int row = r.height / 2;
    while (picture.done < r.width && !NearColour(shot->Pixel(picture.done, row), 0x00FFFFFF)) ++picture.done;
    picture.barColour = r.width > 0 && NearColour(shot->Pixel(0, row), colour);
    return picture;
}

class MovieLessonPages : public lessonpagestest::LessonPages {
protected:
    void SetUp() override {
        LessonPages::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Kept recordings go under the home folder: the test's own.
        m_home = std::make_unique<testsupport::ScopedEnv>("HOME", folder.path());
        server.SetRoute("/svc/Statistics", Body(200, lessonserver::SuccessReply("ok"), "text/xml"));
        server.SetRoute("/svc/APChangeTeacherID", Body(200, lessonserver::SuccessReply("ok"), "text/xml"));
    }
    void TearDown() override {
        client.Close();
        web.Close();
        LessonPages::TearDown();
        m_home.reset();
    }
    // The bridge on ports of this test process's own range.
    void BeforeCreate(CZorvanDlg& dialog) override {
        const int slot = static_cast<int>(getpid() % 1000);
        dialog.m_moviePorts.socketPort = 22000 + slot * 8;
        dialog.m_moviePorts.socketPortAllow = 32000 + slot * 8;
        dialog.m_moviePorts.socketPortWeb = 54000 + slot * 8;
        if (openingMs > 0) dialog.m_moviePorts.movieOpeningMs = dialog.m_moviePorts.policyRequestMs = openingMs;
    }
    CZorvanMovie& Movie() { return *dialog->GetMovie(); }
    // Replies until one that contains `what`; the window's events run meanwhile.
    std::optional<std::string> WaitForReply(const std::string& what) {
        std::optional<std::string> found;
        testsupport::RunEventsUntil(
            [&] {
                if (auto reply = client.ReadReply(20); reply && reply->find(what) != std::string::npos)
                    found = reply;
                if (dialog && dialog->GetLevelBarValue() > highestLevel)
                    highestLevel = dialog->GetLevelBarValue();
                return found.has_value();
            },
            mainwindowtest::kMovieReplyMs);
        return found;
    }
    // Every message sent so far has run: the progress request's answer comes after them.
    bool Drained() {
        return client.SendMessage(MovieAction("GET_PROGRESS_OF_ANALYZING_KEEP_REC_AUDIO", "PartA")) &&
               WaitForReply("PROGRESS_OF_ANALYZING").has_value();
    }
    // The movie connected, the two sentences preloaded and sentence 1 shown.
    void PreloadAndShowSentence1() {
        ASSERT_TRUE(client.Connect(static_cast<std::uint16_t>(Movie().Handler().GetSocketPort())))
            << client.LastError();
        // The lesson's voice files on the lesson server.
        std::string preload = "<FlashGame Action=\"PRELOAD\"><Sentences>";
        for (int i = 0; i < 2; ++i) {
            const std::string path = "/voices/s" + std::to_string(i) + ".owv";
            lessonserver::Reply voice;
            voice.file = TeacherVoice(kSentences[i]);
            server.SetRoute(path, voice);
            preload += "<Sentence Index=\"" + std::to_string(i) + "\" OWVUrl=\"" + server.Url(path) +
                       "\">text</Sentence>";
        }
        std::vector<int> busyBar;
        dialog->m_onProgress = [&busyBar](int percent) { busyBar.push_back(percent); };
        ASSERT_TRUE(client.SendMessage(preload + "</Sentences></FlashGame>"));
        ASSERT_TRUE(WaitForReply("SENTENCES_READY")) << (boxes.empty() ? "" : boxes.back());
        // The busy bar ran while the sentences came in, and went when they were ready.
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !busyBar.empty() && busyBar.back() == 0; }));
        EXPECT_EQ(busyBar.front(), 10);
        EXPECT_NE(std::find(busyBar.begin(), busyBar.end(), 100), busyBar.end());
        dialog->m_onProgress = nullptr;
        ASSERT_TRUE(client.SendMessage(MovieAction("RENEW", "SentenceIdxArray=\"1,0\" Both")));
        ASSERT_TRUE(
            testsupport::RunEventsUntil([&] { return dialog->m_objTeacherPerformer.GetWordCount() == 4; }));
    }
    // The window shown on a lesson page of these components (at `path`), the movie's two
    // sentences preloaded and sentence 1 shown.
    void OpenMovieLesson(const std::string& path, const std::string& components) {
        server.SetRoute(path, Body(200, Island(components)));
        OpenDialog();
        dialog->Show();
        ASSERT_TRUE(Visit(server.Url(path)));
        ASSERT_NO_FATAL_FAILURE(PreloadAndShowSentence1());
    }
    // STARTREC: the movie's recording runs (its first block of capture delivered).
    void StartRec() {
        std::thread feeder([&] {
            if (fake().WaitForCaptureRoom(20000)) fake().Deliver(4096);
        });
        const bool sent = client.SendMessage(MovieAction("STARTREC"));
        const bool running =
            sent && testsupport::RunEventsUntil([&] { return Movie().AutoRecording().IsProcessing(); });
        feeder.join();
        ASSERT_TRUE(running);
    }
    // STOPREC, run: the capture goes on until the controller has stopped.
    void StopRec() {
        ASSERT_TRUE(client.SendMessage(MovieAction("STOPREC")));
        ASSERT_TRUE(testsupport::RunEventsUntil(
            [&] {
                if (fake().WaitForCaptureRoom(10)) fake().Deliver(4096);
                return !Movie().AutoRecording().IsProcessing();
            },
            10000));
        ASSERT_TRUE(Drained());
    }
    // Room for the next capture block while the capture device stays open (a recording that
    // suspends once it has graded closes it), at most the hang ceiling: a busy machine's late
    // consumer never cuts the learner's sentence short.
    bool RoomWhileCapturing() {
        const auto end = std::chrono::steady_clock::now() + testsupport::WaitCeiling();
        while (fake().OpenInputs() > 0 && std::chrono::steady_clock::now() < end)
            if (fake().WaitForCaptureRoom(100)) return true;
        return false;
    }
    // The learner says a sentence between pauses on the fake device.
    // The sentence goes to the capture as fast as it takes it, a block at a time. Once a block
    // the meter reads as well above a tenth is in (a meter of our own reads every block as the
    // window's does), the rest waits until the window has shown a level: a sentence delivered in
    // one burst could be metered, graded and the recording suspended (the bar emptied) between
    // two looks at the bar.
    void Say(const std::string& sentence, int speed = 150, const char* variant = "+m3") {
        const std::vector<short> samples = performertest::SpeechBetweenPauses(sentence, speed, variant);
        fake().SetCaptureSource(performertest::ScaledBytes(samples, 1.0));
        constexpr std::size_t kBlockSamples = 2048;  // the movie's capture blocks: 4096 bytes
        CFlashRecProgress probe;
        bool shown = false;
        for (std::size_t done = 0; done < samples.size(); done += kBlockSamples) {
            if (!RoomWhileCapturing()) break;
            fake().Deliver(kBlockSamples * sizeof(short));
            probe.ShowRawEnergy(samples.data() + done, std::min(kBlockSamples, samples.size() - done));
            if (!shown && probe.GetLevel() > 20) {
                audiotest::WaitUntil([&] { return highestLevel > 10; },
                                     std::chrono::milliseconds(testsupport::kHangMs));
                shown = true;
            }
        }
    }
    MovieTestClient client, web;
    int openingMs = 0;  // the movie's and the policy's opening deadlines, when set
    std::atomic<int> highestLevel{0};  // of the level bar while replies were awaited

private:
    std::unique_ptr<testsupport::ScopedEnv> m_home;
};

// The same window recording from the PulseAudio server of the test command
// (ALSA's "default" reaching it): the monitor of a null sink of the test's own
// is the source, and the test plays tones into that sink with pacat. Skips
// without that server.
class MovieLevelMeterPulse : public MovieLessonPages {
protected:
    void SetUp() override {
        MovieLessonPages::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!std::getenv("KELO_TEST_PULSE")) GTEST_SKIP() << "no PulseAudio test server (KELO_TEST_PULSE)";
        unsetenv("KELO_AUDIO");
        m_sink = "kelo_meter_" + std::to_string(getpid());
        const std::string load = "pactl load-module module-null-sink sink_name=" + m_sink +
                                 " rate=22050 channels=1 2>/dev/null";
        m_module = std::atoi(audiotest::CommandOutput(load.c_str()).c_str());
        ASSERT_GT(m_module, 0) << "pactl loads a null sink";
        m_source = std::make_unique<testsupport::ScopedEnv>("PULSE_SOURCE", m_sink + ".monitor");
    }
    void TearDown() override {
        StopTone();
        MovieLessonPages::TearDown();
        m_source.reset();
        if (m_module > 0)
            audiotest::CommandOutput(("pactl unload-module " + std::to_string(m_module) + " 2>/dev/null").c_str());
    }
    // Plays a 441 Hz tone of that peak into the sink until StopTone.
    void PlayTone(int peak) {
        StopTone();
        const std::string file = folder.file("tone" + std::to_string(peak) + ".raw");
        {
            std::ofstream out(file, std::ios::binary);
            for (int i = 0; i < 22050 * 60; ++i) {
                const auto sample = static_cast<std::int16_t>(std::lround(peak * std::sin(2 * M_PI * 441 * i / 22050)));
                out.write(reinterpret_cast<const char*>(&sample), sizeof sample);
            }
        }
        const std::string device = "--device=" + m_sink;
        const char* argv[] = {"pacat", "--playback", "--raw", "--format=s16le", "--rate=22050", "--channels=1",
                              "--latency-msec=20", device.c_str(), file.c_str(), nullptr};
        ASSERT_EQ(posix_spawnp(&m_player, "pacat", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    }
    void StopTone() {
        if (m_player <= 0) return;
        kill(m_player, SIGTERM);
        waitpid(m_player, nullptr, 0);
        m_player = 0;
    }

private:
    std::string m_sink;
    int m_module = 0;
    pid_t m_player = 0;
    std::unique_ptr<testsupport::ScopedEnv> m_source;
};

}  // namespace

TEST_F(MovieLevelMeterPulse, TheLevelBarFollowsTheInputLevel) {
    ASSERT_NO_FATAL_FAILURE(OpenMovieLesson(
        "/lesson/movie.htm", "<AllowAutoRecord/><LessonMode Mode=\"SelfTest\" Username=\"ann\" LessonID=\"L7\"/>"));
    ASSERT_TRUE(client.SendMessage(MovieAction("STARTREC")));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return Movie().Meter().IsRunning(); }));
    wxWindow* levelBar = dialog->FindWindow(CZorvanDlg::kLevelBar);
    ASSERT_NE(levelBar, nullptr);
    const wxRect place(skin.GetPosX(81), skin.GetPosY(81), skin.GetWidth(81), skin.GetHeight(81));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return levelBar->GetRect() == place; }));
    COLORREF barColour = 0;
    skin.GetItemColor(CZorvanDlg::kLevelBarColour, &barColour);
    const int width = place.width;

    // The live aligner may take a stretch of tone for an attempt (a busy machine plays the
    // tones unevenly) and grade it; grading suspends the recording, and the bar empties,
    // until the page asks for the next recording, as a lesson page does after each score.
    bool nextAsked = false;
    const auto barUntil = [&](BarPicture& picture, auto shows) {
        return testsupport::RunEventsUntil(
            [&] {
                const bool suspended = Movie().AutoRecording().IsSuspended();
                if (suspended && !nextAsked) nextAsked = client.SendMessage(MovieAction("STARTREC"));
                if (!suspended) nextAsked = false;
                picture = ShowBar(*levelBar, barColour);
                return shows(picture);
            },
            20000);
    };

    // The silent source: an empty bar.
    BarPicture silent, quiet, loud;
    EXPECT_TRUE(barUntil(silent, [](const BarPicture& p) { return p.done == 0; })) << silent.done;
    // A quiet tone (a tenth of full scale) fills a little of it.
    ASSERT_NO_FATAL_FAILURE(PlayTone(3300));
    EXPECT_TRUE(barUntil(quiet, [&](const BarPicture& p) { return p.done > 0 && p.done <= width / 4; }))
        << quiet.done << " of " << width;
    // A loud one (nine tenths) fills most of it, in the skin's bar colour.
    ASSERT_NO_FATAL_FAILURE(PlayTone(29500));
    EXPECT_TRUE(barUntil(loud, [&](const BarPicture& p) { return p.done >= width * 3 / 4; }))
        << loud.done << " of " << width;
    EXPECT_TRUE(loud.barColour);
    StopTone();
}

TEST_F(MovieLessonPages, ThePageDecidesAutomaticRecordingUploadsAndWhereRecordingsGo) {
    namespace fs = std::filesystem;
    server.SetRoute("/lesson/plain.htm", Body(200, Island("")));
    server.SetRoute("/lesson/movie.htm",
                    Body(200, Island("<AllowAutoRecord/><LessonMode Mode=\"SelfTest\" Username=\"ann\" LessonID=\"L7\"/>",
                                     Procedure("APUploadStatisticInfo", "/svc/Statistics"))));
    OpenDialog();
    dialog->Show();
    const std::string waves = folder.file("waves");
    dialog->m_objSetting.m_strUserWaveFolder = waves.c_str();

    // A page without the permission: STARTREC has no effect.
    ASSERT_TRUE(Visit(server.Url("/lesson/plain.htm")));
    ASSERT_NO_FATAL_FAILURE(PreloadAndShowSentence1());
    ASSERT_TRUE(client.SendMessage(MovieAction("STARTREC")));
    ASSERT_TRUE(Drained());
    testsupport::RunEventsFor(100);
    EXPECT_FALSE(Movie().AutoRecording().IsProcessing());
    EXPECT_EQ(dialog->GetDrawMode(), CZorvanDlg::DRAW_NORMAL);
    EXPECT_EQ(fake().OpenInputs(), 0);
    wxWindow* levelBar = dialog->FindWindow(CZorvanDlg::kLevelBar);
    ASSERT_NE(levelBar, nullptr);
    EXPECT_FALSE(levelBar->GetRect().Intersects(dialog->GetClientRect())) << "the level bar waits out of sight";

    // The lesson page that allows it: STARTREC records, with the recording background.
    ASSERT_TRUE(Visit(server.Url("/lesson/movie.htm")));
    ASSERT_TRUE(RequestsTo("/svc/Statistics").empty()) << "no score yet: nothing to report";
    // The new page cleared the panels: the movie shows its sentence again.
    ASSERT_EQ(dialog->m_objTeacherPerformer.HasRecording(), 0);
    ASSERT_TRUE(client.SendMessage(MovieAction("RENEW", "SentenceIdxArray=\"1,0\" Both")));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->m_objTeacherPerformer.HasRecording() == 1; }));
    std::thread feeder([&] {
        if (fake().WaitForCaptureRoom(20000)) fake().Deliver(4096);
    });
    ASSERT_TRUE(client.SendMessage(MovieAction("STARTREC")));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->GetDrawMode() == CZorvanDlg::DRAW_LIVE; }));
    feeder.join();
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return Movie().AutoRecording().IsProcessing(); }));
    // The level meter follows the capture a second after the start.
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return Movie().Meter().IsRunning(); }));
    EXPECT_EQ(fake().OpenInputs(), 1);
    EXPECT_EQ(levelBar->GetRect(), wxRect(skin.GetPosX(81), skin.GetPosY(81), skin.GetWidth(81), skin.GetHeight(81)));
    Shoot(*dialog, "movie-rec.png");
    // The bar is drawn in the skin's bar colour as far as the level reaches.
    COLORREF barColour = 0;
    skin.GetItemColor(CZorvanDlg::kLevelBarColour, &barColour);
    const int width = levelBar->GetSize().x;
    dialog->SetLevelBarValue(50);
    BarPicture half;
    EXPECT_TRUE(testsupport::RunEventsUntil(
        [&] { return (half = ShowBar(*levelBar, barColour)).done >= width * 2 / 5 && half.done <= width * 3 / 5; },
        5000))
        << half.done << " of " << width;
    EXPECT_TRUE(half.barColour);
    dialog->SetLevelBarValue(0);

    // A graded utterance: SCORE, and its WAV file in the page's recordings folder under the learner's name.
    std::thread speaker([&] { Say(kSentences[1]); });
    const std::optional<std::string> score = WaitForReply("APReturn=\"SCORE\"");
    speaker.join();
    ASSERT_TRUE(score);
    EXPECT_NE(score->find("SentenceIdx=\"1\""), std::string::npos) << *score;
    EXPECT_GT(highestLevel.load(), 10) << "the level meter drew the spoken sentence";
    std::vector<fs::path> saved;
    if (fs::is_directory(waves + "/ann"))
        for (const auto& entry : fs::recursive_directory_iterator(waves + "/ann"))
            if (entry.path().extension() == ".wav") saved.push_back(entry.path());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].filename(), "002.wav");
    EXPECT_EQ(saved[0].parent_path().filename().string().rfind("L7_", 0), 0u) << saved[0];
    EXPECT_GT(fs::file_size(saved[0]), 44u);

    // UPLOAD_TEST_SCORE: the statistics with the movie's data, at the page's address with its AutoData.
    ASSERT_TRUE(client.SendMessage("<FlashGame Action=\"UPLOAD_TEST_SCORE\"><Doc><Quiz Id=\"3\"/></Doc></FlashGame>"));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return RequestsTo("/svc/Statistics").size() == 1; }));
    const lessonserver::RecordedRequest upload = RequestsTo("/svc/Statistics")[0];
    EXPECT_EQ(upload.method, "POST");
    const auto form = lessonserver::DecodeForm(upload.body);
    ASSERT_EQ(form.count("AutoData"), 1u) << upload.body;
    EXPECT_EQ(form.at("AutoData"), "<AutoData><Lesson>L1</Lesson></AutoData>");
    EXPECT_EQ(form.at("ClientData").rfind("<ClientData>", 0), 0u);
    EXPECT_NE(form.at("ClientData").find('<', 12), std::string::npos) << "the statistics inside";

    // STOPREC, then a kept recording: saved in the learner's own folder.
    ASSERT_TRUE(client.SendMessage(MovieAction("STOPREC")));
    ASSERT_TRUE(client.SendMessage(MovieAction("START_KEEP_RECORDING")));
    ASSERT_TRUE(
        testsupport::RunEventsUntil([&] { return dialog->GetDrawMode() == CZorvanDlg::DRAW_KEEP_RECORDING; }));
    for (int i = 0; i < 8 && fake().WaitForCaptureRoom(2000); ++i) fake().Deliver(4096);
    ASSERT_TRUE(client.SendMessage(MovieAction("STOP_KEEP_RECORDING", "FileName=\"take1.wav\"")));
    ASSERT_TRUE(Drained());
    EXPECT_TRUE(fs::is_regular_file(folder.file("Temp/user/take1.wav")))
        << "the learner of the page's LoginInfo (UserName \"user\")";
}

TEST_F(MovieLessonPages, ThePagesSelectTeacherChangesTheTeacherAndItsSentence) {
    lessonserver::Reply first, second;
    first.file = TeacherVoice(kSentences[0]);
    second.file = TeacherVoice(kSentences[1]);
    server.SetRoute("/lessons/t1.owv", first);
    server.SetRoute("/lessons/t2.owv", second);
    const auto page = [&](const char* selected, const char* voice) {
        const std::string list = std::string("<ComboBox><List><ListItem Selected=\"") +
                                 (selected[0] == '1' ? "true" : "false") +
                                 "\" Text=\"Ann\" Value=\"1\"/><ListItem Selected=\"" +
                                 (selected[0] == '2' ? "true" : "false") +
                                 "\" Text=\"Bob\" Value=\"2\"/></List></ComboBox>";
        return Body(200, Island(list + "<TeacherPerformer Type=\"Both\" OWVUrl=\"" + server.Url(voice) +
                                "\" PlayTimes=\"3\"/>"));
    };
    // The server answers for the teacher the learner chose: first Ann, then Bob.
    server.SetRoute("/lesson/teachers.htm", std::vector<lessonserver::Reply>{page("1", "/lessons/t1.owv"),
                                                                            page("2", "/lessons/t2.owv")});
    OpenDialog();
    ASSERT_TRUE(Visit(server.Url("/lesson/teachers.htm?unit=4")));
    ASSERT_EQ(dialog->m_objTeacherPerformer.GetWordCount(), 3) << (boxes.empty() ? "" : boxes.back());
    auto* combo = dynamic_cast<wxChoice*>(dialog->FindWindow(CZorvanDlg::IDC_COMBO));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->GetSelection(), 0);

    // The page plays its teacher's sentence first; while a sound plays the window takes no new page.
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !dialog->m_objTeacherPerformer.IsPlaying(); }, 60000));
    // The page's web command: the list's selection changes, the server is told, the page reloads.
    ASSERT_GT(Movie().Handler().GetSocketPortWeb(), 0);
    ASSERT_TRUE(web.Connect(static_cast<std::uint16_t>(Movie().Handler().GetSocketPortWeb()))) << web.LastError();
    const std::size_t navigations = content.navigated.size();
    ASSERT_TRUE(web.SendRaw("SELECT_TEACHER 2\n"));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return content.navigated.size() > navigations; }));
    EXPECT_EQ(combo->GetSelection(), 1);
    ASSERT_EQ(RequestsTo("/svc/APChangeTeacherID").size(), 1u);
    EXPECT_NE(lessonserver::DecodePath(RequestsTo("/svc/APChangeTeacherID")[0].target).find("<TeacherID>2</TeacherID>"),
              std::string::npos);
    const std::string reload = content.navigated.back();
    EXPECT_EQ(reload.rfind(server.Url("/lesson/teachers.htm?unit=4&TT="), 0), 0u) << reload;
    ASSERT_TRUE(Visit(reload));
    EXPECT_EQ(dialog->m_objTeacherPerformer.GetWordCount(), 4) << "Bob's sentence in the teacher panel";
    EXPECT_EQ(combo->GetSelection(), 1);
}

// In a passive lesson STOPREC gives the learner both play buttons back.
TEST_F(MovieLessonPages, StopRecInAPassiveLessonLetsTheLearnerPlay) {
    server.SetRoute("/lesson/passive.htm",
                    Body(200, Island("<AllowAutoRecord/><LessonMode Mode=\"Passive\" Username=\"ann\" LessonID=\"L7\"/>")));
    OpenDialog();
    ASSERT_TRUE(Visit(server.Url("/lesson/passive.htm")));
    ASSERT_NO_FATAL_FAILURE(PreloadAndShowSentence1());
    ASSERT_NO_FATAL_FAILURE(StartRec());
    dialog->DisableAllButton();
    ASSERT_NO_FATAL_FAILURE(StopRec());
    ASSERT_TRUE(testsupport::RunEventsUntil(
        [&] { return dialog->Button(CZorvanDlg::IDC_TEACHER_PLAY)->IsEnabled(); }, 5000));
    EXPECT_TRUE(dialog->Button(CZorvanDlg::IDC_STUDENT_PLAY)->IsEnabled());
    EXPECT_FALSE(dialog->Button(CZorvanDlg::IDC_RECORD)->IsEnabled());
    EXPECT_EQ(dialog->GetDrawMode(), CZorvanDlg::DRAW_NORMAL);
    EXPECT_FALSE(Movie().AutoRecording().IsProcessing());
}

// A preload whose file is missing leaves no sentence of the lesson before it: RENEW shows none
// (the learner is told the file was not found), PLAYOWV plays nothing, and STARTREC answers with
// the failed score instead of grading against the old lesson's sentence.
TEST_F(MovieLessonPages, AFailedPreloadLeavesNoSentenceOfTheLastLesson) {
    server.SetRoute("/lesson/movie.htm",
                    Body(200, Island("<AllowAutoRecord/><LessonMode Mode=\"SelfTest\" Username=\"ann\" LessonID=\"L7\"/>")));
    server.SetRoute("/voices/missing.owv", Body(404, "<html><body>Not Found</body></html>"));
    OpenDialog();
    dialog->Show();
    ASSERT_TRUE(Visit(server.Url("/lesson/movie.htm")));
    ASSERT_NO_FATAL_FAILURE(PreloadAndShowSentence1());

    ASSERT_TRUE(client.SendMessage("<FlashGame Action=\"PRELOAD\"><Sentences><Sentence Index=\"0\" OWVUrl=\"" +
                                   server.Url("/voices/missing.owv") + "\">text</Sentence></Sentences></FlashGame>"));
    const std::optional<std::string> failed = WaitForReply("APReturn=");
    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, "<FlashGame APReturn=\"SYS_ERROR\" ErrCode=\"0\" ErrType=\"-1\"/>");

    // RENEW: no sentence in the teacher panel, and the learner is told.
    const std::size_t shown = boxes.size();
    ASSERT_TRUE(client.SendMessage(MovieAction("RENEW", "SentenceIdxArray=\"0\" Both")));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return boxes.size() > shown; }));
    EXPECT_EQ(boxes.back().rfind("File not found.", 0), 0u) << boxes.back();
    EXPECT_EQ(dialog->m_objTeacherPerformer.HasRecording(), 0) << "none of the last lesson's sentences";

    // PLAYOWV: nothing to play, so no PLAY_OWV_OK before the next reply.
    ASSERT_TRUE(client.SendMessage(MovieAction("PLAYOWV", "SentenceIdxArray=\"0\"")));
    ASSERT_TRUE(client.SendMessage(MovieAction("GET_PROGRESS_OF_ANALYZING_KEEP_REC_AUDIO", "PartA")));
    const std::optional<std::string> next = WaitForReply("APReturn=");
    ASSERT_TRUE(next);
    EXPECT_NE(next->find("PROGRESS_OF_ANALYZING"), std::string::npos) << *next;

    // STARTREC: the failed score for the sentence, and no recording.
    ASSERT_TRUE(client.SendMessage(MovieAction("STARTREC")));
    const std::optional<std::string> score = WaitForReply("APReturn=");
    ASSERT_TRUE(score);
    EXPECT_EQ(*score, "<FlashGame APReturn=\"SCORE\" SentenceIdx=\"0\" Score=\"-1,-1,-1,-1,-1\" VData=\"\" />");
    ASSERT_TRUE(Drained());
    EXPECT_FALSE(Movie().AutoRecording().IsProcessing());
    EXPECT_EQ(fake().OpenInputs(), 0);
}

// A movie lesson's page (automatic recording, passive mode) leaves recording to
// the movie. RENEW shows its sentence as the show mode says (screenshot
// movie-renew-text.png) with the practice buttons off; while the movie records,
// Record, Teacher and Slow stay off; the live result brings the clip of each
// dimension scored below 80 to its place, as after Stop (movie-live-result.png);
// after STOPREC the learner may play, and a play leaves Record locked.
TEST_F(MovieLessonPages, AMovieLessonPageLeavesRecordingToTheMovie) {
    ASSERT_NO_FATAL_FAILURE(OpenMovieLesson(
        "/lesson/passive.htm", "<AllowAutoRecord/><LessonMode Mode=\"Passive\" Username=\"ann\" LessonID=\"L7\"/>"));
    const CTeacherPerformer& teacher = dialog->m_objTeacherPerformer;
    const auto practiceButtons = [&] { return States(*dialog).substr(0, 5); };

    // Each RENEW shows its first sentence (3 or 4 words) as its show mode says.
    const struct {
        const char* indexes;
        const char* mode;
        int shows;
        int words;
    } renews[] = {{"0", "TextOnly", CPerformer::kShowText, 3},
                  {"0", "AudioOnly", CPerformer::kShowWave, 3},
                  {"1,0", "Both", CPerformer::kShowWave | CPerformer::kShowText, 4}};
    for (const auto& r : renews) {
        SCOPED_TRACE(r.mode);
        ASSERT_TRUE(client.SendMessage(
            MovieAction("RENEW", std::string("SentenceIdxArray=\"") + r.indexes + "\" " + r.mode)));
        ASSERT_TRUE(testsupport::RunEventsUntil(
            [&] { return teacher.GetWordCount() == r.words && teacher.GetShowingOption() == r.shows; }));
        EXPECT_EQ(practiceButtons(), "00000");
        EXPECT_EQ(dialog->m_objStudentPerformer.HasRecording(), 0);
        if (r.shows == CPerformer::kShowText) Shoot(*dialog, "movie-renew-text.png");
    }

    ASSERT_NO_FATAL_FAILURE(StartRec());
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->GetDrawMode() == CZorvanDlg::DRAW_LIVE; }));
    EXPECT_EQ(practiceButtons(), "00000") << "no second recording, no teacher over the movie's";

    // A slow speaker with a high voice: some dimension is weak.
    std::thread speaker([&] { Say(kSentences[1], 90, "+f2"); });
    const std::optional<std::string> score = WaitForReply("APReturn=\"SCORE\"");
    speaker.join();
    ASSERT_TRUE(score);
    const CStudentPerformer& learner = dialog->m_objStudentPerformer;
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return learner.GetScored() == 1; }));
    const int scores[4] = {learner.GetPronunciationScore(), learner.GetPitchScore(), learner.GetTimingScore(),
                           learner.GetIntensityScore()};
    int weak = 0;
    for (int i = 0; i < 4; ++i) {
        wxWindow* clip = dialog->FindWindow(CZorvanDlg::kClipStatics[i]);
        ASSERT_NE(clip, nullptr);
        const wxPoint place(skin.GetPosX(CZorvanDlg::kClipItems[i]), skin.GetPosY(CZorvanDlg::kClipItems[i]));
        EXPECT_EQ(clip->GetPosition() == place, scores[i] < CZorvanDlg::kClipScoreThreshold)
            << "dimension " << i << " scored " << scores[i];
        weak += scores[i] < CZorvanDlg::kClipScoreThreshold;
    }
    EXPECT_GT(weak, 0) << "some dimension is weak: " << scores[0] << " " << scores[1] << " " << scores[2] << " "
                       << scores[3];
    Shoot(*dialog, "movie-live-result.png");

    ASSERT_NO_FATAL_FAILURE(StopRec());
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return practiceButtons() == "11100"; }));
    // The learner plays the teacher: afterwards the page still keeps Record locked.
    ClickButton(CZorvanDlg::IDC_TEACHER_PLAY);
    ASSERT_TRUE(testsupport::RunEventsUntil([&] {
        fake().Consume(1 << 22);
        return !teacher.IsPlaying() && practiceButtons()[0] == '1';
    }));
    EXPECT_EQ(practiceButtons(), "11100");
    // Stop's rule is the learner's own recordings left, not the page's lock.
    dialog->SetupButtonAfterStudentRecordStop(0);
    EXPECT_EQ(practiceButtons().substr(3), "10");
}

// A page's "__KELOINFO__" link tells the server where the movie reaches the program.
TEST_F(MovieLessonPages, KeloInfoCarriesTheBridgesPort) {
    OpenDialog();
    const std::size_t navigations = content.navigated.size();
    EXPECT_FALSE(dialog->OnBeforeNavigate2ExplorerContentBrowser(server.Url("/info.aspx?q=__KELOINFO__").c_str()));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return content.navigated.size() > navigations; }));
    const std::string sent = content.navigated.back();
    EXPECT_NE(sent.find("&SocketPort=" + std::to_string(Movie().Handler().GetSocketPort())), std::string::npos)
        << sent;
    EXPECT_NE(sent.find("Version=7018&KeloInstalled="), std::string::npos) << sent;
}

// The movie's policy allows the learning server the window connects to: the one the learner
// chooses in the server dialog after a home page that failed, and after a new start the one the
// settings kept; and the two ports of the bridge a movie opens.
TEST_F(MovieLessonPages, ThePolicyNamesTheServerTheWindowConnectsTo) {
    testsupport::ExpectDialogs expected({"Kelo Server"});  // the learner names another server
    server.SetRoute("/VessaWeb/Default_enUS.htm", Body(404, "<html><body>Not Found</body></html>"));
    OpenDialog();
    // The value of an attribute of the policy the policy port gives.
    const auto policyValue = [&](const std::string& name) {
        const std::optional<std::string> policy = MovieTestClient::RequestPolicy(
            static_cast<std::uint16_t>(Movie().Handler().GetSocketPortAllow()), mainwindowtest::kMovieReplyMs);
        const std::string key = name + " =\"";
        const std::size_t at = policy ? policy->find(key) : std::string::npos;
        if (at == std::string::npos) return std::string("(no policy)");
        const std::size_t from = at + key.size();
        return policy->substr(from, policy->find('"', from) - from);
    };
    const auto policyDomain = [&] { return policyValue("domain"); };
    const std::string home = dialog->m_objSetting.m_strHomeServer.str();
    ASSERT_FALSE(home.empty());
    EXPECT_EQ(policyDomain(), home.substr(0, home.find(':')));
    // The ports a movie opens: its messages' and the page's web commands'.
    EXPECT_EQ(policyValue("to-ports"), std::to_string(Movie().Handler().GetSocketPort()) + "," +
                                           std::to_string(Movie().Handler().GetSocketPortWeb()));

    // The learner names the lesson server "localhost", with its port.
    const std::string url = server.Url("/");
    const std::string typed = "localhost" + url.substr(url.rfind(':'), url.rfind('/') - url.rfind(':'));
    dialog->m_onServerDialog = [this] { dialog->ShowServerDlg(); };
    dialog->m_onDialogShown = [&](wxDialog& shown) {
        auto* edit = dynamic_cast<wxTextCtrl*>(shown.FindWindow(1061));
        ASSERT_NE(edit, nullptr);
        edit->SetValue(typed);
        wxCommandEvent ok(wxEVT_BUTTON, IDOK);
        ok.SetEventObject(shown.FindWindow(IDOK));
        shown.GetEventHandler()->ProcessEvent(ok);
    };
    ASSERT_TRUE(Visit(server.Url("/VessaWeb/Default_enUS.htm")));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->m_objSetting.m_strHomeServer.str() == typed; }));
    dialog->m_onDialogShown = nullptr;
    EXPECT_EQ(policyDomain(), "localhost");

    // A new start: the server the settings kept, from the first moment.
    CZorvanDlg* first = dialog;
    first->Destroy();
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !wxTheApp->IsScheduledForDestruction(first); }));
    dialog = nullptr;
    OpenDialog();
    ASSERT_EQ(dialog->m_objSetting.m_strHomeServer.str().rfind("localhost", 0), 0u);
    EXPECT_EQ(policyDomain(), "localhost");
}

namespace {

// The first answer of a contest upload's body is a voice file: the header (payload type MP3, the
// payload size the rest of the part) before the MP3 stream, and it loads as the learner's sound.
void ExpectAnswerIsAVoiceFile(const std::string& body) {
    const std::string partHead = "Content-Type: audio/mpeg\r\n\r\n";
    const std::size_t from = body.find(partHead);
    ASSERT_NE(from, std::string::npos);
    const std::size_t start = from + partHead.size();
    const std::size_t end = body.find(std::string("\r\n--") + web::kContestBoundary, start);
    ASSERT_NE(end, std::string::npos);
    const std::string answer = body.substr(start, end - start);
    testsupport::TempFolder scratch;
    const std::string path = scratch.file("answer.owv");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(answer.data(), static_cast<std::streamsize>(answer.size()));
    }
    DSOWVHEAD header;
    {
        CFile file(path.c_str(), CFile::modeRead);
        ASSERT_GE(header.ReadHeader(&file), 0) << "the part begins with the voice-file header";
    }
    EXPECT_EQ(header.GetVoiceType(), COAudio::AUDIO_MP3);
    EXPECT_EQ(header.GetFileSize() + DSOWVHEAD::kRecordSize + header.GetSentenceLength(), answer.size());
    COAudioWave voice;
    ASSERT_EQ(voice.Load(path.c_str()), 1);
    EXPECT_EQ(voice.GetOriginalAudioType(), COAudio::AUDIO_MP3);
    EXPECT_GT(voice.GetWave().GetNumOWVWaveSamples(), 22050u / 2) << "the spoken answer";
}

}  // namespace

// Each page decides what the movie's uploads use: UPLOAD_TEST_SCORE posts with this page's
// statistics action or not at all, and UPLOAD_STUDENT_AUDIO sends the answers recorded since the
// last page with a lesson mode, so a second contest never uploads the first one's answers.
TEST_F(MovieLessonPages, ANewContestPageForgetsTheLastPagesStatisticsActionAndAnswers) {
    testsupport::ExpectDialogs expected({"Kelo Upload"});  // the answers' upload notice
    const std::string contest =
        "<AllowAutoRecord/><LessonMode Mode=\"OralContest\" Username=\"ann\" LessonID=\"C1\" ContestID=\"7\"/>";
    server.SetRoute("/lesson/contest1.htm",
                    Body(200, Island(contest, Procedure("APUploadStatisticInfo", "/svc/Statistics") +
                                                  Procedure("APUploadUserOWV", "/owv/upload"))));
    server.SetRoute("/lesson/contest2.htm", Body(200, Island(contest, Procedure("APUploadUserOWV", "/owv/upload"))));
    lessonserver::Reply accepted;
    accepted.body = "1";
    server.SetRoute("/owv/upload", accepted);
    OpenDialog();
    dialog->Show();

    ASSERT_TRUE(Visit(server.Url("/lesson/contest1.htm")));
    ASSERT_NO_FATAL_FAILURE(PreloadAndShowSentence1());
    ASSERT_NO_FATAL_FAILURE(StartRec());
    std::thread speaker([&] { Say(kSentences[1]); });
    const std::optional<std::string> score = WaitForReply("APReturn=\"SCORE\"");
    speaker.join();
    ASSERT_TRUE(score);
    // The answer is kept where the window's pages reach it.
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->m_objOralContestStore.Size() == 1; }));
    ASSERT_EQ(dialog->m_objOralContestStore.CopyBySentence(1).size(), 1u);

    // This page's uploads.
    const std::string uploadScore = "<FlashGame Action=\"UPLOAD_TEST_SCORE\"><Doc><Quiz Id=\"3\"/></Doc></FlashGame>";
    const std::string uploadAnswers = MovieAction("UPLOAD_STUDENT_AUDIO", "Idx=\"1\"");
    ASSERT_TRUE(client.SendMessage(uploadScore));
    ASSERT_TRUE(client.SendMessage(uploadAnswers));
    ASSERT_TRUE(Drained());
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return RequestsTo("/svc/Statistics").size() == 1; }));
    ASSERT_EQ(RequestsTo("/owv/upload").size(), 1u);
    EXPECT_NE(RequestsTo("/owv/upload")[0].body.find("\"acc_1\""), std::string::npos) << "the answer to sentence 1";
    ExpectAnswerIsAVoiceFile(RequestsTo("/owv/upload")[0].body);
    ASSERT_TRUE(client.SendMessage(MovieAction("STOPREC")));

    // The next contest page has no statistics action, and no answer yet.
    ASSERT_TRUE(Visit(server.Url("/lesson/contest2.htm")));
    EXPECT_EQ(dialog->m_objOralContestStore.Size(), 0u);
    ASSERT_TRUE(client.SendMessage(uploadScore));
    ASSERT_TRUE(client.SendMessage(uploadAnswers));
    ASSERT_TRUE(Drained());
    EXPECT_EQ(RequestsTo("/owv/upload").size(), 1u) << "the last contest's answer is not sent again";

    // A third page with a statistics action of its own: the movie's upload goes there. The movie's
    // posts go out one after another, so one made on the second page would have come first. (The
    // page's own action also posts the live result the learner panel shows.)
    server.SetRoute("/svc/LaterStatistics", Body(200, lessonserver::SuccessReply("ok"), "text/xml"));
    server.SetRoute("/lesson/contest3.htm",
                    Body(200, Island(contest, Procedure("APUploadStatisticInfo", "/svc/LaterStatistics"))));
    ASSERT_TRUE(Visit(server.Url("/lesson/contest3.htm")));
    ASSERT_TRUE(client.SendMessage(uploadScore));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return RequestsTo("/svc/LaterStatistics").size() == 2; }));
    EXPECT_EQ(RequestsTo("/svc/Statistics").size(), 1u) << "no post to an earlier page's address";

    // This page names no upload address: its answer goes to none, least of all to an earlier page's.
    ASSERT_TRUE(client.SendMessage(MovieAction("RENEW", "SentenceIdxArray=\"1,0\" Both")));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->m_objTeacherPerformer.HasRecording() == 1; }));
    ASSERT_NO_FATAL_FAILURE(StartRec());
    std::thread again([&] { Say(kSentences[1]); });
    const bool scoredAgain = WaitForReply("APReturn=\"SCORE\"").has_value();
    again.join();
    ASSERT_TRUE(scoredAgain);
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->m_objOralContestStore.Size() == 1; }));
    const std::size_t shown = boxes.size();
    ASSERT_TRUE(client.SendMessage(uploadAnswers));
    ASSERT_TRUE(Drained());
    EXPECT_EQ(RequestsTo("/owv/upload").size(), 1u) << "no answer to an earlier page's upload address";
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return boxes.size() > shown; }));
    EXPECT_EQ(boxes.back().find("uploaded successfully"), std::string::npos) << boxes.back();
    // The learner is told why: the page gives no address, not that the Internet failed.
    EXPECT_NE(boxes.back().find("gives no address to upload"), std::string::npos) << boxes.back();
    EXPECT_EQ(boxes.back().find("Internet connection"), std::string::npos) << boxes.back();
}

// A quiet room after STARTREC: the recording's clean start stops both hint timers a second
// after it, and the real detector, still hearing silence, starts the silence hint's timer again,
// so the pardon hint comes up over the page once the silence has lasted.
TEST_F(MovieLessonPages, SilenceAfterStartRecBringsThePardonHint) {
    ASSERT_NO_FATAL_FAILURE(OpenMovieLesson(
        "/lesson/movie.htm", "<AllowAutoRecord/><LessonMode Mode=\"SelfTest\" Username=\"ann\" LessonID=\"L7\"/>"));
    // Room noise of a minute (about +-40), delivered as fast as it would be heard.
    std::vector<short> room(22050 * 60);
    unsigned seed = 7;
    for (short& s : room) {
        seed = seed * 1103515245u + 12345u;
        s = static_cast<short>(int((seed >> 16) % 81) - 40);
    }
    fake().SetCaptureSource(performertest::ScaledBytes(room, 1.0));
    std::atomic<bool> quiet{true};
    std::thread roomSound([&] {
        while (quiet)
            if (fake().WaitForCaptureRoom(100)) {
                fake().Deliver(4096);
                std::this_thread::sleep_for(std::chrono::milliseconds(90));  // a block's length of sound
            }
    });
    ASSERT_TRUE(client.SendMessage(MovieAction("STARTREC")));
    const bool shown = testsupport::RunEventsUntil([&] { return dialog->m_pPardonDlg->IsShownOnScreen(); });
    quiet = false;
    roomSound.join();
    EXPECT_TRUE(shown) << "no pardon hint after a quiet start";
    EXPECT_TRUE(Movie().AutoRecording().IsProcessing());
    EXPECT_FALSE(dialog->m_pNoisyDlg->IsShown());
    ASSERT_NO_FATAL_FAILURE(StopRec());
    EXPECT_TRUE(testsupport::RunEventsUntil([&] { return !dialog->m_pPardonDlg->IsShown(); }))
        << "STOPREC hides it";
}

// A keep-recording test's part B: the level bar stands at its keep-recording place while the movie
// records and goes out of sight again with STOP_KEEP_RECORDING (this page has no automatic
// recording); the part-B analysis brings it back there, empty, and the panels draw as usual.
TEST_F(MovieLessonPages, APartBAnalysisPutsTheLevelBarBackInItsKeepRecordingPlace) {
    ASSERT_NO_FATAL_FAILURE(
        OpenMovieLesson("/lesson/test.htm", "<LessonMode Mode=\"SelfTest\" Username=\"ann\" LessonID=\"L7\"/>"));
    wxWindow* levelBar = dialog->FindWindow(CZorvanDlg::kLevelBar);
    ASSERT_NE(levelBar, nullptr);
    const auto outOfSight = [&] { return !levelBar->GetRect().Intersects(dialog->GetClientRect()); };
    const wxRect keepPlace(skin.GetPosX(81), skin.GetPosY(81), skin.GetWidth(81), skin.GetHeight(81));
    ASSERT_TRUE(outOfSight());

    const std::vector<short> samples = performertest::SpeechBetweenPauses(kSentences[1]);
    fake().SetCaptureSource(performertest::ScaledBytes(samples, 1.0));
    ASSERT_TRUE(client.SendMessage(MovieAction("START_KEEP_RECORDING")));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] {
        return dialog->GetDrawMode() == CZorvanDlg::DRAW_KEEP_RECORDING && levelBar->GetRect() == keepPlace;
    }));
    for (std::size_t done = 0; done < samples.size() * 2 && fake().WaitForCaptureRoom(2000); done += 4096)
        fake().Deliver(4096);
    ASSERT_TRUE(client.SendMessage(MovieAction("STOP_KEEP_RECORDING", "FileName=\"answer1.wav\"")));
    ASSERT_TRUE(Drained());
    ASSERT_TRUE(testsupport::RunEventsUntil(outOfSight));

    ASSERT_TRUE(client.SendMessage("<FlashGame Action=\"ANALYSE_KEEP_REC_AUDIO\"><Test><PartB Weight=\"1\">"
                                   "<Sounds FileName=\"answer1.wav\"><Sound SentenceIndex=\"0\" Weight=\"100\"/>"
                                   "<Sound SentenceIndex=\"1\" Weight=\"100\"/></Sounds></PartB></Test></FlashGame>"));
    const std::optional<std::string> report = WaitForReply("ANALYSIS_REPORT");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->find("Fault"), std::string::npos) << *report;
    EXPECT_NE(report->find("IsHighest=\"Y\""), std::string::npos) << *report;
    EXPECT_TRUE(testsupport::RunEventsUntil([&] { return levelBar->GetRect() == keepPlace; }))
        << "the bar stays out of sight";
    EXPECT_EQ(dialog->GetLevelBarValue(), 0);
    EXPECT_EQ(dialog->GetDrawMode(), CZorvanDlg::DRAW_NORMAL);
}

// Peers of the learner's own account that connect to the movie's and the policy's ports and say
// nothing, or only "<", keep neither out: the page's movie gets its policy and is served at once,
// however long such peers may wait for their openings. (The deadlines here are twice the hang
// ceiling: a server that read one connection after another would keep the movie waiting.)
TEST_F(MovieLessonPages, SilentPeersKeepNeitherTheMovieNorItsPolicyOut) {
    const int ceilingMs = static_cast<int>(testsupport::WaitCeiling().count());
    openingMs = 2 * ceilingMs;
    server.SetRoute("/lesson/movie.htm",
                    Body(200, Island("<AllowAutoRecord/><LessonMode Mode=\"SelfTest\" Username=\"ann\" LessonID=\"L7\"/>")));
    OpenDialog();
    dialog->Show();
    ASSERT_TRUE(Visit(server.Url("/lesson/movie.htm")));
    const auto moviePort = static_cast<std::uint16_t>(Movie().Handler().GetSocketPort());
    const auto policyPort = static_cast<std::uint16_t>(Movie().Handler().GetSocketPortAllow());
    // As many as the servers' listening queues hold besides the one each is reading.
    MovieTestClient silent[12];
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(silent[i].Connect(moviePort)) << silent[i].LastError();
        ASSERT_TRUE(silent[i].SendRaw("<"));
        ASSERT_TRUE(silent[6 + i].Connect(policyPort)) << silent[6 + i].LastError();
    }
    const std::optional<std::string> policy = MovieTestClient::RequestPolicy(policyPort, ceilingMs);
    ASSERT_TRUE(policy) << "the policy request waited behind the silent peers";
    EXPECT_EQ(policy->rfind("<cross-domain-policy>", 0), 0u) << *policy;
    // The movie: its preload is answered (PreloadAndShowSentence1 connects it).
    ASSERT_NO_FATAL_FAILURE(PreloadAndShowSentence1());
    for (MovieTestClient& peer : silent) peer.Close();
}

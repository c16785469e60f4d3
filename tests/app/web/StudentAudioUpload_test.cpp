// The upload of oral-contest answers against the lesson server: the body
// byte for byte, the MP3 parts decoded back, the archive read with unzip, and
// the reply's verdict with the archive kept or moved aside.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "app/web/StudentAudioUpload.h"
#include "audio/AudioWave.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "tests/support/platform_TempFolder.h"
#include "tools/lesson-server/LessonServer.h"

namespace {

namespace fs = std::filesystem;

const char kKey[] = "SOFTWARE\\Vamlo\\Kelo\\CurrentVersion";
const char kPassword[] = "Contest-Pass-0017";  // 17 characters, as shipped configurations have

// The same string opens the body, stands between the parts and ends it, so the expected body
// starts with a line break.
std::string Delimiter() { return std::string("\r\n--") + web::kContestBoundary + "\r\n"; }

// A tone of the given frequency, 0.4 s at 22,050 Hz.
ORALCONTEST ContestAnswer(double hz, int sentence) {
    // The peak of 8000 stays well inside the 16-bit range, so the cast cannot overflow.
    ORALCONTEST record;
    record.nSentenceIndex = sentence;
    for (int n = 0; n < 8820; ++n)
        record.samples.push_back(
            static_cast<std::int16_t>(8000.0 * std::sin(2.0 * std::numbers::pi * hz * n / 22050.0)));
    return record;
}

// Runs a shell command; its standard output, and its exit status in status.
std::string Shell(const std::string& command, int* status = nullptr) {
    // Error output is discarded. The status is the raw value from pclose, in which an exit code of
    // 1 appears as 256 on Linux, so callers should only compare it with 0. If the pipe cannot be
    // opened, the status keeps its old value.
    std::string output;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return output;
    // The output is appended by byte count, because the extracted MP3 data may contain zero bytes.
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int rc = pclose(pipe);
    if (status) *status = rc;
    return output;
}

// Goes through a scratch file because the wave class loads from a path. If loading fails, the
// result is empty and rateHz is left as the caller set it.
std::vector<std::int16_t> DecodeVoiceFile(const std::string& bytes, const std::string& scratch, DWORD& rateHz) {
    {
        // The inner block closes the stream, so that all bytes are written out before Load opens
        // the file.
        std::ofstream out(scratch, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    COAudioWave voice;
    std::vector<std::int16_t> samples;
    if (voice.Load(scratch.c_str()) < 0) return samples;
    rateHz = voice.GetWave().GetFormat().nSamplesPerSec;
    // The buffer's size is in bytes and a sample takes two, hence the division by 2 below.
    const auto* data = reinterpret_cast<const std::int16_t*>(voice.GetWave().GetBuffer());
    samples.assign(data, data + voice.GetWave().GetBufferSize() / 2);
    return samples;
}

// The best normalised correlation of the original with the decoded samples
// over the shifts an encoder's delay and padding can bring.
double BestCorrelation(const std::vector<std::int16_t>& original, const std::vector<std::int16_t>& decoded) {
    double best = 0;
    // The inner loop leaves out 1200 samples at each end of the original, so of 8820 samples it
    // compares numbers 1200 to 7619. For the same reason a shift may let the original's last 1200
    // samples run past the decoded end, and each compared sample still has a partner.
    for (std::size_t lag = 0; lag <= 2400 && lag + original.size() <= decoded.size() + 1200; lag += 1) {
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t n = 1200; n + 1200 < original.size(); ++n) {
            if (n + lag >= decoded.size()) break;
            xy += double(original[n]) * decoded[n + lag];
            xx += double(original[n]) * original[n];
            yy += double(decoded[n + lag]) * decoded[n + lag];
        }
        // Dividing by both energies makes the result independent of loudness, with 1 for an
        // identical shape. Silence would mean a division by zero and is skipped, so an empty
        // decoding leaves the result at 0.
        if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

struct Box {
    std::string text, caption;
};

// Gives each test its own server, settings and folders, and an upload job that a test completes
// with its records. Message boxes are collected in m_boxes, so a test can check their text and
// nothing waits for a click.
class StudentAudioUpload : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.Start());
        ASSERT_TRUE(platform::SetSettingString(HKEY_LOCAL_MACHINE, kKey, "ContestArchivePassword", kPassword));
        // The handler refers to this fixture, so TearDown has to put the previous one back before
        // the fixture is destroyed.
        m_previous = platform::SetMessageBoxHandler([this](const CString& text, const CString& caption, UINT) {
            m_boxes.push_back({text.str(), caption.str()});
            return IDOK;
        });
        fs::create_directories(m_temp.file("Temp"));
        m_job.strAccountID = "12";
        m_job.strUserName = "learner";
        m_job.strTempFolder = (m_temp.file("Temp") + "/").c_str();
        m_job.strUploadUrl = m_server.Url("/upload").c_str();
        m_job.strFailedUploadPath = m_temp.file("learner@Kelo_failed").c_str();
    }
    void TearDown() override { platform::SetMessageBoxHandler(m_previous); }

    void Reply(int status, const std::string& body) {
        lessonserver::Reply reply;
        reply.status = status;
        reply.body = body;
        m_server.SetRoute("/upload", reply);
    }
    std::string Archive() const { return m_temp.file("Temp/learner.zip"); }
    // The upload, then its boxes as its caller shows them; the upload itself shows none (its
    // caller's notice must be gone first).
    web::StudentAudioUploadResult Upload() {
        const std::size_t shown = m_boxes.size();
        web::StudentAudioUploadResult result = web::UploadStudentAudio(m_job);
        EXPECT_EQ(m_boxes.size(), shown) << "the upload showed a box itself";
        web::ShowResultBoxes(result);
        return result;
    }

    // The order of these members matters: they are initialised from top to bottom, and m_env needs
    // the path of m_settings. SetUp runs afterwards, so the password it stores goes into that
    // folder.
    testsupport::TempFolder m_settings;
    testsupport::ScopedEnv m_env{"KELO_SETTINGS_DIR", m_settings.path()};
    testsupport::TempFolder m_temp;
    lessonserver::LessonServer m_server;
    platform::MessageBoxHandler m_previous;
    std::vector<Box> m_boxes;
    web::StudentAudioUploadJob m_job;
};

TEST_F(StudentAudioUpload, ThreeAnswersGoOutAsOneMultipartBodyAndIntoTheArchive) {
    Reply(200, "1 stored");
    // Two answers share sentence 4 on purpose. The voice files are numbered by position, as 12_0,
    // 12_1 and 12_2, while the form fields use the sentence, as 12_4, 12_4 and 12_7. Numbering the
    // files by sentence would make the first two collide.
    m_job.records = {ContestAnswer(300, 4), ContestAnswer(500, 4), ContestAnswer(700, 7)};
    const web::StudentAudioUploadResult result = Upload();
    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(result.uploaded);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Your audio files are uploaded successfully.\n");
    EXPECT_EQ(m_boxes[0].caption, "Uploading Student's Audio Files");

    // The voice files were made in the temporary folder and are gone again; the archive stays.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(m_temp.file("Temp"))) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"learner.zip"});

    // The archive is encrypted: the right password opens it, another does not.
    const std::string names[] = {"12_0.mp3.MP3", "12_1.mp3.MP3", "12_2.mp3.MP3"};
    // Listing the names needs no password, because ZIP encryption covers the contents of the
    // entries and not their names.
    EXPECT_EQ(Shell("unzip -Z1 '" + Archive() + "'"), names[0] + "\n" + names[1] + "\n" + names[2] + "\n");
    int status = 0;
    Shell("unzip -P wrong-password -p '" + Archive() + "' " + names[0], &status);
    EXPECT_NE(status, 0) << "a wrong password must not open the archive";
    std::string files[3];
    for (int i = 0; i < 3; ++i) {
        // The option -p writes the entry's bytes to standard output. They are used below as the
        // expected parts of the body, so the archive and the request must hold the same MP3 data.
        files[i] = Shell(std::string("unzip -P ") + kPassword + " -p '" + Archive() + "' " + names[i], &status);
        ASSERT_EQ(status, 0) << names[i];
        ASSERT_FALSE(files[i].empty()) << names[i];
    }

    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const lessonserver::RecordedRequest& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    // The server records header names in lower case, so they have to be looked up that way.
    EXPECT_EQ(request.headers.at("content-type"),
              std::string("multipart/form-data; boundary=") + web::kContestBoundary);
    EXPECT_EQ(request.headers.count("expect"), 0u);
    EXPECT_EQ(request.headers.count("authorization"), 0u);
    const char* fields[] = {"12_4", "12_4", "12_7"};
    std::string expected = Delimiter();
    for (int i = 0; i < 3; ++i)
        expected += std::string("Content-Disposition: form-data; name=\"") + fields[i] + "\"; filename=\"" +
                    fields[i] + ".MP3\"\r\nContent-Type: audio/mpeg\r\n\r\n" + files[i] + Delimiter();
    // A plain comparison keeps a failure from printing the binary bodies, and the two sizes are
    // shown instead.
    EXPECT_TRUE(request.body == expected) << "the body differs from the layout (" << request.body.size() << " vs "
                                          << expected.size() << " bytes)";

    // Each part is an MP3 voice file that decodes to its answer at 22,050 Hz.
    for (int i = 0; i < 3; ++i) {
        DWORD rateHz = 0;
        const auto decoded = DecodeVoiceFile(files[i], m_temp.file("decoded.owv"), rateHz);
        EXPECT_EQ(rateHz, 22050u) << names[i];
        // Encoding pads the sound, so the decoded length may exceed the original but not fall
        // short of it. For 8820 samples the accepted range is 8820 to 12276.
        EXPECT_GE(decoded.size(), m_job.records[i].samples.size()) << names[i];
        EXPECT_LE(decoded.size(), m_job.records[i].samples.size() + 3 * 1152) << names[i];
        // MP3 is lossy, so the samples cannot be compared for equality. The three tones of 300,
        // 500 and 700 Hz also reveal parts sent in the wrong order.
        EXPECT_GT(BestCorrelation(m_job.records[i].samples, decoded), 0.95) << names[i];
    }
}

TEST_F(StudentAudioUpload, OnlyAReplyBeginningWithOneKeepsTheArchive) {
    // The body decides only when the status is good: "1..." counts as stored, but a "1" sent with
    // status 500 does not. In that case the box shows the status instead of the reply's text.
    const struct {
        const char* what;
        int status;
        const char* body;
        bool uploaded;
        const char* boxStart;
    } cases[] = {
        {"1 and any text", 200, "1...", true, "Your audio files are uploaded successfully."},
        {"0", 200, "0", false, "Fail to upload audio files. Response from Server:\n0"},
        {"an HTML page", 200, "<html><body>Error</body></html>",
         false, "Fail to upload audio files. Response from Server:\n<html>"},
        {"an empty reply", 200, "", false, "Fail to upload audio files. Response from Server:\n"},
        {"status 500 whatever the text", 500, "1", false,
         "Fail to upload audio files. Response from Server:\nHTTP status 500"},
    };
    for (const auto& c : cases) {
        Reply(c.status, c.body);
        m_boxes.clear();
        // An earlier refused case leaves its archive at this path, and the check for the moved
        // file would then pass without a move.
        fs::remove(m_job.strFailedUploadPath.str());
        m_job.records = {ContestAnswer(400, 1)};
        const auto result = Upload();
        EXPECT_EQ(result.code, 0) << c.what;
        EXPECT_EQ(result.uploaded, c.uploaded) << c.what;
        ASSERT_EQ(m_boxes.size(), 1u) << c.what;
        // With a start position of 0, rfind can match only at the beginning, so this is a prefix
        // test. The text after the prefix may vary.
        EXPECT_EQ(m_boxes[0].text.rfind(c.boxStart, 0), 0u) << c.what << ": " << m_boxes[0].text;
        // The archive must be at exactly one of the two places, which shows that a refused one is
        // moved and not copied.
        EXPECT_EQ(fs::exists(Archive()), c.uploaded) << c.what;
        EXPECT_EQ(fs::exists(m_job.strFailedUploadPath.str()), !c.uploaded) << c.what;
    }
}

TEST_F(StudentAudioUpload, RefusedConnectionTakesTheFailurePath) {
    lessonserver::LessonServer closed;
    ASSERT_TRUE(closed.Start());
    // The URL is taken while the server runs, since it contains the port. After Stop nothing
    // listens there and the connection is refused.
    m_job.strUploadUrl = closed.Url("/upload").c_str();
    closed.Stop();
    m_job.records = {ContestAnswer(400, 1)};
    const auto result = Upload();
    EXPECT_FALSE(result.uploaded);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text.rfind("Fail to upload audio files. Response from Server:\n", 0), 0u);
    EXPECT_FALSE(fs::exists(Archive()));
    EXPECT_TRUE(fs::exists(m_job.strFailedUploadPath.str()));
}

TEST_F(StudentAudioUpload, ARefusedUploadSaysWhereTheArchiveWasKept) {
    Reply(200, "0");
    // A regular file where a folder of the path should be: no folder can be made there.
    { std::ofstream(m_temp.file("not-a-folder")) << "x"; }
    // In the first case the missing folders have to be created before the move. In the second a
    // regular file blocks the path, so the archive stays in the temporary folder and strKept must
    // name it there.
    const struct {
        const char* what;
        std::string failedPath;
        bool moved;
    } cases[] = {
        {"a desktop that does not exist yet", m_temp.file("home/Desktop/learner@Kelo_1"), true},
        {"a desktop that cannot be made", m_temp.file("not-a-folder/Desktop/learner@Kelo_2"), false},
    };
    for (const auto& c : cases) {
        // The second case expects the archive to stay where it was made, so a leftover from before
        // must not stand in for it.
        fs::remove(Archive());
        m_job.strFailedUploadPath = c.failedPath.c_str();
        m_job.records = {ContestAnswer(400, 1)};
        const auto result = Upload();
        EXPECT_EQ(result.code, 0) << c.what;
        EXPECT_FALSE(result.uploaded) << c.what;
        EXPECT_EQ(fs::exists(c.failedPath), c.moved) << c.what;
        EXPECT_EQ(fs::exists(Archive()), !c.moved) << c.what;
        const std::string kept = c.moved ? c.failedPath : Archive();
        EXPECT_EQ(result.strKept.str(), kept) << c.what;
        // Listing the entries proves that the named file is a readable archive, which its mere
        // existence would not.
        EXPECT_FALSE(Shell("unzip -Z1 '" + kept + "'").empty()) << c.what << ": the answers are in what is named";
    }
}

TEST_F(StudentAudioUpload, NoAnswersSendNothing) {
    Reply(200, "1");
    m_job.records.clear();
    const auto result = Upload();
    // The code is -1, written as its unsigned 32-bit value. This result gives no box even though
    // Upload passes it to ShowResultBoxes, so callers must look at the code to notice that nothing
    // was sent.
    EXPECT_EQ(static_cast<DWORD>(result.code), 0xFFFFFFFFu);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_TRUE(m_server.Requests().empty());
    EXPECT_FALSE(fs::exists(Archive()));
}

TEST_F(StudentAudioUpload, LearnerNamesStayInsideTheFolderAndHeadersStayWellFormed) {
    Reply(200, "1");
    // Each slash becomes an underscore while the dots stay, so "../../escape" turns into the
    // single file name ".._.._escape".
    m_job.strUserName = "../../escape";
    // A quote would end the field's name and a line break would end the header line. They are sent
    // as %22, %0D and %0A, while the semicolon, colon and spaces stay as they are.
    m_job.strAccountID = "7\"; name=\"x\r\nX-Evil: 1";
    m_job.records = {ContestAnswer(400, 2)};
    ASSERT_EQ(web::UploadStudentAudio(m_job).code, 0);
    std::vector<std::string> made;
    // The walk covers the whole temporary tree and not just Temp, so a leftover voice file or an
    // archive in another of its folders would be listed too.
    for (const auto& entry : fs::recursive_directory_iterator(m_temp.path()))
        if (entry.is_regular_file()) made.push_back(fs::relative(entry.path(), m_temp.path()));
    EXPECT_EQ(made, std::vector<std::string>{"Temp/.._.._escape.zip"});
    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string header = "Content-Disposition: form-data; name=\"7%22; name=%22x%0D%0AX-Evil: 1_2\"; "
                               "filename=\"7%22; name=%22x%0D%0AX-Evil: 1_2.MP3\"\r\nContent-Type: audio/mpeg\r\n\r\n";
    // The first part's headers begin right after the opening delimiter, and only their length is
    // compared, because the MP3 data follows.
    EXPECT_EQ(requests[0].body.compare(Delimiter().size(), header.size(), header), 0);

    const struct {
        const char* user;
        const char* archive;
    } names[] = {{"learner", "learner.zip"}, {"a/b", "a_b.zip"}, {"..", "...zip"}, {"", ".zip"}};
    // The suffix makes even ".." an ordinary file name, "...zip", and an empty name still gives
    // ".zip".
    for (const auto& n : names) EXPECT_EQ(web::ContestArchiveName(n.user), n.archive) << n.user;
    EXPECT_EQ(web::ContestVoiceFileName("../x", 3), ".._x_3.mp3.MP3");
}

TEST_F(StudentAudioUpload, WithoutAPasswordTheArchiveIsPlain) {
    // Replaces the password stored by SetUp. It must happen before the upload.
    ASSERT_TRUE(platform::SetSettingString(HKEY_LOCAL_MACHINE, kKey, "ContestArchivePassword", ""));
    Reply(200, "1");
    m_job.records = {ContestAnswer(400, 3)};
    ASSERT_TRUE(web::UploadStudentAudio(m_job).uploaded);
    int status = 0;
    // No password is passed to unzip here, so it can extract the entry with status 0 only if the
    // entry is not encrypted.
    const std::string file = Shell("unzip -p '" + Archive() + "' 12_0.mp3.MP3", &status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(file.empty());
}

}  // namespace

/*
 * Runs the analysis of kept recordings with grades given by the tests, so the numbers in the
 * report can be worked out by hand. WriteWave puts recordings into the folder that AnalysisTest
 * prepares. Analysis then takes a request as XML, gets its grader from MakeManager and its
 * sentences from References, and returns a reply that Report parses. CannedManager stands in for
 * the grading and notes which samples and sentences it was asked about. The crackle, time range
 * and progress tests call VamloMgr directly.
 */
#include "app/movie/VamloMgr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/movie/KeepRecAnalysis.h"
#include "app/movie/KeepRecording.h"
#include "audio/Wave.h"
#include "platform/Paths.h"
#include "tests/app/movie/RecordingWindow.h"
#include "tests/support/platform_TempFolder.h"

namespace {

// A manager whose grading is given: each analysed segment takes the next row
// of grades and counts the weak phonemes of the row's text.
class CannedManager : public VamloMgr {
public:
    // The first grade is the overall one and the second the pronunciation, as the averages in the
    // Part A test show.
    struct Row {
        std::array<int, 5> grades;
        std::string weak;  // phonemes scored below 60 in this segment
    };
    // What the managers of one test saw: the samples of each segment and its reference.
    struct Seen {
        // Kept outside the manager because Analyse owns the manager it gets from MakeManager,
        // while the test reads these lists after Analyse has returned.
        std::vector<std::size_t> analysedSamples;
        std::vector<const CUtterance*> references;
    };
    CannedManager(std::vector<Row> given, Seen& seen) : VamloMgr(nullptr, nullptr, 3), rows(std::move(given)), seen(seen) {}
    std::vector<Row> rows;
    Seen& seen;
    int partCScore = 80;

protected:
    bool AnalyzeStudentOwv(const short*, std::size_t count) override {
        seen.analysedSamples.push_back(count);
        seen.references.push_back(m_pCurrentUtt);
        // Once the rows are used up, a segment gets zero grades and no weak phonemes. The position
        // starts at 0 in each new manager.
        const Row row = next < rows.size() ? rows[next++] : Row{{}, ""};
        m_grades = row.grades;
        // One count per letter, so "iit" counts i twice and t once.
        for (const char c : row.weak) CountWeakPhoneme(c);
        return true;
    }
    int RunPartC(const UttList& utts, const AlignList&, const short*, std::size_t count, int, int& score,
                 bool& flag) override {
        seen.analysedSamples.push_back(count);
        score = partCScore;
        // Part C gets the whole list of sentences at once. The flag is set for exactly two, so the
        // Part C test, which has two, can tell that the list arrived.
        flag = utts.size() == 2;
        return 0;
    }

private:
    std::size_t next = 0;
};

// Writes a 22,050 Hz 16-bit mono WAV file of the samples.
void WriteWave(const std::string& path, const std::vector<short>& samples) {
    CWave wave;
    wave.BuildFormat(1, 22050, 16);
    // The cast takes away const because the call wants a writable pointer. In mono one sample is
    // one frame, so the number of samples is the frame count.
    wave.SetBufferFrames(reinterpret_cast<BYTE*>(const_cast<short*>(samples.data())), DWORD(samples.size()), true);
    wave.Save(path.c_str());
}

// Replaces the two steps that would need real grading and real sentences: the choice of the
// manager and the list of references. It owns the sentences and alignments, so the bare pointers
// it hands out stay valid as long as it lives.
class Analysis : public CKeepRecAnalysis {
public:
    Analysis(IMovieWindow& window, int sentences)
        : CKeepRecAnalysis(window, nullptr, nullptr, nullptr, nullptr),
          count(std::size_t(sentences)),
          utts(std::make_unique<CUtterance[]>(count)),
          aligns(std::make_unique<CUtteranceAlignment[]>(count)) {}
    std::vector<CannedManager::Row> rows;
    // Shared by the managers this object makes, so it grows from one Analyse call to the next.
    CannedManager::Seen seen;
    CannedManager::Seen* last = &seen;
    // Must stay above utts and aligns: members are initialised in the order they are declared, and
    // both arrays take their size from count.
    std::size_t count;
    std::unique_ptr<CUtterance[]> utts;
    std::unique_ptr<CUtteranceAlignment[]> aligns;

protected:
    std::unique_ptr<VamloMgr> MakeManager() override {
        // A new manager with a copy of the rows for each request, so each request starts again at
        // the first row.
        return std::make_unique<CannedManager>(rows, seen);
    }
    void References(VamloMgr::UttList& u, VamloMgr::AlignList& a) override {
        for (std::size_t i = 0; i < count; ++i) {
            u.push_back(&utts[i]);
            a.push_back(&aligns[i]);
        }
    }
};

// The reply's document, parsed.
pugi::xml_node Report(const std::string& reply, pugi::xml_document& doc) {
    // The reply must begin with this element, which rfind limited to position 0 checks without
    // searching the rest.
    const std::string open = "<FlashGame APReturn=\"ANALYSIS_REPORT\">";
    EXPECT_EQ(reply.rfind(open, 0), 0u) << reply;
    EXPECT_TRUE(doc.load_string(reply.c_str())) << reply;
    // The node refers to the caller's document, so doc has to outlive the node returned.
    return doc.document_element();
}

class AnalysisTest : public ::testing::Test {
protected:
    // home is set before the recordings folder is worked out from it, and the folder is created so
    // that WriteWave has a place to save to.
    void SetUp() override {
        window.home = folder.path().c_str();
        recordings = CKeepRecorder::RecordingsFolder(window.home, window.user).str();
        ASSERT_TRUE(platform::CreateFolders(recordings.c_str()));
    }
    testsupport::TempFolder folder;
    RecordingWindow window;
    std::string recordings;
};

}  // namespace

TEST(Crackles, ClippedRunsByTable) {
    // n crackles take 7n + 1 clipped samples in a row: 8 give 1, 15 give 2, and 7 are one short. A
    // sample counts as clipped from 30,000 on, in either direction.
    const struct {
        const char* what;
        int run;
        short value;
        int crackles;
    } rows[] = {
        {"8 clipped samples in a row", 8, 30000, 1},
        {"15 in a row", 15, -30000, 2},
        {"7 in a row are not yet one", 7, 32767, 0},
        {"below the clip level", 50, 29999, 0},
    };
    for (const auto& row : rows) {
        std::vector<short> samples(100, 0);
        // The run starts at sample 10 of 100, so there is silence on both sides of it.
        for (int i = 0; i < row.run; ++i) samples[std::size_t(10 + i)] = row.value;
        EXPECT_EQ(VamloMgr::CountCrackle(samples.data(), samples.size()), row.crackles) << row.what;
    }
    // One entry above 400 is enough for level 2. An entry of 101 gives level 1, while 100 is still
    // too few.
    EXPECT_EQ(VamloMgr::GetCrackleLevel({0, 401}), 2);
    EXPECT_EQ(VamloMgr::GetCrackleLevel({101, 5}), 1);
    EXPECT_EQ(VamloMgr::GetCrackleLevel({400, 100}), 0) << "exactly 400 counts as neither";
}

TEST(Segments, TimesByTable) {
    const std::vector<short> recording(22050 * 2, 1);  // two seconds
    // Times become sample positions at 22,050 a second: 0.5 s is sample 11,025, and the second up
    // to 1.5 s has 22,050 samples. A start at 1.0 with an end at 9.0 leaves the 44,100 - 22,050
    // samples that remain. The last two rows matter because a huge number does not fit an integer,
    // and not-a-number fails every ordering comparison, so both have to be refused before the
    // conversion.
    const struct {
        const char* what;
        double start, end;
        bool ok;
        std::size_t first, count;
    } rows[] = {
        {"both 0: the whole recording", 0, 0, true, 0, 44100},
        {"one second in the middle", 0.5, 1.5, true, 11025, 22050},
        {"an end beyond the recording ends early", 1.0, 9.0, true, 22050, 22050},
        {"a start at the end", 2.0, 3.0, false, 0, 0},
        {"an end before the start", 1.5, 1.0, false, 0, 0},
        {"a negative start", -1.0, 1.0, false, 0, 0},
        {"a huge start", 1e300, 1e301, false, 0, 0},
        {"not a number", std::nan(""), 1.0, false, 0, 0},
    };
    for (const auto& row : rows) {
        std::size_t first = 0, count = 0;
        EXPECT_EQ(VamloMgr::GetAnalyzeSamples(recording, row.start, row.end, first, count), row.ok) << row.what;
        // After a refusal first and count have no meaning and are not compared.
        if (!row.ok) continue;
        EXPECT_EQ(first, row.first) << row.what;
        EXPECT_EQ(count, row.count) << row.what;
    }
}

TEST_F(AnalysisTest, PartAWritesTheGradesAveragesAndWorstPhonemes) {
    WriteWave(recordings + "rec1.wav", std::vector<short>(22050 * 3, 100));
    Analysis analysis(window, 3);
    // Two rows are enough for three Sounds: the third starts at 5 s in a recording of 3 s and is
    // not graded. The weak phonemes of both rows add up to i three times, p once and t once.
    analysis.rows = {{{80, 70, 60, 90, 50}, "iit"}, {{60, 50, 40, 70, 30}, "ip"}};
    const std::string reply = analysis.Analyse(
        "<Test><PartA Weight=\"0.5\"><Sounds FileName=\"rec1.wav\">"
        "<Sound StartSec=\"0\" EndSec=\"0\"/><Sound StartSec=\"1\" EndSec=\"2\"/><Sound StartSec=\"5\" EndSec=\"6\"/>"
        "</Sounds></PartA></Test>");
    pugi::xml_document doc;
    const pugi::xml_node report = Report(reply, doc);
    EXPECT_EQ(analysis.last->analysedSamples, (std::vector<std::size_t>{22050 * 3, 22050}))
        << "both times 0 grade the whole recording; a Sound after the end grades nothing";
    const pugi::xml_node part = report.select_node("//PartA").node();
    const pugi::xpath_node_set sounds = report.select_nodes("//PartA/Sounds/Sound");
    // Stops here on a wrong count, since the lines below use the set by position.
    ASSERT_EQ(sounds.size(), 3u);
    EXPECT_EQ(std::string(sounds[0].node().attribute("OverallGrade").value()), "80");
    EXPECT_EQ(std::string(sounds[2].node().attribute("Pronunciation").value()), "0") << "kept at 0, still written";
    EXPECT_EQ(std::string(sounds[2].node().attribute("Crackle").value()), "0");
    // (80 + 60 + 0) / 3 = 46; 0.5 × 46 = 23.0.
    EXPECT_EQ(std::string(part.attribute("AvgOverallGrade").value()), "46");
    // (70 + 50 + 0) / 3 = 40: the Sound that was not graded counts as 0 in the average.
    EXPECT_EQ(std::string(part.attribute("AvgPronunciation").value()), "40");
    EXPECT_EQ(std::string(part.attribute("AvgWeightScore").value()), "23.0");
    EXPECT_EQ(std::string(part.attribute("CrackleLevel").value()), "0");
    const char* order[] = {"Weight", "AvgPronunciation", "AvgPitch", "AvgTiming", "AvgIntensity",
                           "AvgOverallGrade", "AvgWeightScore", "CrackleLevel"};
    std::size_t i = 0;
    // Walks the attributes as they stand in the document, so their order is part of what is
    // checked. A new attribute of the part needs its name in the list above, at the same place.
    for (const pugi::xml_attribute a : part.attributes()) EXPECT_STREQ(a.name(), order[i++]);

    // Vowel i three times, then consonants t and p once each (p first in list order).
    const pugi::xml_node worst = report.first_child().last_child();
    ASSERT_STREQ(worst.name(), "WorstPronunce");
    std::vector<std::string> listed;
    for (const pugi::xml_node n : worst.children()) listed.push_back(std::string(n.name()) + ":" + n.text().get());
    EXPECT_EQ(listed, (std::vector<std::string>{"Vowel:i", "Consonant:p", "Consonant:t"}));
}

TEST_F(AnalysisTest, PartBMarksTheBestWeightedCandidateAndTheCrackles) {
    std::vector<short> clipped(22050, 0);
    // 3,501 clipped samples in one run, and (3,501 - 1) / 7 = 500.
    for (int i = 0; i < 7 * 500 + 1; ++i) clipped[std::size_t(i)] = 31000;  // 500 crackles
    WriteWave(recordings + "q1.wav", std::vector<short>(22050, 100));
    WriteWave(recordings + "q2.wav", clipped);
    Analysis analysis(window, 4);
    // The rows are used in the order of the Sounds across both questions: two for q1.wav, then one
    // for q2.wav.
    analysis.rows = {{{60, 60, 60, 60, 60}, ""}, {{90, 90, 90, 90, 90}, ""}, {{40, 30, 20, 10, 40}, ""}};
    const std::string reply = analysis.Analyse(
        "<Test><PartB Weight=\"2\">"
        "<Sounds FileName=\"q1.wav\"><Sound SentenceIndex=\"3\" Weight=\"100\"/><Sound SentenceIndex=\"1\" Weight=\"50\"/></Sounds>"
        "<Sounds FileName=\"q2.wav\"><Sound Weight=\"100\"/></Sounds>"
        "</PartB></Test>");
    pugi::xml_document doc;
    const pugi::xml_node report = Report(reply, doc);
    // The third Sound names no sentence and gets utts[2], so its position is counted from 0 across
    // both questions and not within its own.
    EXPECT_EQ(analysis.last->references,
              (std::vector<const CUtterance*>{&analysis.utts[3], &analysis.utts[1], &analysis.utts[2]}))
        << "SentenceIndex, else the Sound's own position";
    const pugi::xpath_node_set sounds = report.select_nodes("//PartB/Sounds/Sound");
    ASSERT_EQ(sounds.size(), 3u);
    // Weights 100 and 50 with grades 60 and 90 give 60 and 45: the first is the highest.
    EXPECT_EQ(std::string(sounds[0].node().attribute("WeightScore").value()), "60");
    EXPECT_EQ(std::string(sounds[1].node().attribute("WeightScore").value()), "45");
    EXPECT_EQ(std::string(sounds[0].node().attribute("IsHighest").value()), "Y");
    // The weighted score decides, not the grade: the second candidate has the higher grade, 90,
    // but with 45 it stays behind 60.
    EXPECT_EQ(std::string(sounds[1].node().attribute("IsHighest").value()), "N");
    const pugi::xpath_node_set questions = report.select_nodes("//PartB/Sounds");
    EXPECT_EQ(std::string(questions[0].node().attribute("Crackle").value()), "0");
    EXPECT_EQ(std::string(questions[1].node().attribute("Crackle").value()), "500") << "on the second question";
    const pugi::xml_node part = report.select_node("//PartB").node();
    // Questions: 60 and 40 → 50; weight scores 60 and 40 → 50; 2 × 50 = 100.0.
    EXPECT_EQ(std::string(part.attribute("AvgOverallGrade").value()), "50");
    EXPECT_EQ(std::string(part.attribute("AvgWeightScore").value()), "50");
    EXPECT_EQ(std::string(part.attribute("AvgTotalWeightScore").value()), "100.0");
    // The 500 crackles of the second question are above 400, which sets the level for the whole
    // part.
    EXPECT_EQ(std::string(part.attribute("CrackleLevel").value()), "2");
    // Closing the analysis look is the last thing Analyse asks of the window.
    EXPECT_NE(window.Calls().back().find("EndAnalysisLook"), std::string::npos);
}

TEST_F(AnalysisTest, PartCAndTheFaultsByTable) {
    WriteWave(recordings + "c.wav", std::vector<short>(22050 * 100, 5));
    Analysis analysis(window, 2);
    pugi::xml_document doc;
    const pugi::xml_node report =
        Report(analysis.Analyse("<T><PartC Weight=\"0.3\"><Sounds FileName=\"c.wav\"/></PartC></T>"), doc);
    // The recording is 100 s long, and 95 × 22,050 = 2,094,750 samples of it are graded.
    EXPECT_EQ(analysis.last->analysedSamples, std::vector<std::size_t>{95 * 22050}) << "at most 95 seconds";
    const pugi::xml_node part = report.select_node("//PartC").node();
    // 0.3 × 80, the canned Part C score, is 24.0.
    EXPECT_EQ(std::string(part.attribute("AvgTotalWeightScore").value()), "24.0");
    EXPECT_EQ(std::string(part.attribute("Flag").value()), "1");

    // Two answers are possible: one for a request that cannot be read or has no known part, one
    // for a request whose analysis fails. The object has two sentences, so a SentenceIndex of 2 is
    // just outside the range 0 to 1, and three Sounds are one too many. The same object serves the
    // whole table, so a failed request must not spoil the next.
    const struct {
        const char* what;
        const char* request;
        const char* fault;
    } rows[] = {
        {"no part", "<T><Other/></T>", "Unknow XML"},
        {"not XML", "<T><PartA>", "Unknow XML"},
        {"a FileName with a folder part", "<T><PartA Weight=\"1\"><Sounds FileName=\"../c.wav\"><Sound/></Sounds></PartA></T>",
         "Analyse failed"},
        {"a missing recording", "<T><PartC Weight=\"1\"><Sounds FileName=\"none.wav\"/></PartC></T>", "Analyse failed"},
        {"a SentenceIndex outside the pool",
         "<T><PartB Weight=\"1\"><Sounds FileName=\"c.wav\"><Sound SentenceIndex=\"2\"/></Sounds></PartB></T>",
         "Analyse failed"},
        {"a candidate's Weight far beyond 100 (found by fuzzing)",
         "<T><PartB Weight=\"1\"><Sounds FileName=\"c.wav\"><Sound Weight=\"2.97686e+59\"/></Sounds></PartB></T>",
         "Analyse failed"},
        {"a candidate's Weight that is not a number",
         "<T><PartB Weight=\"1\"><Sounds FileName=\"c.wav\"><Sound Weight=\"nan\"/></Sounds></PartB></T>",
         "Analyse failed"},
        {"more Sounds than sentences",
         "<T><PartA Weight=\"1\"><Sounds FileName=\"c.wav\"><Sound/><Sound/><Sound/></Sounds></PartA></T>",
         "Analyse failed"},
    };
    for (const auto& row : rows) {
        const std::string reply = analysis.Analyse(row.request);
        // A failed request still gets a reply, which names both the fault and the action it
        // belongs to.
        EXPECT_NE(reply.find(std::string("<ErrMsg>") + row.fault + "</ErrMsg>"), std::string::npos) << row.what << reply;
        EXPECT_NE(reply.find("<Action>ANALYSE_REC_AUDIO</Action>"), std::string::npos) << row.what;
    }
}

TEST(AnalysisProgress, PartAAtTheFourthOfFourSoundsIs75) {
    testsupport::TempFolder folder;
    RecordingWindow window;
    window.home = folder.path().c_str();
    const std::string recordings = CKeepRecorder::RecordingsFolder(window.home, window.user).str();
    ASSERT_TRUE(platform::CreateFolders(recordings.c_str()));
    WriteWave(recordings + "r.wav", std::vector<short>(22050, 1));

    // A manager that notes the progress while it grades each segment.
    class ProgressManager : public VamloMgr {
    public:
        ProgressManager() : VamloMgr(nullptr, nullptr, 3) {}
        std::vector<double> seen;

    protected:
        bool AnalyzeStudentOwv(const short*, std::size_t) override {
            // The progress is read from inside the grading, the point where a caller on another
            // thread could ask for it. It counts finished Sounds: 0 of 4 during the first, 3 of 4
            // = 0.75 during the fourth.
            seen.push_back(CKeepRecAnalysis::Progress(0));
            return true;
        }
    };
    ProgressManager manager;
    // One sentence and one alignment for each of the four Sounds. The lists below hold just
    // pointers, so these arrays have to stay alive during PartA.
    CUtterance utts[4];
    CUtteranceAlignment aligns[4];
    VamloMgr::UttList u;
    VamloMgr::AlignList a;
    for (int i = 0; i < 4; ++i) {
        u.push_back(&utts[i]);
        a.push_back(&aligns[i]);
    }
    XmlMgr xml;
    // The Sounds element needs no FileName, because PartA is called directly and gets the path as
    // an argument. The Sounds give no times and are graded all the same.
    ASSERT_TRUE(xml.LoadXml("<T><PartA Weight=\"1\"><Sounds><Sound/><Sound/><Sound/><Sound/></Sounds></PartA></T>"));
    double avg = 0;
    // 0 means success. The assertion comes first, since the list of progress values says nothing
    // if the part was broken off.
    ASSERT_EQ(manager.PartA(u, a, xml.GetDoc(), (recordings + "r.wav").c_str(), avg), 0);
    EXPECT_EQ(manager.seen, (std::vector<double>{0.0, 0.25, 0.5, 0.75}));
}

/*
 * Checks how CPhonemeDB loads, writes and searches a database of phoneme models in its plain and
 * scrambled file forms. Small databases are built as text by Model and Database, saved in a
 * temporary directory, loaded, and compared by accessors or by writing them out again. A path
 * containing ".hmm" selects the scrambled form, whose file begins with the key. Loading and
 * writing report through integer codes, 0 for success and negative values for the stage that
 * failed, and a failed load leaves no models behind.
 */
#include "engine/frontend/PhonemeDB.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/frontend/VamloEngine.h"
#include "tests/support/ModelsTempDir.h"

namespace {

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}


// A one-state model in the plain text, by default over the engine's 39 features; mean and
// variances differ by name so models can be told apart.
std::string Model(const std::string& name, double mean, int features = 39) {
    // The three leading values are written out by hand and the rest are padding, so features
    // should be at least 3; at exactly 3 the padding is empty. The mean comes first in mixture 1
    // and third in mixture 2.
    const int rest = features - 3;
    std::ostringstream s;
    s << "\"" << name << "\"\n<BEGINHMM>\n<NUMSTATES> 3\n<STATE> 2\n<NUMMIXES> 2\n"
      << "<MIXTURE> 1 -0.5\n<MEAN> " << features << "\n " << mean << " 1 2" << Repeat(" 0", rest)
      << "\n<VARIANCE> " << features << "\n 0.5 0.25 2" << Repeat(" 1", rest) << "\n<GCONST> 4.5\n"
      << "<MIXTURE> 2 -1.5\n<MEAN> " << features << "\n 0 0 " << mean << Repeat(" 0", rest)
      << "\n<VARIANCE> " << features << "\n" << Repeat(" 1", features) << "\n<GCONST> 1\n"
      << "<TRANSP> 3\n 0 1 0\n 0 0.7 0.3\n 0 0 0\n<ENDHMM>\n";
    return s.str();
}

// text with its first "from" replaced by "to".
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // from must occur in text: if find fails, replace throws std::out_of_range, so a test edit
    // that no longer matches stops the test instead of passing unnoticed.
    return text.replace(text.find(from), from.size(), to);
}

// Joins a header line and models, each introduced by "~h ". The count inside the header is not
// derived from the list, so callers must keep the two in step or mismatch them on purpose. With no
// models the text has no line end, which the reader has to accept.
std::string Database(const std::string& header, std::initializer_list<std::string> models) {
    std::string text = header;
    if (models.size()) text += "\n";
    for (const std::string& m : models) text += "~h " + m;
    return text;
}

// Models are compared by their plain text, so two models are equal here when they would be written
// identically.
std::string ModelText(const CHMMDef& model) {
    std::ostringstream out;
    model.WriteToFile(out);
    return out.str();
}

// The count is asserted first so that the loop never indexes past the end of b. Phoneme sets are
// compared by pointer, which means both databases must refer to the same set object. The encode
// key is left out because a plain load and a scrambled load may differ in it.
void ExpectSameDatabase(const CPhonemeDB& a, const CPhonemeDB& b) {
    ASSERT_EQ(a.GetNumHMMs(), b.GetNumHMMs());
    for (unsigned i = 0; i < a.GetNumHMMs(); ++i) EXPECT_EQ(ModelText(a.GetHMM(i)), ModelText(b.GetHMM(i)));
    EXPECT_TRUE(a.GetWaveFrameDef() == b.GetWaveFrameDef());
    EXPECT_EQ(a.GetPhonemeSet(), b.GetPhonemeSet());
    EXPECT_EQ(a.GetVersion(), b.GetVersion());
    EXPECT_EQ(a.UseNormalizedLogEnergy(), b.UseNormalizedLogEnergy());
    EXPECT_EQ(a.UseNormalizedCepstralMean(), b.UseNormalizedCepstralMean());
    EXPECT_EQ(a.ZeroSampleMean(), b.ZeroSampleMean());
    EXPECT_EQ(a.ApplySignalEnhancement(), b.ApplySignalEnhancement());
}

// In order: version 7, 3 models, the phoneme set, 16000 samples per second, 16 bits, 400 samples
// per frame, 160 between frames, and the options word. Files using it must supply three models.
const char kHeader[] = "7 3 TW_QCP 16000 16 400 160 -ne-zs-";

class PhonemeDBTest : public ::testing::Test {
protected:
    // The order of the models matters to the tests: silence is model 0, "a" is model 1 and the
    // short pause is model 2. The distinct means 1, 2 and 3 tell them apart.
    std::string WriteTiny(const std::string& name) {
        return dir.Write(name, Database(kHeader, {Model("sil", 1), Model("a", 2), Model("sp", 3)}));
    }
    ModelsTempDir dir;
};

TEST_F(PhonemeDBTest, Defaults) {
    CPhonemeDB db;
    EXPECT_EQ(db.GetNumHMMs(), 0u);
    // At 22050 samples per second, 551 samples are about 25 ms and 220 are about 10 ms, both
    // rounded down.
    EXPECT_EQ(db.GetWaveFrameDef().GetNumSamplesPerSecond(), 22050u);
    EXPECT_EQ(db.GetWaveFrameDef().GetNumBitsPerSample(), 16u);
    EXPECT_EQ(db.GetWaveFrameDef().GetNumSamplesPerFrame(), 551u);
    EXPECT_EQ(db.GetWaveFrameDef().GetNumSamplesBetweenFrames(), 220u);
    EXPECT_EQ(db.GetEncodeKey(), CPhonemeDB::kDefaultEncodeKey);
    EXPECT_EQ(db.GetVersion(), 0);
    EXPECT_EQ(db.GetPhonemeSet(), nullptr);
    EXPECT_EQ(db.GetSilenceHMM(), nullptr);
    EXPECT_FALSE(db.UseNormalizedLogEnergy() || db.UseNormalizedCepstralMean() || db.ZeroSampleMean() ||
                 db.ApplySignalEnhancement());
}

TEST_F(PhonemeDBTest, LoadsPlainDatabase) {
    CPhonemeDB db;
    ASSERT_EQ(db.LoadFromFile(WriteTiny("tiny.txt").c_str()), 0);
    EXPECT_EQ(db.GetVersion(), 7);
    ASSERT_EQ(db.GetNumHMMs(), 3u);
    ASSERT_NE(db.GetPhonemeSet(), nullptr);
    // The header says TW_QCP, yet the type reported is PS_QCP, so the name in the file and the
    // type are not one and the same.
    EXPECT_EQ(db.GetPhonemeSet()->GetPhonemeSetType(), CPhonemeSet::PS_QCP);
    EXPECT_EQ(db.GetWaveFrameDef().GetNumSamplesPerSecond(), 16000u);
    EXPECT_EQ(db.GetWaveFrameDef().GetNumSamplesBetweenFrames(), 160u);
    EXPECT_TRUE(db.UseNormalizedLogEnergy());
    EXPECT_TRUE(db.ZeroSampleMean());
    EXPECT_FALSE(db.UseNormalizedCepstralMean());
    EXPECT_FALSE(db.ApplySignalEnhancement());
    // Silence and short pause point into the database's own model list, so they stay valid only as
    // long as those models do.
    EXPECT_EQ(db.GetSilenceHMM(), &db.GetHMM(0));
    EXPECT_EQ(db.GetShortPauseHMM(), &db.GetHMM(2));
    EXPECT_EQ(db.GetHMM(1).GetName(), "a");
    // Emitting states are numbered from 0, so index 0 is the "<STATE> 2" of the text; its first
    // mean is the 2 passed to Model.
    EXPECT_EQ(db.GetHMM(1).GetEmittingState(0).GetMixture(0).GetMean(0), 2.0);
}

TEST_F(PhonemeDBTest, RoundTripBothForms) {
    CPhonemeDB db;
    ASSERT_EQ(db.LoadFromFile(WriteTiny("tiny.txt").c_str()), 0);

    // Plain form: the exact header line, then "~h " and each model's plain text.
    ASSERT_EQ(db.WriteToFile(dir.Path("out.txt").c_str()), 0);
    std::string plain = ModelsTempDir::Read(dir.Path("out.txt"));
    // The expected text is rebuilt from the loaded models, so this also shows that writing keeps
    // the header fields and the order of the models.
    std::string want = std::string(kHeader) + "\n";
    for (unsigned i = 0; i < 3; ++i) want += "~h " + ModelText(db.GetHMM(i));
    EXPECT_EQ(plain, want);
    CPhonemeDB back;
    ASSERT_EQ(back.LoadFromFile(dir.Path("out.txt").c_str()), 0);
    ExpectSameDatabase(db, back);

    // Scrambled form: the key leads the plain header; the models follow scrambled, without line ends.
    ASSERT_EQ(db.WriteToFile(dir.Path("out.hmm").c_str()), 0);
    std::string scrambled = ModelsTempDir::Read(dir.Path("out.hmm"));
    // Decode turns the plain "~h" into its scrambled spelling here, so the expected start can be
    // built without a separate scrambling routine. The space between words stays a plain space.
    std::string head = std::to_string(CPhonemeDB::kDefaultEncodeKey) + " " + kHeader + "\n" +
                       CVamloEngine::Decode(CString("~h"), CPhonemeDB::kDefaultEncodeKey).str() + " ";
    EXPECT_EQ(scrambled.substr(0, head.size()), head);
    EXPECT_EQ(scrambled.find('\n', head.size()), std::string::npos);
    CPhonemeDB back2;
    ASSERT_EQ(back2.LoadFromFile(dir.Path("out.hmm").c_str()), 0);
    ExpectSameDatabase(db, back2);
    // The special pointers must be set up again inside back2 and refer to its own models, not to
    // those of db.
    EXPECT_EQ(back2.GetSilenceHMM(), &back2.GetHMM(0));
    EXPECT_EQ(back2.GetShortPauseHMM(), &back2.GetHMM(2));
}

TEST_F(PhonemeDBTest, ReaderTakesTheKeyFromTheFile) {
    CPhonemeDB db;
    ASSERT_EQ(db.LoadFromFile(WriteTiny("tiny.txt").c_str()), 0);
    // 0x1C5 is 453 in decimal, which is how the key appears at the start of the file. The whole
    // number is stored and read back although only 0xC5 takes part in the scrambling.
    db.SetEncodeKey(0x1C5);  // only the low byte scrambles
    ASSERT_EQ(db.WriteToFile(dir.Path("k.hmm").c_str()), 0);
    EXPECT_EQ(ModelsTempDir::Read(dir.Path("k.hmm")).substr(0, 4), "453 ");
    CPhonemeDB back;
    // A different key is set beforehand so that a reader relying on its own key, not the one in
    // the file, would fail to load the models.
    back.SetEncodeKey(3);
    ASSERT_EQ(back.LoadFromFile(dir.Path("k.hmm").c_str()), 0);
    EXPECT_EQ(back.GetEncodeKey(), 0x1C5);
    ExpectSameDatabase(db, back);
    // A plain load restores the default key.
    ASSERT_EQ(back.LoadFromFile(dir.Path("tiny.txt").c_str()), 0);
    EXPECT_EQ(back.GetEncodeKey(), CPhonemeDB::kDefaultEncodeKey);
}

TEST_F(PhonemeDBTest, WriterRefusesKeyThatBreaksTheFile) {
    CPhonemeDB db;
    ASSERT_EQ(db.LoadFromFile(WriteTiny("tiny.txt").c_str()), 0);
    ASSERT_EQ(db.WriteToFile(dir.Path("keep.hmm").c_str()), 0);
    const std::string before = ModelsTempDir::Read(dir.Path("keep.hmm"));
    // '<' ^ ' ' is 0x3C ^ 0x20 = 0x1C. Scrambling with that key would turn every '<' into a space,
    // the character that separates words, and the tags could no longer be found.
    db.SetEncodeKey('<' ^ ' ');
    EXPECT_EQ(db.WriteToFile(dir.Path("keep.hmm").c_str()), -2);
    // The refusal must come before the existing file is touched, so the old contents have to
    // survive unchanged.
    EXPECT_EQ(ModelsTempDir::Read(dir.Path("keep.hmm")), before);
    // The plain form has no key to refuse.
    EXPECT_EQ(db.WriteToFile(dir.Path("plain.txt").c_str()), 0);
}

// A disk that fills while the database is written (here: a file size limit below its size) fails
// the write and leaves the database there whole, in both forms, and no temporary file beside it.
TEST_F(PhonemeDBTest, WriteThatRunsOutOfRoomKeepsTheOldFile) {
    CPhonemeDB db;
    ASSERT_EQ(db.LoadFromFile(WriteTiny("tiny.txt").c_str()), 0);
    for (const char* name : {"keep.txt", "keep.hmm"}) {
        ASSERT_EQ(db.WriteToFile(dir.Path(name).c_str()), 0);
        const std::string before = ModelsTempDir::Read(dir.Path(name));
        struct rlimit limit {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
        struct rlimit small = limit;
        // Only the soft limit is lowered, which lets an unprivileged process raise it again
        // afterwards.
        small.rlim_cur = 64;  // bytes; a write past them fails (EFBIG) with SIGXFSZ ignored
        // By default SIGXFSZ ends the process, so it is ignored for the duration of the write and
        // the failure arrives as an ordinary error.
        const sighandler_t handler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        // The result is kept and checked only after the limit and the signal handler are back,
        // because both apply to the whole process and would also affect other file output, such as
        // a test log.
        const int result = db.WriteToFile(dir.Path(name).c_str());
        setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, handler);
        EXPECT_EQ(result, -2) << name;
        EXPECT_EQ(ModelsTempDir::Read(dir.Path(name)), before) << name;
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path("")))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before comparison. A
    // leftover temporary file would appear as an extra entry.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"keep.hmm", "keep.txt", "tiny.txt"}));
}

TEST_F(PhonemeDBTest, FormFollowsPath) {
    CPhonemeDB db;
    // ".hmm" is a case-sensitive substring test anywhere in the path.
    EXPECT_EQ(db.LoadFromFile(WriteTiny("MODELS.HMM").c_str()), 0);
    EXPECT_EQ(db.GetNumHMMs(), 3u);
    // WriteTiny also leaves x.txt in the directory, and the plain load further down depends on it.
    dir.Write("a.hmm.bak", ModelsTempDir::Read(WriteTiny("x.txt")));
    // Read as a scrambled file, the header "7 3 TW_QCP" shifts by one field: 7 becomes the key, 3
    // the version, and TW_QCP stands where the model count should be, hence -1.
    EXPECT_EQ(db.LoadFromFile(dir.Path("a.hmm.bak").c_str()), -1);  // "7" is read as the key
    ASSERT_EQ(db.LoadFromFile(dir.Path("x.txt").c_str()), 0);
    ASSERT_EQ(db.WriteToFile(dir.Path("b.hmm.bak").c_str()), 0);
    CPhonemeDB back;
    EXPECT_EQ(back.LoadFromFile(dir.Path("b.hmm.bak").c_str()), 0);
    ExpectSameDatabase(db, back);
}

// Options are two-letter codes found in any case and with or without dashes. The scan is not a
// substring search: in "-nnm-" the first n takes the second one with it, so the remaining m is not
// seen as part of nm. An n at the very end matches nothing.
TEST_F(PhonemeDBTest, OptionsWords) {
    struct Case {
        const char* word;
        bool ne, nm, zs, se;
    } cases[] = {
        {"-", false, false, false, false},    {"-NE-se-", true, false, false, true},
        {"-nx-", false, false, false, false}, {"-ne-zs-", true, false, true, false},
        {"nmSEzS", false, true, true, true},  {"-nnm-", false, false, false, false},
        {"-n", false, false, false, false},   {"xxzsxxnexxnm", true, true, true, false},
    };
    for (const Case& c : cases) {
        CPhonemeDB db;
        // With zero models in the header the options word is the last thing to read, so each case
        // can succeed without any model text.
        std::string path = dir.Write("o.txt", std::string("0 0 EN_QEP3 22050 16 551 220 ") + c.word + "\n");
        ASSERT_EQ(db.LoadFromFile(path.c_str()), 0) << c.word;
        EXPECT_EQ(db.UseNormalizedLogEnergy(), c.ne) << c.word;
        EXPECT_EQ(db.UseNormalizedCepstralMean(), c.nm) << c.word;
        EXPECT_EQ(db.ZeroSampleMean(), c.zs) << c.word;
        EXPECT_EQ(db.ApplySignalEnhancement(), c.se) << c.word;
    }
}

// The code names the stage that failed: -1 for the opening, version or count, -3 for the phoneme
// set or a model, -4 for the frame definition and -5 for the options word. The limit on that word
// is pinned from both sides, with 78 characters accepted and 79 refused.
TEST_F(PhonemeDBTest, ReaderCodes) {
    const std::string m1 = Model("a", 1);
    std::string badModel = Model("b", 2);
    // The model still describes state 2, but with only two states that is the last one, which
    // cannot hold mixtures, so loading it must fail.
    badModel.replace(badModel.find("<NUMSTATES> 3"), 13, "<NUMSTATES> 2");
    struct Case {
        const char* what;
        std::string text;
        int code;
        unsigned models;
    } cases[] = {
        {"empty file", "", -1, 0},
        {"header ends early", "0 2", -1, 0},
        {"version not a number", "v 0 EN_QEP3 22050 16 551 220 -", -1, 0},
        {"too many models", "0 4000000000 EN_QEP3 22050 16 551 220 -", -1, 0},
        {"no such set", "0 0 QEP 22050 16 551 220 -", -3, 0},
        {"lower-case set name", "0 0 en_qep3 22050 16 551 220 -", -3, 0},
        {"frame definition missing", "0 0 EN_QEP3 22050 16", -4, 0},
        {"options missing", "0 0 EN_QEP3 22050 16 551 220 ", -5, 0},
        {"options word of 79", "0 0 EN_QEP3 22050 16 551 220 -" + std::string(78, 'x'), -5, 0},
        {"options word of 78", "0 0 EN_QEP3 22050 16 551 220 -" + std::string(77, 'x'), 0, 0},
        {"zero models, no line end", "0 0 EN_QEP3 22050 16 551 220 -", 0, 0},
        {"models missing", "0 2 EN_QEP3 22050 16 551 220 -\n", -3, 0},
        {"second model fails", Database("0 3 EN_QEP3 22050 16 551 220 -", {m1, badModel, m1}), -3, 0},
        // Models the engine could not score against its frames, or whose transitions do not
        // match their states, are refused as failed models.
        {"40 features", Database("0 1 EN_QEP3 22050 16 551 220 -", {Model("a", 1, 40)}), -3, 0},
        {"3 features", Database("0 1 EN_QEP3 22050 16 551 220 -", {Model("a", 1, 3)}), -3, 0},
        {"transitions smaller than the model",
         Database("0 1 EN_QEP3 22050 16 551 220 -", {Replaced(m1, "<TRANSP> 3\n 0 1 0\n 0 0.7 0.3\n 0 0 0",
                                                              "<TRANSP> 2\n 0 1\n 0 0")}),
         -3, 0},
        {"transitions larger than the model",
         Database("0 1 EN_QEP3 22050 16 551 220 -",
                  {Replaced(m1, "<TRANSP> 3\n 0 1 0\n 0 0.7 0.3\n 0 0 0",
                            "<TRANSP> 4\n 0 1 0 0\n 0 0.7 0.3 0\n 0 0 0 0\n 0 0 0 0")}),
         -3, 0},
        {"no transitions", Database("0 1 EN_QEP3 22050 16 551 220 -",
                                    {Replaced(m1, "<TRANSP> 3\n 0 1 0\n 0 0.7 0.3\n 0 0 0\n", "")}),
         -3, 0},
        {"state 3 never given",
         Database("0 1 EN_QEP3 22050 16 551 220 -",
                  {Replaced(Replaced(m1, "<NUMSTATES> 3", "<NUMSTATES> 4"), "<TRANSP> 3\n 0 1 0\n 0 0.7 0.3\n 0 0 0",
                            "<TRANSP> 4\n 0 1 0 0\n 0 0.7 0.3 0\n 0 0 0.7 0.3\n 0 0 0 0")}),
         -3, 0},
    };
    for (const Case& c : cases) {
        // A fresh database for each case keeps one result from influencing the next; the file
        // itself is simply overwritten. When the second of three models fails, the expected count
        // is 0, so the good first model is dropped too.
        CPhonemeDB db;
        std::string path = dir.Write("c.txt", c.text);
        EXPECT_EQ(db.LoadFromFile(path.c_str()), c.code) << c.what;
        EXPECT_EQ(db.GetNumHMMs(), c.models) << c.what;
    }
    CPhonemeDB db;
    EXPECT_EQ(db.LoadFromFile(dir.Path("missing.txt").c_str()), -1);
    // A database whose one model is refused, after a good load: nothing of either is left to
    // score against.
    ASSERT_EQ(db.LoadFromFile(WriteTiny("tiny.txt").c_str()), 0);
    // The bad model sits in the middle, so "sil" has already been read when the load fails. The
    // labels tried below come from both the old and the new database, and neither may still be
    // found.
    std::string path = dir.Write("c.txt", Database(kHeader, {Model("sil", 1), badModel, Model("sp", 3)}));
    ASSERT_EQ(db.LoadFromFile(path.c_str()), -3);
    EXPECT_EQ(db.GetNumHMMs(), 0u);
    for (const char* label : {"sil", "a", "b", "sp"}) EXPECT_EQ(db.LookupPhonemeLabel(label), nullptr) << label;
    EXPECT_EQ(db.GetSilenceHMM(), nullptr);
    EXPECT_EQ(db.GetShortPauseHMM(), nullptr);
    EXPECT_EQ(db.GetPhonemeSet(), nullptr);
}

TEST_F(PhonemeDBTest, WriteWithoutPhonemeSetReadsBackAsUnknownSet) {
    CPhonemeDB db;
    ASSERT_EQ(db.WriteToFile(dir.Path("none.txt").c_str()), 0);
    // Without a phoneme set the writer puts QEP in that field, a name the reader does not accept,
    // so the write succeeds but loading the result gives -3. With no options set the word is a
    // lone dash, and with no models there is no line end.
    EXPECT_EQ(ModelsTempDir::Read(dir.Path("none.txt")), "0 0 QEP 22050 16 551 220 -");
    EXPECT_EQ(db.LoadFromFile(dir.Path("none.txt").c_str()), -3);
    // A file that cannot be created gives -1, as opposed to the -2 returned when the writing
    // itself is refused or fails.
    EXPECT_EQ(db.WriteToFile(dir.Path("no/such/dir.txt").c_str()), -1);
}

TEST_F(PhonemeDBTest, EmptyDatabaseRoundTrips) {
    CPhonemeDB db;
    // A set must be chosen first, since a database without one is written with a name that cannot
    // be loaded again.
    db.SetPhonemeSet(CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QJP));
    ASSERT_EQ(db.WriteToFile(dir.Path("e.hmm").c_str()), 0);
    CPhonemeDB back;
    ASSERT_EQ(back.LoadFromFile(dir.Path("e.hmm").c_str()), 0);
    EXPECT_EQ(back.GetNumHMMs(), 0u);
    EXPECT_EQ(back.GetSilenceHMM(), nullptr);
    EXPECT_EQ(back.GetShortPauseHMM(), nullptr);
    EXPECT_EQ(back.GetPhonemeSet(), db.GetPhonemeSet());
}

// For a QCP set the right neighbour counts: "a" before "n" finds "a+n", while "a" before "m" falls
// back to plain "a" because there is no such model. The overload with a position takes the phoneme
// and its neighbour from the string, and a position at the end of it returns null.
TEST_F(PhonemeDBTest, Lookups) {
    CPhonemeDB qcp;
    std::string text = Database("0 4 CN_QCP 22050 16 551 220 -",
                                {Model("a", 1), Model("a+n", 2), Model("n", 3), Model("A", 4)});
    ASSERT_EQ(qcp.LoadFromFile(dir.Write("q.txt", text).c_str()), 0);
    EXPECT_EQ(qcp.LookupPhoneme("a", "", "n"), &qcp.GetHMM(1));
    EXPECT_EQ(qcp.LookupPhoneme("a", "n", "m"), &qcp.GetHMM(0));  // falls back
    EXPECT_EQ(qcp.LookupPhoneme("a", "", ""), &qcp.GetHMM(0));
    EXPECT_EQ(qcp.LookupPhoneme("A", "", ""), &qcp.GetHMM(3));  // case-sensitive
    EXPECT_EQ(qcp.LookupPhoneme("b", "", ""), nullptr);
    // At position 1 the "a" is last, so it has no right neighbour and the plain model is used; the
    // preceding "n" makes no difference.
    EXPECT_EQ(qcp.LookupPhoneme("na", 1), &qcp.GetHMM(0));
    EXPECT_EQ(qcp.LookupPhoneme("an", 0), &qcp.GetHMM(1));
    EXPECT_EQ(qcp.LookupPhoneme("an", 1), &qcp.GetHMM(2));
    EXPECT_EQ(qcp.LookupPhoneme("an", 2), nullptr);
    EXPECT_EQ(qcp.LookupPhonemeLabel("a+n"), &qcp.GetHMM(1));

    CPhonemeDB qep;
    // Both names have six characters, so only the set changes and the four models stay the same.
    // Under this set the neighbour is ignored and "a" finds the plain model even before "n".
    text.replace(text.find("CN_QCP"), 6, "EN_QEP");
    ASSERT_EQ(qep.LoadFromFile(dir.Write("e.txt", text).c_str()), 0);
    EXPECT_EQ(qep.LookupPhoneme("a", "", "n"), &qep.GetHMM(0));
    // With no phoneme set lookups still work, but the right neighbour is ignored, so "an" at
    // position 0 gives plain "a".
    qep.SetPhonemeSet(nullptr);
    EXPECT_EQ(qep.LookupPhoneme("an", 0), &qep.GetHMM(0));
}

TEST_F(PhonemeDBTest, SecondLoadReleasesTheFirst) {
    CPhonemeDB db;
    ASSERT_EQ(db.LoadFromFile(WriteTiny("tiny.txt").c_str()), 0);
    // The second file has no models and a bare dash for options, so whatever remained of the first
    // load, whether models, labels, silence pointer or flags, would be visible in the checks
    // below.
    ASSERT_EQ(db.LoadFromFile(dir.Write("z.txt", "0 0 EN_QEP3 22050 16 551 220 - ").c_str()), 0);
    EXPECT_EQ(db.GetNumHMMs(), 0u);
    EXPECT_EQ(db.GetSilenceHMM(), nullptr);
    EXPECT_EQ(db.LookupPhonemeLabel("a"), nullptr);
    EXPECT_FALSE(db.UseNormalizedLogEnergy());
}

}  // namespace

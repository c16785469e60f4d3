/*
 * Runs the evaluation of a list of recordings against a small database and synthetic tones, all
 * written to a temporary folder. A list line holds a recording, a tab, its transcript and, if
 * known, another tab and the phone times. The helpers return the paths of what they wrote, and the
 * tests join these into list text for EvalCommand, or for EvaluateList with models loaded
 * beforehand. As every model has the same Gaussian, the tests check counts, messages and exit
 * values rather than how good an alignment is.
 */
#include "tools/train/Evaluate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "../../support/ModelsTempDir.h"
#include "tools/train/Features.h"

namespace {

using namespace train;

// A database of phonemes a and b, "sil" and "sp" whose broad Gaussians accept any coded frame, so
// that whether a line aligns depends only on its length and its phonemes.
std::string BroadDatabase(const ModelsTempDir& dir) {
    Gaussian g;
    g.mean.assign(kDim, 0.0);
    g.var.assign(kDim, 100.0);
    ModelSet set;
    // Three states per phoneme, each needing at least one frame, set the shortest recording a
    // transcript fits: "ab" needs 6 frames.
    set.Add(ModelSet::MakeLeftToRight("a", 3, g, 0.6));
    set.Add(ModelSet::MakeLeftToRight("b", 3, g, 0.6));
    set.Add(ModelSet::MakeLeftToRight("sil", 3, g, 0.6));
    set.Add(ModelSet::MakeShortPause(g, 0.5));
    set.Prepare();
    DatabaseHeader header;
    header.phonemeSet = "EN_QEP4";
    header.frameDef = StandardFrameDef();
    header.options.normalizeLogEnergy = header.options.normalizeCepstralMean = true;
    const std::string path = dir.Path("broad.hmm");
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(set.Save(path, header), 0);
    return path;
}

std::string ToneWav(const ModelsTempDir& dir, const std::string& name, double seconds) {
    // 1.0 second gives 22050 samples and 0.06 about 1323. The two tones, near 175 and 1088 Hz, add
    // up to at most 3500, well within a short.
    std::vector<short> samples(static_cast<size_t>(seconds * 22050));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(3000 * std::sin(i * 0.05) + 500 * std::sin(i * 0.31));
    return dir.Write(name, WavBytes(22050, 1, 16, samples));
}

// Each line that cannot be judged is named by its list line and what went wrong; the judged ones
// still count; the run exits 1.
TEST(Evaluate, EveryFailureIsReportedWithItsPlace) {
    ModelsTempDir dir;
    const std::string db = BroadDatabase(dir);
    const std::string ok = ToneWav(dir, "ok.wav", 1.0), tiny = ToneWav(dir, "tiny.wav", 0.06);
    const std::string list = dir.Write("list.tsv", ok + "\tab\n" +                          // 1: judged
                                                      dir.Path("gone.wav") + "\tab\n" +       // 2
                                                      ok + "\taz\n" +                          // 3
                                                      ok + "\tab\t0.1:0.2\n" +                 // 4
                                                      ok + "\tab\t0.1-0.2 0.2:0.3\n" +         // 5
                                                      "just one field\n" +                     // 6
                                                      "\n" +                                   // blank: skipped
                                                      tiny + "\taaaa bbbb\n" +                 // 8
                                                      ok + "\ta b\t0.1:0.3 0.3:0.5\n");        // 9: judged
    struct Expected {
        const char* where;
        const char* what;
    };
    const std::vector<Expected> expected = {
        {":2: ", "cannot open"},
        {":3: ", "no model for phoneme 'z'"},
        {":4: ", "1 phone times for 2 phonemes"},
        {":5: ", "phone times are not"},
        {":6: ", "no recording and transcript"},
        {":8: ", "no alignment"},
    };
    std::ostringstream out, errors;
    EXPECT_EQ(EvalCommand(db, list, EvalOptions(), out, errors), 1);
    const std::string log = errors.str();
    for (const Expected& e : expected) {
        // The search starts at the list's path and line number and ends at the line break, so the
        // right message under the wrong place does not pass.
        const size_t at = log.find(list + e.where);
        ASSERT_NE(at, std::string::npos) << e.where << " missing from:\n" << log;
        EXPECT_NE(log.substr(at, log.find('\n', at) - at).find(e.what), std::string::npos) << log;
    }
    // Nine lines less the blank one make 8 utterances; 2 are judged and the other 6 are those in
    // the table.
    EXPECT_NE(out.str().find("utterances 8, aligned 2, failures 6"), std::string::npos) << out.str();

    // The judged lines alone pass.
    const std::string good = dir.Write("good.tsv", ok + "\tab\n" + ok + "\ta b\t0.1:0.3 0.3:0.5\n");
    std::ostringstream out2, errors2, offsets;
    EvalOptions withOffsets;
    // The options hold only a pointer, so the stream must live until EvalCommand returns.
    withOffsets.offsets = &offsets;
    EXPECT_EQ(EvalCommand(db, good, withOffsets, out2, errors2), 0) << errors2.str();
    EXPECT_EQ(errors2.str(), "");
    // Only the line with phone times has offsets: two phonemes, two numbers each.
    const std::string line = offsets.str();
    // rfind from position 0 can match only at the start, so this asks whether the line begins with
    // the recording's path.
    ASSERT_EQ(line.rfind(ok + "\t", 0), 0u) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    // The path is part of the line, so this count holds only while the temporary folder's path has
    // no colon.
    EXPECT_EQ(std::count(line.begin(), line.end(), ':'), 2);
    EXPECT_EQ(line.find("nan"), std::string::npos);
}

TEST(Evaluate, MissingListOrDatabaseFails) {
    ModelsTempDir dir;
    const std::string db = BroadDatabase(dir);
    std::ostringstream out, errors;
    EXPECT_EQ(EvalCommand(db, dir.Path("nothing.tsv"), EvalOptions(), out, errors), 1);
    EXPECT_NE(errors.str().find(dir.Path("nothing.tsv") + ": cannot read the list"), std::string::npos);
    std::ostringstream out2, errors2;
    // A list that would pass, so that the missing database is the only cause of failure.
    const std::string list = dir.Write("list.tsv", ToneWav(dir, "ok.wav", 1.0) + "\tab\n");
    EXPECT_EQ(EvalCommand(dir.Path("none.hmm"), list, EvalOptions(), out2, errors2), 1);
    EXPECT_NE(errors2.str().find("none.hmm: cannot load"), std::string::npos);
}

// With contrast, the right sentence is weighed against another one of the list and against
// near-silence; each utterance gives one pair of each.
TEST(Evaluate, ContrastCountsOnePairOfEachKindPerUtterance) {
    ModelsTempDir dir;
    const std::string db = BroadDatabase(dir);
    const std::string ok = ToneWav(dir, "ok.wav", 1.0);
    // The two transcripts differ, so each utterance has another sentence of the list to be weighed
    // against.
    const std::string list = dir.Write("list.tsv", ok + "\tab\n" + ok + "\tba ab\n");
    ModelSet models;
    DatabaseHeader header;
    ASSERT_EQ(ModelSet::Load(db, models, &header), 0);
    std::ostringstream errors;
    EvalOptions options;
    options.contrast = true;
    const EvalStats st = EvaluateList(list, models, header, options, errors);
    EXPECT_EQ(st.failures, 0) << errors.str();
    // Two utterances with one pair of each kind give 2 and 2. Which side wins is not checked,
    // since the shared Gaussian cannot tell sentences apart.
    EXPECT_EQ(st.wrongPairs, 2);
    EXPECT_EQ(st.silencePairs, 2);
    EXPECT_NE(st.Report().find("above near-silence"), std::string::npos);
}

}  // namespace

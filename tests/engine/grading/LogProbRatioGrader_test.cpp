// The per-phoneme ratio penalty from hand-made Viterbi summaries, and the vocabulary run penalty
// from hand-made log-probability tables and from real alignments of espeak-ng speech.
#include "engine/grading/LogProbRatioGrader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/analysis/Utterance.h"
#include "engine/frontend/PhonemeDB.h"
#include "engine/grading/GradingTables.h"
#include "platform/MessageBox.h"
#include "tests/engine/analysis/AnalysisFixture.h"

namespace {

using namespace analysisfixture;

// One frame per character: '.' probable (the aligned state is 0.6 times as likely as the best),
// 'x' improbable (e^-10 times), 'b' the best state itself (rank 0, whatever its log probability),
// '-' no aligned model.
CUttViterbiSummary MakeSummary(const std::string& frames) {
    // The records below keep this model's address, and the summary is returned by value, so the
    // model has to live as long as the program. A plain local would leave alignedModel pointing at
    // a dead object in the finished summary.
    static const CHMMDef model;
    CUttViterbiSummary summary;
    summary.Init(1, frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        auto& record = summary.GetFrameViterbi(static_cast<DWORD>(i));
        // A '-' frame keeps what Init gave the record, so no model, rank or log probability is
        // written for it.
        if (frames[i] == '-') continue;
        record.alignedModel = &model;
        record.bestLogProb = -50.0;
        // Against the best value of -50, 'x' lies 10 lower, a ratio of e^-10 or about 0.000045,
        // and '.' lies 0.5 lower, a ratio of about 0.61. With the 'A' threshold t0 of 0.034 the
        // first is improbable and the second is not. 'b' lies 40 lower and would be improbable by
        // its ratio, so a grader that ignored rank 0 would fail on it.
        record.alignedLogProb = frames[i] == 'x' ? -60.0 : frames[i] == 'b' ? -90.0 : -50.5;
        record.rank = frames[i] == 'b' ? 0 : 3;
    }
    return summary;
}

// One learner phoneme with the penalty and the improbable fraction expected for it. The teacher
// stays the same for each case.
struct RatioCase {
    const char* what;
    char phoneme;
    std::string frames;
    int penalty;
    double fraction;
};

// An improbable edge frame leaves the count altogether, while a probable edge stays in the
// denominator: ".xx..xx..." gives 4/10, and "xxx" gives 1/1. Between two thresholds the penalty
// follows a straight line and is rounded: 7/11 is 0.636, so 10 + 10 x 0.236/0.3 = 17.9 becomes 18.
// The three-frame cases are then multiplied by t0: 32 x 0.034 = 1.09 becomes 1.
TEST(LogProbRatioGrader, EnglishPenaltyFromTheImprobableFraction) {
    // 'A': t0 0.034; fractions 0.3, 0.4, 0.7, 0.8 carry penalties 0, 10, 20, 32.
    const RatioCase cases[] = {
        {"4 of 8 middle frames improbable, edges probable", 'A', ".xx..xx...", 10, 0.4},
        {"every frame improbable: edges drop out", 'A', "xxxxxxxxxx", 32, 1.0},
        {"3 frames at 32, scaled by t0", 'A', "xxx", 1, 1.0},
        {"3 frames, the middle one improbable: 3, scaled to 0", 'A', ".x.", 0, 1.0 / 3.0},
        {"the aligned state is always the best", 'A', "bbbbbb", 0, 0.0},
        {"frames without a model count nowhere", 'A', "--.xx..xx...--", 10, 0.4},
        {"7 of 10 frames: on the line to 20", 'A', ".xxxxxxx..", 20, 0.7},
        {"7 of 11 frames: between 10 and 20", 'A', ".xxxxxxx...", 18, 7.0 / 11.0},
        {"an unlisted phoneme never penalises", 'F', "xxxxxxxxxx", 0, 0.0},
    };
    const CLogProbRatioGrader grader;
    // The teacher is at the best state in every frame, so its penalty is 0, nothing is subtracted,
    // and the returned value must equal the learner's own penalty.
    const CUttViterbiSummary teacher = MakeSummary("bbbbbbbbbb");
    for (const RatioCase& c : cases) {
        const CUttViterbiSummary learner = MakeSummary(c.frames);
        // The outputs start at -1, which no case expects, so an output the grader failed to write
        // shows up as a mismatch.
        int teacherPenalty = -1, studentPenalty = -1;
        double teacherFraction = -1, studentFraction = -1;
        const int result =
            grader.ComputePenaltyForLogProbRatio(c.phoneme, teacher, 0, 10, learner, 0, learner.GetNumFrames(),
                                                 teacherPenalty, studentPenalty, teacherFraction, studentFraction);
        EXPECT_EQ(result, c.penalty) << c.what;
        EXPECT_EQ(studentPenalty, c.penalty) << c.what;
        EXPECT_DOUBLE_EQ(studentFraction, c.fraction) << c.what;
        EXPECT_EQ(teacherPenalty, 0) << c.what;
        EXPECT_DOUBLE_EQ(teacherFraction, 0.0) << c.what;
    }
}

// The third argument is the teacher penalty from which subtraction begins. Below it the learner's
// penalty stays whole, so 30 against 10 remains 30; at or above it the full teacher penalty comes
// off, so 30 against 12 gives 18. The result stops at 0, as 30 against 40 shows.
TEST(LogProbRatioGrader, TeacherPenaltyIsSubtractedFromElevenUp) {
    EXPECT_EQ(grading::SubtractTeacherPenalty(30, 10, 11), 30);
    EXPECT_EQ(grading::SubtractTeacherPenalty(30, 12, 11), 18);
    EXPECT_EQ(grading::SubtractTeacherPenalty(30, 40, 11), 0);
    EXPECT_EQ(grading::SubtractTeacherPenalty(30, 20, 21), 30);  // the Japanese rule
    EXPECT_EQ(grading::SubtractTeacherPenalty(30, 21, 21), 9);

    const CLogProbRatioGrader grader;
    const CUttViterbiSummary learner = MakeSummary("xxxxxxxxxx");  // 32
    int tp = 0, sp = 0;
    double tf = 0, sf = 0;
    const CUttViterbiSummary teacherAt10 = MakeSummary(".xx..xx...");
    // The returned value is the difference, while tp still reports the teacher's own penalty. A
    // teacher at 10 is below the limit of 11 and leaves 32; a teacher at 32 takes the whole 32
    // away.
    EXPECT_EQ(grader.ComputePenaltyForLogProbRatio('A', teacherAt10, 0, 10, learner, 0, 10, tp, sp, tf, sf), 32);
    EXPECT_EQ(tp, 10);
    const CUttViterbiSummary teacherAt32 = MakeSummary("xxxxxxxxxx");
    EXPECT_EQ(grader.ComputePenaltyForLogProbRatio('A', teacherAt32, 0, 10, learner, 0, 10, tp, sp, tf, sf), 0);
    EXPECT_EQ(tp, 32);
}

// When a side has nothing to judge, its penalty is 0 and its fraction 10.0. A judged fraction lies
// between 0 and 1, so 10.0 tells a caller that the phoneme was not measured, which a fraction of 0
// would not.
TEST(LogProbRatioGrader, UnjudgedCharactersAndMissingFramesKeepTheStartValues) {
    const CLogProbRatioGrader grader;
    const CUttViterbiSummary summary = MakeSummary("xxxxx");
    const CUttViterbiSummary none;
    const struct {
        const char* what;
        char phoneme;
        const CUttViterbiSummary* learner;
        DWORD first, end;
    } cases[] = {
        {"a pause", '_', &summary, 0, 5},
        {"a word gap", ' ', &summary, 0, 5},
        {"no summary", 'A', &none, 0, 5},
        {"no frames", 'A', &summary, 2, 2},
        {"frames past the summary", 'A', &summary, 5, 9},
    };
    for (const auto& c : cases) {
        int tp = -1, sp = -1;
        double tf = -1, sf = -1;
        // The teacher is the empty summary in each row, so its outputs must hold the start values
        // whatever the learner's side does.
        EXPECT_EQ(grader.ComputePenaltyForLogProbRatio(c.phoneme, none, 0, 5, *c.learner, c.first, c.end, tp, sp, tf, sf),
                  0)
            << c.what;
        EXPECT_EQ(sp, 0) << c.what;
        EXPECT_EQ(tp, 0) << c.what;
        EXPECT_DOUBLE_EQ(sf, 10.0) << c.what;
        EXPECT_DOUBLE_EQ(tf, 10.0) << c.what;
    }
    // A phoneme reaching past the summary reads only the frames inside it (3 and 4; two frames
    // have no edge frames): 1 of 2 improbable, on the line from 10 to 20.
    int tp = 0, sp = 0;
    double tf = 0, sf = 0;
    // The range 3 to 40 is cut down to the frames 'x' and '.', which gives a fraction of 0.5. On
    // the line from 0.4 to 0.7 that is 10 + 10 x 0.1/0.3 = 13.3, hence 13, with no scaling by t0.
    const CUttViterbiSummary mixed = MakeSummary("...x.");
    EXPECT_EQ(grader.ComputePenaltyForLogProbRatio('A', none, 0, 0, mixed, 3, 40, tp, sp, tf, sf), 13);
    EXPECT_DOUBLE_EQ(sf, 0.5);
}

// The edge rule decides how many frames at each side are dropped when improbable. The same row of
// thresholds is used under both rules, so a different fraction comes from the edges and not from
// the table.
TEST(LogProbRatioGrader, JapaneseAndMandarinKeepThreeEdgeFramesFromEightUp) {
    // 'C' of the Japanese table: t0 0.01; fractions 0.7, 0.8, 0.85, 0.9 carry 0, 10, 50, 100.
    grading::RatioPenaltyParams params{{0.01, {0.7, 0.8, 0.85, 0.9}}, {0, 10, 50, 100}};
    double fraction = 0;
    // 9 frames: 3 edges each side, all improbable; 3 middle frames, all improbable.
    EXPECT_EQ(grading::ComputeRatioPenalty(MakeSummary("xxxxxxxxx"), 0, 9, params, grading::EdgeRule::kAsian, fraction),
              100);
    EXPECT_DOUBLE_EQ(fraction, 1.0);
    // The English rule keeps one edge frame each side: 7 middle frames of which 3 improbable; the
    // improbable edges drop out.
    EXPECT_EQ(grading::ComputeRatioPenalty(MakeSummary("xx.x..x.x"), 0, 9, params, grading::EdgeRule::kEnglish, fraction),
              0);
    EXPECT_NEAR(fraction, 3.0 / 7.0, 1e-12);
    // 7 frames under the Asian rule: 2 edges each side.
    EXPECT_EQ(grading::ComputeRatioPenalty(MakeSummary("xx.x.xx"), 0, 7, params, grading::EdgeRule::kAsian, fraction), 0);
    EXPECT_NEAR(fraction, 1.0 / 3.0, 1e-12);
}

// These rows are fixed input and not computed, so their thresholds are compared exactly. The
// second argument of MandarinRatioRow chooses between two sets, and the same character 'A' has
// different thresholds in each.
TEST(LogProbRatioGrader, GivenJapaneseAndMandarinRowsStandAsGiven) {
    const auto& c = grading::JapaneseRatioRow('C');
    EXPECT_DOUBLE_EQ(c.t0, 0.01);
    EXPECT_EQ(c.t, (std::array<double, 4>{0.7, 0.8, 0.85, 0.9}));
    const auto& a = grading::MandarinRatioRow('A', true);
    EXPECT_DOUBLE_EQ(a.t0, 0.000227);
    EXPECT_EQ(a.t, (std::array<double, 4>{0.12564, 0.25128, 0.35169, 0.37693}));
    const auto& a2 = grading::MandarinRatioRow('A', false);
    EXPECT_EQ(a2.t, (std::array<double, 4>{0.18472, 0.36944, 0.49949, 0.55416}));
}

TEST(LogProbRatioGrader, DerivedJapaneseAndMandarinRowsAreNeverDegenerate) {
    // A derived row starts at 0.15 and climbs by 0.05 at least (up to 1), so that one improbable
    // frame never decides a phoneme's grade.
    using Rows = std::span<const grading::PhonemeRow<grading::RatioThresholdRow>>;
    // Each pair holds the derived rows of a table and the given rows of the same table, so that
    // the loop can tell which derived rows are overridden.
    const std::pair<Rows, Rows> tables[] = {
        {grading::DerivedJapaneseRatioRows(), grading::GivenJapaneseRatioRows()},
        {grading::DerivedMandarinRatioRows(true), grading::GivenMandarinRatioRows(true)},
        {grading::DerivedMandarinRatioRows(false), grading::GivenMandarinRatioRows(false)}};
    for (const auto& [rows, given] : tables)
        for (const auto& r : rows) {
            if (r.row.t0 == 0.0) {  // a phoneme with too few samples: never a penalty
                EXPECT_EQ(r.row.t, (std::array<double, 4>{})) << r.phonemes;
                continue;
            }
            // Given rows need not keep the spacing checked below: the Mandarin 'A' row starts at
            // 0.12564, under 0.15, and its last step is about 0.025, under 0.05. Rows are matched
            // by the first character of their phoneme string.
            if (std::any_of(given.begin(), given.end(), [&](const auto& g) { return g.phonemes[0] == r.phonemes[0]; }))
                continue;  // a given row stands as given
            EXPECT_GT(r.row.t0, 0.0) << r.phonemes;
            EXPECT_LT(r.row.t0, 1.0) << r.phonemes;
            EXPECT_GE(r.row.t[0], 0.15 - 1e-12) << r.phonemes;
            // A step may be shorter than 0.05 when the threshold has reached 1, so a row ending
            // 0.97, 1, 1 is accepted. The 1e-12 absorbs rounding in the derived values.
            for (size_t k = 1; k < 4; ++k)
                EXPECT_TRUE(r.row.t[k] == 1.0 || r.row.t[k] >= r.row.t[k - 1] + 0.05 - 1e-12) << r.phonemes << k;
            EXPECT_LE(r.row.t.back(), 1.0) << r.phonemes;
        }
}

TEST(LogProbRatioGrader, OneImprobableFrameCostsAtMostTenPoints) {
    // Every phoneme character of both tables (given rows included) in both Mandarin sets: one
    // improbable frame in the middle of a phoneme of 6 to 20 frames.
    auto params = [](const grading::RatioThresholdRow& row) {
        // The table row is const and its thresholds are sorted in a copy, because the penalty is
        // read off a line between neighbouring thresholds and these must ascend.
        grading::RatioThresholdRow sorted = row;
        std::sort(sorted.t.begin(), sorted.t.end());
        // With equal third and fourth thresholds the step from 50 to 100 would have no width, so
        // the top penalty is held at 50 for such a row.
        return grading::RatioPenaltyParams{sorted, {0, 10, 50, sorted.t[2] == sorted.t[3] ? 50 : 100}};
    };
    for (char p = '#'; p <= '}'; ++p)
        for (const grading::RatioThresholdRow* row :
             {&grading::JapaneseRatioRow(p), &grading::MandarinRatioRow(p, true), &grading::MandarinRatioRow(p, false)})
            for (size_t n = 6; n <= 20; ++n) {
                std::string frames(n, '.');
                // Index n / 2 is a middle frame even at n = 8, where three edges on each side
                // leave frames 3 and 4. The probable edges still count, so the fraction is 1/n.
                // For the Mandarin 'A' row starting at 0.12564, 1/6 costs 10 x 0.041/0.1256 = 3.3,
                // rounded to 3, while 1/8 = 0.125 is just under the start and costs 0.
                frames[n / 2] = 'x';
                double fraction = 0;
                const int penalty = grading::ComputeRatioPenalty(MakeSummary(frames), 0, static_cast<DWORD>(n),
                                                                 params(*row), grading::EdgeRule::kAsian, fraction);
                EXPECT_LE(penalty, 10) << p << " " << n;
                if (n >= 8) {
                    EXPECT_EQ(penalty, 0) << p << " " << n;
                }
            }
}

TEST(LogProbRatioGrader, MandarinPhonemesWithoutOneSyllableRowsTakeTheirFlagSetRow) {
    // Addresses are compared and not values, so the fallback has to return the very row of the
    // other set and not an equal copy.
    for (char p : {'#', '(', ')'}) EXPECT_EQ(&grading::MandarinRatioRow(p, false), &grading::MandarinRatioRow(p, true)) << p;
    unsigned fallingBack = 0;
    for (char p = '<'; p <= '}'; ++p) {
        bool listed = false;
        // A character counts as listed if a derived or a given row of this set carries it. Looking
        // at the derived rows alone would expect a fallback for characters that have a given row.
        for (const auto& r : grading::DerivedMandarinRatioRows(false)) listed = listed || r.phonemes[0] == p;
        for (const auto& r : grading::GivenMandarinRatioRows(false)) listed = listed || r.phonemes[0] == p;
        if (listed) continue;
        EXPECT_EQ(&grading::MandarinRatioRow(p, false), &grading::MandarinRatioRow(p, true)) << p;
        ++fallingBack;
    }
    EXPECT_GT(fallingBack, 0u);  // the one-syllable words do not carry every phoneme
    // A derived row with t0 of 0 would stand in this set as a row that never penalises and would
    // keep its phoneme from falling back to the other set.
    for (const auto& r : grading::DerivedMandarinRatioRows(false)) EXPECT_NE(r.row.t0, 0.0) << r.phonemes;
}

// ---- the vocabulary run penalty ----

// A log-probability table over every emitting state of db, and the Viterbi records, for frames
// described as in MakeSummary ('x' improbable: the aligned state e^-20 times the best).
struct RunFixture {
    // models and states run in parallel, one entry for each column of the table. logProbs is
    // stored frame by frame, so the value of frame f and column c is at f x states.size() + c. The
    // pointers lead into db, which must outlive the fixture.
    std::vector<const CHMMDef*> models;
    std::vector<const CHMMState*> states;
    std::vector<double> logProbs;
    CUttViterbiSummary summary;

    RunFixture(const CPhonemeDB& db, const std::string& frames, const CHMMDef& runModel) {
        for (unsigned m = 0; m < db.GetNumHMMs(); ++m)
            for (unsigned s = 0; s < db.GetHMM(m).GetNumEmittingStates(); ++s) {
                // The column order is model by model and, within a model, state by state. The
                // grader receives the bare table with db and no column index, so both have to
                // count the states in this order.
                models.push_back(&db.GetHMM(m));
                states.push_back(&db.GetHMM(m).GetEmittingState(s));
            }
        summary.Init(1, frames.size());
        logProbs.assign(frames.size() * states.size(), -100.0);
        for (size_t f = 0; f < frames.size(); ++f) {
            double* row = logProbs.data() + f * states.size();
            // Column 0 holds the best value, so runModel's last state must lie in another column.
            // Otherwise the aligned value written below would replace the best one and no frame
            // could look improbable.
            row[0] = -10.0;  // the best state of every frame
            auto& record = summary.GetFrameViterbi(static_cast<DWORD>(f));
            if (frames[f] == '-') continue;
            record.alignedModel = &runModel;
            record.alignedState = &runModel.GetEmittingState(runModel.GetNumEmittingStates() - 1);
            // The column is found by comparing addresses, so runModel has to be one of db's own
            // models and not a copy.
            const size_t column = std::find(states.begin(), states.end(), record.alignedState) - states.begin();
            row[column] = frames[f] == 'x' ? -30.0 : -10.5;
        }
    }
};

const CHMMDef& ModelNamed(const CPhonemeDB& db, const char* name) {
    const CHMMDef* model = db.LookupPhonemeLabel(name);
    EXPECT_NE(model, nullptr) << name;
    return *model;
}

// Three probable frames after each run keep it apart from the next. The lengths are joined in the
// order given: Runs({8, 8}) makes 2 + 11 + 11 = 24 frames.
std::string Runs(std::initializer_list<int> lengths) {
    std::string frames = "..";
    for (int n : lengths) frames += std::string(n, 'x') + "...";
    return frames;
}

// The totals add up from separate shares for the longest, second and third run. Runs of 20, 8 and
// 6 cost 60 + 30 + 30 = 120, and 9, 6 and 6 cost 40 + 30 = 70 because the second is too short for
// its share but the third is not. In a 'Y' model the longest run's share falls away, leaving 30 +
// 30. The lengths are shuffled so that position cannot stand in for rank.
TEST(LogProbRatioGrader, RunPenaltyFromTheThreeLongestRuns) {
    const CPhonemeDB& db = Database(kEnglish);
    const CHMMDef& plain = ModelNamed(db, "t");
    const CHMMDef& y = ModelNamed(db, "Y");
    const struct {
        const char* what;
        std::string frames;
        const CHMMDef* model;
        int penalty;
    } cases[] = {
        {"runs of 20, 8 and 6", Runs({8, 20, 6}), &plain, 120},
        {"runs of 15, 7 and 5", Runs({5, 15, 7}), &plain, 70},
        {"runs of 9, 6 and 6: the third counts without the second", Runs({6, 9, 6}), &plain, 70},
        {"runs of 9, 5 and 5", Runs({5, 9, 5}), &plain, 40},
        {"runs of 8 and 8", Runs({8, 8}), &plain, 30},
        {"one run of 16", Runs({16}), &plain, 60},
        {"the longest run in a 'Y' model", Runs({8, 20, 6}), &y, 60},
        {"a run up to the last frame", "..." + std::string(16, 'x'), &plain, 60},
        {"a run broken only by frames without a model", "..xxxxxxxx--xxxxxxxx..", &plain, 60},
        {"no improbable frame", "..........", &plain, 0},
    };
    const CLogProbRatioGrader grader;
    for (const auto& c : cases) {
        RunFixture fixture(db, c.frames, *c.model);
        CLogProbFeature runs;
        EXPECT_EQ(grader.ComputeRatioBetweenExpectedAndMax(fixture.logProbs, fixture.summary.GetNumFrames(), nullptr,
                                                           db, fixture.summary.GetFrameViterbiArray(), runs),
                  c.penalty)
            << c.what;
        EXPECT_EQ(runs.m_StartLabels.size(), runs.m_Values.size()) << c.what;
        EXPECT_EQ(runs.m_EndLabels.size(), runs.m_Values.size()) << c.what;
    }
    // Labels name the model and the state's index in it.
    RunFixture fixture(db, Runs({9}), plain);
    CLogProbFeature runs;
    grader.ComputeRatioBetweenExpectedAndMax(fixture.logProbs, fixture.summary.GetNumFrames(), nullptr, db,
                                             fixture.summary.GetFrameViterbiArray(), runs);
    ASSERT_EQ(runs.m_Values.size(), 1u);
    // The fixture aligns each frame to the model's last emitting state, so the expected index is
    // the number of emitting states less one. The run begins and ends in that state, hence one
    // label for both ends.
    const CString label = plain.GetName() + CString(std::to_string(plain.GetNumEmittingStates() - 1).c_str());
    EXPECT_EQ(runs.m_StartLabels[0], label);
    EXPECT_EQ(runs.m_EndLabels[0], label);
    EXPECT_EQ(runs.m_Values[0], 900);
    // A table that does not fit the database is refused.
    fixture.logProbs.pop_back();
    EXPECT_EQ(grader.ComputeRatioBetweenExpectedAndMax(fixture.logProbs, fixture.summary.GetNumFrames(), nullptr, db,
                                                       fixture.summary.GetFrameViterbiArray()),
              -2);
}

TEST(LogProbRatioGrader, RunPenaltyWithoutSummaryTellsWhyWithoutBlocking) {
    std::vector<std::string> boxes;
    // The handler stands in for the dialog and answers with the default button, so the test does
    // not wait for a user. It captures boxes by reference and must not outlive it.
    auto previous = platform::SetMessageBoxHandler([&](const CString& text, const CString&, UINT type) {
        boxes.push_back(text.GetString());
        return platform::DefaultButton(type);
    });
    const CUtterance unaligned;
    EXPECT_EQ(CLogProbRatioGrader().DoComputeLogProbForAllFramesForAllStates(unaligned, Database(kEnglish)), 0);
    // The old handler is put back before the ASSERT, which leaves the test on failure and would
    // otherwise keep a handler installed that refers to a destroyed vector.
    platform::SetMessageBoxHandler(previous);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error: Viterbi summary was not generated during alignment, please modify the code to do so");
}

TEST(LogProbRatioGrader, RunPenaltyOfRealMandarinAndEnglishAlignmentsStaysInRange) {
    const struct {
        const Language* language;
        std::string text;
        const char* variant;
    } cases[] = {
        {&kMandarin, "今天天氣很好", "+f2"},
        {&kEnglish, "I would like a cup of tea", "+m3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language->database);
        CPhonemeDB& db = Database(*c.language);
        unsigned states = 0;
        for (unsigned m = 0; m < db.GetNumHMMs(); ++m) states += db.GetHMM(m).GetNumEmittingStates();
        if (c.language == &kMandarin) {
            EXPECT_GT(states, 150u);  // more states than one frame's sort once held
        }
        const std::vector<short>& speech = Speech(*c.language, c.text, 140, c.variant);
        CUtterance::CAnalyzeUttOptions options;
        CUtterance::SetTeacherDefaultUttOptions(options);
        // The grader reads the Viterbi summary, which the analysis has to be told to keep. The
        // option is set after the defaults so that they cannot overwrite it.
        options.bViterbiSummary = true;
        CUtterance utt;
        const CString sentence = Sentence(*c.language, c.text);
        ASSERT_EQ(utt.AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16, db,
                                       sentence.GetString(), Dictionary(*c.language), options),
                  0);
        ASSERT_GT(utt.GetViterbiSummary().GetNumFrames(), 0u);
        const int penalty = CLogProbRatioGrader().DoComputeLogProbForAllFramesForAllStates(utt, db);
        // Real speech has no penalty known in advance, so the bounds are checked: 0, and the 120
        // reached when all three runs count in full.
        EXPECT_GE(penalty, 0);
        EXPECT_LE(penalty, 120);
    }
}

}  // namespace

namespace {

std::unique_ptr<CUtterance> AlignedSpeech(const Language& language, const std::string& text) {
    const std::vector<short>& speech = Speech(language, text, 140);
    CUtterance::CAnalyzeUttOptions options;
    CUtterance::SetTeacherDefaultUttOptions(options);
    options.bViterbiSummary = true;
    auto utt = std::make_unique<CUtterance>();
    const CString sentence = Sentence(language, text);
    // A function that returns a value cannot use ASSERT, so a failed analysis is reported here and
    // the utterance is still returned.
    EXPECT_EQ(utt->AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16, Database(language),
                                    sentence.GetString(), Dictionary(language), options),
              0);
    return utt;
}

TEST(LogProbRatioGrader, JapaneseAndMandarinFormsJudgeOnlyTheirOwnPhonemeSet) {
    const auto japanese = AlignedSpeech(kJapanese, "今日はとても良い天気です。");
    const auto mandarin = AlignedSpeech(kMandarin, "今天天氣很好");
    const DWORD frames = japanese->GetViterbiSummary().GetNumFrames();
    // The calls below use frames 5 to frames - 5 and 5 to 20. More than 20 frames keep both ranges
    // inside the Japanese summary and the unsigned subtraction from wrapping.
    ASSERT_GT(frames, 20u);
    int tp = -1, sp = -1;
    double tf = -1, sf = -1;
    // A Japanese learner: the phoneme's frames are judged on both sides ('C' has a row).
    CLogProbRatioGraderJP jp;
    const int both = jp.ComputePenaltyForLogProbRatio('C', *japanese, 5, frames - 5, *japanese, 5, frames - 5, tp, sp,
                                                      tf, sf, true);
    EXPECT_GE(sf, 0.0);
    EXPECT_LE(sf, 1.0);
    EXPECT_EQ(tf, sf);
    EXPECT_EQ(tp, sp);
    // Teacher and learner are the same utterance, so both penalties are equal. Below 21 the
    // penalty stands, so 15 stays 15; from 21 up it is subtracted from itself and leaves 0.
    EXPECT_EQ(both, sp >= 21 ? 0 : sp);
    // The Mandarin form refuses a Japanese learner and the Japanese form a Mandarin one.
    CLogProbRatioGraderTW tw;
    // A refusal resets the outputs as well as returning 0: sf and tf still hold fractions from the
    // call before and must go back to 10.0.
    EXPECT_EQ(tw.ComputePenaltyForLogProbRatio('A', *japanese, 5, 20, *japanese, 5, 20, tp, sp, tf, sf, true), 0);
    EXPECT_EQ(sf, 10.0);
    EXPECT_EQ(tf, 10.0);
    EXPECT_EQ(jp.ComputePenaltyForLogProbRatio('C', *mandarin, 5, 20, *mandarin, 5, 20, tp, sp, tf, sf, true), 0);
    EXPECT_EQ(sf, 10.0);
    // A Mandarin learner is judged; a character without a row never penalises.
    tw.ComputePenaltyForLogProbRatio('A', *mandarin, 5, 20, *mandarin, 5, 20, tp, sp, tf, sf, false);
    EXPECT_GE(sf, 0.0);
    EXPECT_LE(sf, 1.0);
    EXPECT_EQ(tw.ComputePenaltyForLogProbRatio('%', *mandarin, 5, 20, *mandarin, 5, 20, tp, sp, tf, sf, true), 0);
    EXPECT_EQ(sp, 0);
}

}  // namespace

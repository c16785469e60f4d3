// The grading-table derivation on a small fixture of espeak-ng speech: the same input gives the
// same generated source, every phoneme gets a row of the right kind, and the given rows stand.
#include "tools/grading/TableDerivation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "engine/grading/GradingTables.h"
#include "tests/engine/analysis/AnalysisFixture.h"

namespace {

using namespace analysisfixture;
using gradingtables::Language;

// Turns synthesized speech into per-phoneme statistics and checks the grading rows derived from
// them. This helper analyses one utterance and adds what it finds to a Stats, so repeated calls
// pile up samples for one language. FitLevels takes its levels from the English Stats, and Derive
// applies them to all three languages to fill a Derived. DeriveJapanese and KeepBuiltInRows then
// change a Derived in place, which is why the tests copy it first and compare the copies row by
// row.
void AnalyseInto(const analysisfixture::Language& language, Language tag, const std::string& text, int speed,
                 const std::string& variant, gradingtables::Stats& stats) {
    const std::vector<short>& speech = Speech(language, text, speed, variant);
    CUtterance utt;
    CUtterance::CAnalyzeUttOptions options;
    CUtterance::SetTeacherDefaultUttOptions(options);
    // Set after the defaults are filled in, so that they cannot overwrite it.
    options.bViterbiSummary = true;
    const CString sentence = Sentence(language, text);
    // The length is a count of samples, not bytes. A failed ASSERT leaves only this helper, so a
    // failed analysis adds nothing to stats and shows up later in the aligned counts.
    ASSERT_EQ(utt.AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16, Database(language),
                                   sentence.GetString(), Dictionary(language), options),
              0);
    gradingtables::Collect(utt, tag, stats);
}

// Three voice variants of four texts, twelve analyses in all, run anew for each Fixture that is
// built.
struct Fixture {
    gradingtables::Stats english, mandarin, japanese;
    Fixture() {
        for (const char* variant : {"", "+f2", "+m3"}) {
            AnalyseInto(kEnglish, Language::English, "The weather is very nice today", 150, variant, english);
            AnalyseInto(kMandarin, Language::Mandarin, "今天天氣很好", 150, variant, mandarin);
            // A one-syllable utterance, so that the flag-clear Mandarin rows have samples to be
            // derived from.
            AnalyseInto(kMandarin, Language::Mandarin, "好", 150, variant, mandarin);
            AnalyseInto(kJapanese, Language::Japanese, "今日はとても良い天気です。", 150, variant, japanese);
        }
    }
};

// Exact comparison of doubles: it suits rows that were copied or came from the same calculation on
// the same input, not rows that are merely close.
bool SameRow(const grading::RatioThresholdRow& a, const grading::RatioThresholdRow& b) {
    return a.t0 == b.t0 && a.t == b.t;
}
bool SameRow(const grading::StateDurationRow& a, const grading::StateDurationRow& b) { return a.k == b.k && a.l == b.l; }

// Two tables hold the same keys and rows, in order.
template <typename Rows, typename Expected>
void ExpectSameRows(const Rows& rows, const Expected& expected, const char* what) {
    // Must stop here on a mismatch, because the loop uses one index for both tables.
    ASSERT_EQ(rows.size(), expected.size()) << what;
    for (size_t i = 0; i < rows.size(); ++i) {
        // The keys are C strings, so the text is compared and not the pointers.
        EXPECT_STREQ(rows[i].phonemes, expected[i].phonemes) << what;
        EXPECT_TRUE(SameRow(rows[i].row, expected[i].row)) << what << " " << rows[i].phonemes;
    }
}

// Goes all the way to the written source, so a comparison of two results also covers row order and
// number formatting.
std::string Generated(const Fixture& f, unsigned minSamples) {
    const gradingtables::Levels levels = gradingtables::FitLevels(f.english, minSamples);
    const gradingtables::Derived derived = gradingtables::Derive(f.english, f.mandarin, f.japanese, levels, minSamples);
    std::ostringstream out;
    gradingtables::WriteSource(out, derived);
    return out.str();
}

// The two fixtures are analysed separately, so equal output means that nothing left over from the
// first run shifts the second. The sample minimum is only 2 because the fixture has so few
// recordings.
TEST(TableDerivation, SameSpeechGivesTheSameRowsAndEveryPhonemeARow) {
    const Fixture first, second;
    // One English sentence in three variants gives 3; two Mandarin texts in three variants give 6.
    // A lower count means an utterance was not aligned.
    EXPECT_EQ(first.english.aligned, 3u);
    EXPECT_EQ(first.mandarin.aligned, 6u);
    const std::string a = Generated(first, 2), b = Generated(second, 2);
    EXPECT_EQ(a, b);
    EXPECT_NE(a.find("GENERATED"), std::string::npos);

    const gradingtables::Levels levels = gradingtables::FitLevels(first.english, 2);
    const gradingtables::Derived d = gradingtables::Derive(first.english, first.mandarin, first.japanese, levels, 2);
    // Joins all keys and sorts both strings, so row order is free but a missing, extra or doubled
    // phoneme fails: rows "b", "a" match the alphabet "ab", while "a", "b", "a" become "aab" and
    // do not.
    auto expectEveryPhoneme = [](const auto& rows, Language language, const char* what) {
        std::string keys;
        for (const auto& r : rows) keys += r.phonemes;
        std::string alphabet = gradingtables::Alphabet(language);
        std::sort(keys.begin(), keys.end());
        std::sort(alphabet.begin(), alphabet.end());
        EXPECT_EQ(keys, alphabet) << what;
    };
    expectEveryPhoneme(d.japanese, Language::Japanese, "Japanese");
    expectEveryPhoneme(d.mandarin, Language::Mandarin, "Mandarin, flag set");
    // Flag clear: only phonemes from '<' up with enough one-syllable samples, and the given 'A'; the
    // others take their flag-set row.
    for (const auto& r : d.mandarinShort) {
        EXPECT_GE(r.phonemes[0], '<') << r.phonemes;
        // 'A' is tested first so that its sample count is not looked up: its row is given and
        // needs no samples.
        EXPECT_TRUE(r.phonemes[0] == 'A' || d.mandarinShortSamples.at(r.phonemes[0]) >= 2) << r.phonemes;
    }
    // Strictly fewer rows, so at least one phoneme really depends on the flag-set row.
    EXPECT_LT(d.mandarinShort.size(), d.mandarin.size());
    expectEveryPhoneme(d.english, Language::English, "English");

    unsigned derivedRows = 0;
    for (const auto* rows : {&d.japanese, &d.mandarin, &d.mandarinShort})
        for (const auto& r : *rows) {
            if (r.row.t0 == 0.0) continue;  // too few samples: no penalty
            ++derivedRows;
            EXPECT_GT(r.row.t0, 0.0) << r.phonemes;
            EXPECT_LT(r.row.t0, 1.0) << r.phonemes;
            EXPECT_TRUE(std::is_sorted(r.row.t.begin(), r.row.t.end())) << r.phonemes;
            EXPECT_GE(r.row.t.front(), 0.12) << r.phonemes;  // never degenerate (given 'A' 0.12564)
            EXPECT_LE(r.row.t.back(), 1.0) << r.phonemes;
            // Sorting alone would accept equal neighbours. Here a step may repeat only at the cap
            // of 1.0: {0.5, 0.8, 1.0, 1.0} passes, {0.5, 0.5, 0.8, 1.0} fails at k = 1.
            for (size_t k = 1; k < 4; ++k) EXPECT_TRUE(r.row.t[k] == 1.0 || r.row.t[k] > r.row.t[k - 1]) << r.phonemes;
        }
    // Rows with t0 of 0 were skipped above, so without this count a derivation that gave up on
    // every phoneme would pass.
    EXPECT_GT(derivedRows, 5u);
    // A few short states never make a cell that charges an ordinary longer one.
    for (const auto& r : d.english)
        for (unsigned c = 0; c < 9; ++c) {
            EXPECT_GE(r.row.k[c], grading::kMinDerivedStateLimitK) << r.phonemes << " cell " << c;
            EXPECT_GE(r.row.l[c], grading::kMinDerivedStateLimitL) << r.phonemes << " cell " << c;
        }

    // Given rows stand as given.
    auto row = [](const auto& rows, char p) {
        // Returns a copy of the first row whose key starts with p; p must be a key of the table.
        return *std::find_if(rows.begin(), rows.end(), [p](const auto& r) { return r.phonemes[0] == p; });
    };
    EXPECT_EQ(row(d.japanese, 'C').row.t, (std::array<double, 4>{0.7, 0.8, 0.85, 0.9}));
    EXPECT_EQ(row(d.mandarin, 'A').row.t, (std::array<double, 4>{0.12564, 0.25128, 0.35169, 0.37693}));
    EXPECT_EQ(row(d.mandarinShort, 'A').row.t, (std::array<double, 4>{0.18472, 0.36944, 0.49949, 0.55416}));
    EXPECT_DOUBLE_EQ(row(d.english, 'k').row.l[8], 9.93);
    EXPECT_DOUBLE_EQ(row(d.english, '3').row.l[4], 11.92);
}

TEST(TableDerivation, ALowerVowelLevelLoosensTheVowelsAloneAndTheOtherTablesStayBuiltIn) {
    const Fixture f;
    const gradingtables::Levels levels = gradingtables::FitLevels(f.english, 2);
    gradingtables::Derived d = gradingtables::Derive(f.english, f.mandarin, f.japanese, levels, 2);
    // Kept before DeriveJapanese replaces the Japanese rows in d.
    const gradingtables::Derived fitted = d;
    gradingtables::Levels vowels = levels;
    vowels.t0 = levels.t0 / 4;
    // The first levels serve the consonants and the second the vowels; only the vowels' t0 differs
    // from the fit.
    gradingtables::DeriveJapanese(f.japanese, levels, vowels, 2, d);
    // The language named is the one whose derived rows survive; the other tables go back to the
    // built-in rows.
    gradingtables::KeepBuiltInRows(d, Language::Japanese);

    // A vowel's frames must be less likely than before to count as improbable; consonants as fitted.
    ASSERT_EQ(d.japanese.size(), fitted.japanese.size());
    unsigned looser = 0;
    for (size_t i = 0; i < d.japanese.size(); ++i) {
        const auto &now = d.japanese[i], &was = fitted.japanese[i];
        ASSERT_STREQ(now.phonemes, was.phonemes);
        if (gradingtables::IsJapaneseVowel(now.phonemes[0])) {
            EXPECT_LE(now.row.t0, was.row.t0) << now.phonemes;
            looser += now.row.t0 < was.row.t0;
        } else {
            // Same samples and same level as before, so the consonant rows must match to the last
            // bit.
            EXPECT_EQ(now.row.t0, was.row.t0) << now.phonemes;
            EXPECT_EQ(now.row.t, was.row.t) << now.phonemes;
        }
    }
    // The checks above also hold when nothing moves, so at least one vowel must have dropped.
    EXPECT_GT(looser, 0u);

    // The Mandarin and English tables are the built-in ones, row for row.
    ExpectSameRows(d.mandarin, grading::DerivedMandarinRatioRows(true), "Mandarin, flag set");
    ExpectSameRows(d.mandarinShort, grading::DerivedMandarinRatioRows(false), "Mandarin, flag clear");
    ExpectSameRows(d.english, grading::DerivedEnglishStateDurationRows(), "English state lengths");
}

TEST(TableDerivation, AnEnglishRunDerivesTheStateLengthsAloneAndTheRatioTablesStayBuiltIn) {
    const Fixture f;
    const gradingtables::Levels levels = gradingtables::FitLevels(f.english, 2);
    gradingtables::Derived d = gradingtables::Derive(f.english, f.mandarin, f.japanese, levels, 2);
    const gradingtables::Derived fitted = d;
    gradingtables::KeepBuiltInRows(d, Language::English);

    ExpectSameRows(d.english, fitted.english, "English state lengths");
    ExpectSameRows(d.japanese, grading::DerivedJapaneseRatioRows(), "Japanese");
    ExpectSameRows(d.mandarin, grading::DerivedMandarinRatioRows(true), "Mandarin, flag set");
    ExpectSameRows(d.mandarinShort, grading::DerivedMandarinRatioRows(false), "Mandarin, flag clear");
    // The fixture's few recordings derive limits of their own, not the built-in ones.
    const auto builtIn = grading::DerivedEnglishStateDurationRows();
    // With both ends given, std::equal also returns false for tables of different length, so
    // either a different row or a different row count satisfies this.
    EXPECT_FALSE(std::equal(d.english.begin(), d.english.end(), builtIn.begin(), builtIn.end(),
                            [](const auto& a, const auto& b) { return SameRow(a.row, b.row); }));
}

TEST(TableDerivation, EachGroupsOwnLevelMovesItsRowsAlone) {
    const Fixture f;
    const gradingtables::Levels levels = gradingtables::FitLevels(f.english, 2);
    gradingtables::Levels vowels = levels;
    vowels.t0 = levels.t0 / 4;
    gradingtables::Derived plain = gradingtables::Derive(f.english, f.mandarin, f.japanese, levels, 2);
    // Copied before either table is derived again, so that plain and own differ in the end only by
    // the groups.
    gradingtables::Derived own = plain;
    gradingtables::DeriveJapanese(f.japanese, levels, vowels, 2, plain);
    // t, k and the vowel u at a higher level count more of their frames improbable, so their t0 can only
    // rise (u's above the vowels' own level); d and m at a lower one fewer, so theirs can only fall.
    std::vector<gradingtables::PhonemeLevels> groups{{"tku", levels}, {"dm", levels}};
    // Halfway from the fitted level to 1, so still below 1 for a fit below 1: 0.2 becomes 0.6. The
    // other group gets a quarter: 0.2 becomes 0.05.
    groups[0].levels.t0 = (1.0 + levels.t0) / 2;
    groups[1].levels.t0 = levels.t0 / 4;
    gradingtables::DeriveJapanese(f.japanese, levels, vowels, 2, own, groups);

    ASSERT_EQ(own.japanese.size(), plain.japanese.size());
    unsigned tighter = 0, looser = 0;
    bool uTighter = false;
    for (size_t i = 0; i < own.japanese.size(); ++i) {
        const auto &now = own.japanese[i], &was = plain.japanese[i];
        ASSERT_STREQ(now.phonemes, was.phonemes);
        if (std::strchr("tku", now.phonemes[0]) != nullptr) {
            // A group's level wins over the vowel level. With a fit of 0.2, t and k go from 0.2 to
            // 0.6, but u goes from the vowels' 0.05 to 0.6.
            EXPECT_GE(now.row.t0, was.row.t0) << now.phonemes;
            tighter += now.row.t0 > was.row.t0;
            // Tracked apart from the count, which t or k alone could raise even if the group were
            // ignored for vowels.
            uTighter |= now.phonemes[0] == 'u' && now.row.t0 > was.row.t0;
        } else if (std::strchr("dm", now.phonemes[0]) != nullptr) {
            EXPECT_LE(now.row.t0, was.row.t0) << now.phonemes;
            looser += now.row.t0 < was.row.t0;
        } else {
            // Vowels at their own level and every other consonant as fitted, as without the groups.
            EXPECT_TRUE(SameRow(now.row, was.row)) << now.phonemes;
        }
    }
    EXPECT_GT(tighter, 0u);
    EXPECT_GT(looser, 0u);
    EXPECT_TRUE(uTighter);
}

TEST(TableDerivation, QuantilesInterpolateBetweenOrderStatistics) {
    // No values give 0, and a single value is the answer at any fraction, as it has no neighbour
    // to interpolate with.
    EXPECT_DOUBLE_EQ(gradingtables::Quantile({}, 0.5), 0.0);
    EXPECT_DOUBLE_EQ(gradingtables::Quantile({3.0}, 0.9), 3.0);
    // The input is unsorted, so Quantile has to order it: in 1, 2, 3, 4 the middle falls halfway
    // between 2 and 3, hence 2.5. The fractions 0 and 1 give the smallest and largest value.
    EXPECT_DOUBLE_EQ(gradingtables::Quantile({4.0, 1.0, 3.0, 2.0}, 0.5), 2.5);
    EXPECT_DOUBLE_EQ(gradingtables::Quantile({4.0, 1.0, 3.0, 2.0}, 1.0), 4.0);
    EXPECT_DOUBLE_EQ(gradingtables::Quantile({4.0, 1.0, 3.0, 2.0}, 0.0), 1.0);
}

}  // namespace

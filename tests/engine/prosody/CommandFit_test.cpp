/*
 * Checks the path from a smoothed log pitch contour to accent and phrase commands and on to the
 * command file. Extraction takes minima of the high-pass part as accent onsets and minima of the
 * low-pass part as phrase onsets, and the fitting passes start from those commands. Arrays and
 * Bumps build inputs simple enough to work out the expected frames and amplitudes by hand. Times
 * are frames in memory and seconds in the file, where 0.01 s is one frame; the file tests work in
 * a temporary folder and compare counts, text and values read back.
 */
#include "engine/prosody/CommandFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "engine/prosody/Interpolation.h"
#include "tests/support/platform_TempFolder.h"

namespace {

// The arrays of a model of n frames fitted over entry..exit.
struct Arrays {
    // The model holds raw pointers into this object's vectors and counters. They stay valid as
    // long as no vector is resized and the object is neither copied nor moved, because a copy's
    // model would still point into the source object. The vectors are sized by n, which is
    // declared first and so is initialised before them.
    Arrays(int frames, int entry, int exit)
        : n(frames),
          accCmd(n),
          accEst(n),
          phrCmd(n),
          phrEst(n),
          est(n),
          accents(kMaxAccents),
          phrases(kMaxPhrases) {
        model.n = n;
        model.entry = entry;
        model.exit = exit;
        model.alpha = 0.02f;
        model.accents = accents.data();
        model.nAccents = &nAccents;
        model.phrases = phrases.data();
        model.nPhrases = &nPhrases;
        model.accCmd = accCmd.data();
        model.accEst = accEst.data();
        model.phrCmd = phrCmd.data();
        model.phrEst = phrEst.data();
        model.est = est.data();
        model.lnFb = &lnFb;
    }
    int n;
    std::vector<float> accCmd, accEst, phrCmd, phrEst, est;
    std::vector<ACCENT> accents;
    std::vector<PHRASE> phrases;
    int nAccents = 0, nPhrases = 0;
    float lnFb = 0.0f;
    commandfit::Model model;
};

// 0.5 sin^2 bumps between the given minima, 0 elsewhere.
std::vector<float> Bumps(int n, const std::vector<int>& minima) {
    // A bump is 0 at both of its minima and peaks at 0.5 halfway, so {10, 46} peaks at frame 28.
    // Neighbouring bumps share a minimum and both write about 0 there. Minima must rise strictly,
    // or b - a would be 0, and the last must be below n.
    std::vector<float> h(static_cast<size_t>(n), 0.0f);
    for (size_t k = 0; k + 1 < minima.size(); ++k) {
        const int a = minima[k], b = minima[k + 1];
        for (int t = a; t <= b; ++t) {
            const double s = std::sin(std::numbers::pi * (t - a) / (b - a));
            h[static_cast<size_t>(t)] = static_cast<float>(0.5 * s * s);
        }
    }
    return h;
}

TEST(CommandExtraction, AccentsBetweenMinimaAndShortOnesAmplified) {
    Arrays a(200, 5, 190);
    auto high = Bumps(200, {10, 46, 106, 156});
    std::vector<float> low(200), logF0(200, 5.0f);
    for (int t = 0; t < 200; ++t) low[static_cast<size_t>(t)] = 4.5f + 0.001f * t;  // no strict minimum
    commandfit::Extract(a.model, high.data(), low.data(), logF0.data());
    // Minima at 10, 46 and 106 open accents; the one opened at 156 has no offset and is dropped.
    ASSERT_EQ(a.nAccents, 2 + 1);
    EXPECT_EQ(a.accents[0].T1, 10);
    EXPECT_EQ(a.accents[0].T2, 46 - 20);  // offsets move 20 frames earlier
    EXPECT_EQ(a.accents[1].T1, 46);
    // Same peak; the 36-frame accent gets 1.4 times the amplitude of the 60-frame one.
    EXPECT_FLOAT_EQ(a.accents[1].Aa, 0.5f * 1.1111112f);
    EXPECT_FLOAT_EQ(a.accents[0].Aa, 0.5f * 1.1111112f * 1.4f);
    // No strict low-pass minimum: one phrase, 1 / alpha = 50 frames before the entry frame.
    ASSERT_EQ(a.nPhrases, 1);
    EXPECT_EQ(a.phrases[0].T0, 5 - 50);
    // The phrase runs to the last frame of the array, 199, not to the exit frame 190.
    EXPECT_EQ(a.phrases[0].end, 199);
    EXPECT_FLOAT_EQ(a.lnFb, 4.5f + 0.005f);  // the smallest low-pass value over entry..exit
    for (int t = 10; t <= 26; ++t) EXPECT_EQ(a.accCmd[static_cast<size_t>(t)], a.accents[0].Aa);
    EXPECT_GT(a.accEst[30], 0.0f);
}

TEST(CommandExtraction, NoAcceptedMinimumGivesNoAccent) {
    Arrays a(120, 0, 119);
    std::vector<float> high(120), low(120, 1.0f), logF0(120, 5.0f);
    for (int t = 0; t < 120; ++t) high[static_cast<size_t>(t)] = 0.001f * t;  // rising: no minimum
    commandfit::Extract(a.model, high.data(), low.data(), logF0.data());
    EXPECT_EQ(a.nAccents, 0);
    // A constant low-pass part has no strict minimum either, yet one phrase is still made, as in
    // the case above.
    EXPECT_EQ(a.nPhrases, 1);
}

TEST(CommandExtraction, StopsAtOneHundredCommands) {
    // A minimum every 8 frames: far more accents than the arrays hold.
    const int n = 2000;
    Arrays a(n, 0, n - 1);
    std::vector<float> high(n), low(n), logF0(n, 5.0f);
    for (int t = 0; t < n; ++t) {
        // Minima fall on multiples of 8, which makes 250 candidates in 2000 frames. The low-pass
        // part has its minima 80 frames apart, 25 in all, so more than one phrase is expected.
        high[static_cast<size_t>(t)] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * t / 8));
        low[static_cast<size_t>(t)] = static_cast<float>(1.0 - 0.2 * std::cos(2 * std::numbers::pi * t / 80));
    }
    commandfit::Extract(a.model, high.data(), low.data(), logF0.data());
    EXPECT_LE(a.nAccents, kMaxAccents);
    EXPECT_LE(a.nPhrases, kMaxPhrases);
    EXPECT_GT(a.nPhrases, 1);
}

TEST(CommandExtraction, LastPhraseSearchEndsAtTheExitFrame) {
    Arrays a(200, 10, 100);
    // With one phrase in use, record 1 holds no live onset. A search that took its T0 of 5000 as
    // the end would run past exit frame 100 and meet the level 0.9 from frame 140 on.
    a.phrases[1].T0 = 5000.0f;  // a stale record after the only phrase
    std::vector<float> high(200, 0.0f), low(200), logF0(200, 5.0f);
    for (int t = 0; t < 200; ++t)
        low[static_cast<size_t>(t)] = t <= 10 ? 0.0f : t <= 60 ? 0.3f * (t - 10) / 50 : t < 140 ? 0.3f : 0.9f;
    commandfit::Extract(a.model, high.data(), low.data(), logF0.data());
    ASSERT_EQ(a.nPhrases, 1);
    // The base is 0, the smallest low-pass value, so the peak over it is 0.3 and Ap is 0.3 *
    // 0.02718 / 0.02 = 0.4077. A peak of 0.9 would give three times that.
    EXPECT_NEAR(a.phrases[0].Ap, 0.3 * 0.02718 / 0.02, 1e-5);  // the peak before the exit, not after
}

TEST(CommandFitting, PassesImproveTheFitAndThresholdsSkipStages) {
    // A synthetic contour made by the model itself, then fitted from extracted commands.
    std::vector<float> hz(300, 0.0f);
    for (int t = 20; t < 280; ++t)
        hz[static_cast<size_t>(t)] =
            static_cast<float>(std::exp(4.8 - 0.002 * t + 0.25 * std::exp(-std::pow((t - 90) / 25.0, 2)) +
                                        0.2 * std::exp(-std::pow((t - 200) / 25.0, 2))));
    // Runs the whole interpolation on the same contour and varies just the sub-mode and threshold,
    // so differences between runs come from the fitting stages. Accents go back to the caller for
    // comparison, while the return value is the mean absolute error in log units.
    auto run = [&](const char* subMode, const char* threshold, std::vector<ACCENT>& accents, int& nAccents) {
        const int n = static_cast<int>(hz.size());
        std::vector<Prosody> frames(hz.size());
        for (size_t i = 0; i < hz.size(); ++i)
            frames[i] = Prosody{hz[i], hz[i] > 0 ? 1.0f : 0.0f, 1.0f, 1.0f};
        std::vector<float> pitch(n), qsp(n), high(n), low(n), est(n), xRed(n), yRed(n), accCmd(n), accEst(n),
            phrCmd(n), phrEst(n);
        accents.assign(kMaxAccents, ACCENT{});
        std::vector<PHRASE> phrases(kMaxPhrases);
        int nTargets = 0, nPhrases = 0;
        nAccents = 0;
        float lnFb = 0.0f;
        // The strings own the text that argv points at, so args must stay in scope until the call
        // returns.
        std::string args[] = {"interpolation", "x", "0", subMode, threshold, "auto", "2.0"};
        char* argv[7];
        for (int i = 0; i < 7; ++i) argv[i] = args[i].data();
        EXPECT_EQ(interpolation(7, argv, frames.data(), n, -1, -1, pitch.data(), qsp.data(), high.data(),
                                low.data(), est.data(), xRed.data(), yRed.data(), nTargets, accents.data(),
                                nAccents, accCmd.data(), accEst.data(), phrases.data(), nPhrases,
                                phrCmd.data(), phrEst.data(), lnFb),
                  0);
        // Mean error of the full model against the log spline over the voiced frames.
        double error = 0;
        int count = 0;
        // The model's estimate lies above the base, so lnFb is added before comparing with the log
        // spline. Frames 20 to 279 are the voiced ones, 260 in all.
        for (int t = 20; t < 280; ++t, ++count) error += std::fabs(qsp[t] - (est[t] + lnFb));
        return error / count;
    };
    std::vector<ACCENT> extracted, fitted, skipped, allSkipped;
    int nExtracted = 0, nFitted = 0, nSkipped = 0, nAllSkipped = 0;
    const double extractedError = run("1", "1e-0006", extracted, nExtracted);
    const double fittedError = run("3", "1e-0006", fitted, nFitted);
    EXPECT_GE(nExtracted, 1);
    EXPECT_LT(fittedError, extractedError);
    EXPECT_LT(fittedError, 0.05);
    // A threshold of 1.0 skips the separate and spline fits; 100.0 the contour fit too.
    run("3", "1.0", skipped, nSkipped);
    run("9", "100.0", allSkipped, nAllSkipped);
    ASSERT_EQ(nSkipped, nExtracted);
    ASSERT_EQ(nAllSkipped, nExtracted);
    for (int i = 0; i < nExtracted; ++i) {
        // Exact equality holds since extraction gives the same result for the same contour, and a
        // skipped stage must not touch it.
        EXPECT_EQ(skipped[static_cast<size_t>(i)].Aa, extracted[static_cast<size_t>(i)].Aa);
        EXPECT_EQ(allSkipped[static_cast<size_t>(i)].T1, extracted[static_cast<size_t>(i)].T1);
    }
}

TEST(CommandFile, NamesAndRoundTrip) {
    testsupport::TempFolder folder;
    const std::string name = folder.file("sentence");
    PHRASE phrases[2] = {};
    ACCENT accents[1] = {};
    phrases[0].T0 = -45;
    phrases[0].end = 199;
    phrases[0].Ap = 0.4077f;
    phrases[0].alpha = 0.02f;
    phrases[1].T0 = 120;
    phrases[1].end = 180;
    phrases[1].Ap = 0.1f;
    phrases[1].alpha = 0.03f;
    accents[0].T1 = 10;
    accents[0].T2 = 26;
    accents[0].Aa = 0.7778f;
    accents[0].beta = 0.2f;
    // The return value counts the commands written, 2 phrases and 1 accent. The last argument
    // picks the name: 0 gives the suffix .PAC.0, while 2 below gives plain .PAC.
    EXPECT_EQ(WriteCommandFile(phrases, 2, accents, 1, std::log(120.0f), name.c_str(), 7, 0), 3);
    const std::string text = testsupport::ReadWholeFile(name + ".PAC.0");
    EXPECT_EQ(text.substr(0, text.find("120.0000")), name + "\n\n\n\n\n\n7\n 2\n 1\n");
    EXPECT_NE(text.find("\n0.01\n0.0\n0\n\n\n\n\n\n\n\n-0.4500"), std::string::npos) << text;
    // Times are divided by 100 and alpha is multiplied by 100: frame 199 becomes 1.9900 and alpha
    // 0.02 becomes 2.0000.
    EXPECT_NE(text.find("-0.4500  1.9900  0.4077  2.0000\n"), std::string::npos) << text;
    EXPECT_EQ(WriteCommandFile(phrases, 2, accents, 1, 0.0f, name.c_str(), 0, 2), 3);
    EXPECT_TRUE(testsupport::ReadWholeFile(name + ".PAC").size() > 0);
    EXPECT_EQ(WriteCommandFile(phrases, 0, accents, 0, 0.0f, name.c_str(), 0, 5), 0);

    PHRASE readPhrases[kMaxPhrases];
    ACCENT readAccents[kMaxAccents];
    int nPhrases = 0, nAccents = 0;
    float lnFb = 0;
    // Reads the .PAC.0 file of the first write. The second write, with a log base of 0.0, went to
    // .PAC and so did not replace it, which the base of 120 Hz below confirms.
    ASSERT_EQ(ReadCommandFile(readPhrases, nPhrases, readAccents, nAccents, lnFb, name.c_str(), 0), 3);
    EXPECT_EQ(nPhrases, 2);
    EXPECT_EQ(nAccents, 1);
    EXPECT_NEAR(lnFb, std::log(120.0f), 1e-5);
    EXPECT_NEAR(readPhrases[1].T0, 120, 1e-3);
    EXPECT_NEAR(readPhrases[1].alpha, 0.03, 1e-6);
    EXPECT_NEAR(readAccents[0].T2, 26, 1e-3);
    EXPECT_NEAR(readAccents[0].beta, 0.2, 1e-6);
    EXPECT_EQ(
        ReadCommandFile(readPhrases, nPhrases, readAccents, nAccents, lnFb, folder.file("none").c_str(), 0),
        0);
}

TEST(CommandFile, CountsAboveTheArraysAreRefused) {
    testsupport::TempFolder folder;
    const std::string name = folder.file("big");
    // The header takes 20 lines: a name, five empty lines, a number, both counts, the base
    // frequency, three more values and seven empty lines. 101 phrases are declared and 101 lines
    // supplied, so the refusal is due to the count and not to missing data.
    std::string text = "big\n\n\n\n\n\n0\n101\n 0\n100.0\n0.01\n0.0\n0\n\n\n\n\n\n\n\n";
    for (int i = 0; i < 101; ++i) text += " 0.1000  0.5000  0.2000  2.0000\n";
    testsupport::WriteWholeFile(name + ".PAC.1", text);
    PHRASE phrases[kMaxPhrases];
    ACCENT accents[kMaxAccents];
    // -1 marks the counts as untouched: a refused file must leave nPhrases as the caller set it.
    int nPhrases = -1, nAccents = -1;
    float lnFb = 0;
    EXPECT_EQ(ReadCommandFile(phrases, nPhrases, accents, nAccents, lnFb, name.c_str(), 1), 0);
    EXPECT_EQ(nPhrases, -1);
    // CRLF lines read as well.
    std::string crlf = "ok\r\n\r\n\r\n\r\n\r\n\r\n0\r\n 1\r\n 0\r\n100.0\r\n0.01\r\n0.0\r\n0\r\n";
    for (int i = 0; i < 7; ++i) crlf += "\r\n";
    crlf += " 0.1000  0.5000  0.2000  2.0000\r\n";
    testsupport::WriteWholeFile(folder.file("ok.PAC.0"), crlf);
    EXPECT_EQ(ReadCommandFile(phrases, nPhrases, accents, nAccents, lnFb, folder.file("ok").c_str(), 0), 1);
    EXPECT_NEAR(phrases[0].end, 50, 1e-3);
    // A time or amplitude too large to scale into frames is refused, not read as infinity.
    std::string huge = "huge\n\n\n\n\n\n0\n 1\n 0\n100.0\n0.01\n0.0\n0\n\n\n\n\n\n\n\n";
    huge += "-0.4 333333333333333333333333333333333333333.99 0  2.0000\n";
    testsupport::WriteWholeFile(folder.file("huge.PAC.0"), huge);
    nPhrases = -1;
    EXPECT_EQ(ReadCommandFile(phrases, nPhrases, accents, nAccents, lnFb, folder.file("huge").c_str(), 0), 0);
    EXPECT_EQ(nPhrases, -1);
}

// What the writer writes the reader takes back, up to the highest base frequency of a voice;
// past it neither side takes it.
TEST(CommandFile, BaseFrequencyAtItsBoundRoundTrips) {
    testsupport::TempFolder folder;
    PHRASE phrases[kMaxPhrases] = {};
    ACCENT accents[kMaxAccents] = {};
    phrases[0].T0 = 10;
    phrases[0].end = 50;
    phrases[0].Ap = 0.3f;
    phrases[0].alpha = 0.02f;
    const struct Case {
        const char* name;
        float lnFb;
        int written;
    } cases[] = {
        {"a low voice", std::log(80.0f), 1},
        {"the bound", std::log(1000.0f), 1},
        {"the bound rounded up", std::nextafter(std::log(1000.0f), 100.0f), 1},
        {"past the bound", std::log(1001.0f), 0},
        {"near the reader's number bound", std::log(999999.9f), 0},
    };
    for (const Case& c : cases) {
        const std::string name = folder.file("base");
        ASSERT_EQ(WriteCommandFile(phrases, 1, accents, 0, c.lnFb, name.c_str(), 0, 0), c.written) << c.name;
        if (c.written == 0) continue;
        int nPhrases = 0, nAccents = 0;
        float lnFb = 0;
        ASSERT_EQ(ReadCommandFile(phrases, nPhrases, accents, nAccents, lnFb, name.c_str(), 0), 1) << c.name;
        // One float step above log(1000) is about 0.0005 Hz more, so the expected value is capped
        // at the bound before comparing.
        EXPECT_NEAR(std::exp(lnFb), std::min(std::exp(c.lnFb), 1000.0f), 1e-3) << c.name;
    }
    // Files that hold a base frequency past the bound are refused.
    for (const char* base : {"1000.001", "999999.99"}) {
        const std::string text = std::string("b\n\n\n\n\n\n0\n 1\n 0\n") + base +
                                 "\n0.01\n0.0\n0\n\n\n\n\n\n\n\n 0.1000  0.5000  0.2000  2.0000\n";
        testsupport::WriteWholeFile(folder.file("past.PAC.0"), text);
        int nPhrases = -1, nAccents = -1;
        float lnFb = 0;
        EXPECT_EQ(ReadCommandFile(phrases, nPhrases, accents, nAccents, lnFb, folder.file("past").c_str(), 0), 0)
            << base;
    }
}

TEST(GetF0, ReadsRecordsAndZeroesPastAShortFile) {
    testsupport::TempFolder folder;
    const std::string path = folder.file("f0.txt");
    // Fields are f0, voiced, amplitude and weight. There are two records for four frames, one
    // ending in CRLF and one in LF.
    testsupport::WriteWholeFile(path, "120.5 1 300 1\r\n0 0 10 1\n");
    // Filled with 9 so that a zero in frames 2 and 3 proves get_f0 wrote it.
    std::vector<Prosody> frames(4, Prosody{9, 9, 9, 9});
    ASSERT_EQ(get_f0(frames.data(), 4, path.c_str()), 1);
    EXPECT_EQ(frames[0].f0, 120.5f);
    EXPECT_EQ(frames[0].amplitude, 300.0f);
    EXPECT_EQ(frames[1].voiced, 0.0f);
    for (int i = 2; i < 4; ++i) {
        EXPECT_EQ(frames[static_cast<size_t>(i)].f0, 0.0f);
        EXPECT_EQ(frames[static_cast<size_t>(i)].weight, 0.0f);
    }
    EXPECT_EQ(get_f0(frames.data(), 4, folder.file("missing.txt").c_str()), -1);
}

}  // namespace

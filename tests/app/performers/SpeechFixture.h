// Panels on real speech: the shipped dictionaries and models, a teacher voice
// file spoken by flite (made with kelo-make-owv's code), learner speech by
// espeak-ng, and a language option whose graders give random grades with
// fixed weights (the language graders plug in through the same interface).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/performers/AutoRecSink.h"
#include "app/performers/PerformerLanguage.h"
#include "engine/grading/Grader.h"
#include "engine/grading/GraderJP.h"
#include "engine/grading/GraderTW.h"
#include "tests/engine/analysis/AnalysisFixture.h"
#include "tools/owv/MakeOwv.h"

namespace performertest {

// A sink of the auto-recording controller that drops what it is told.
class NoSink : public CAutoRecSink {
public:
    void Post(Kind, int, int) override {}
    bool IsTimerRunning(int) const override { return false; }
};

// Random grades with the weights 0.29, 0.30, 0.15 (timing the rest).
class RandomGrader : public CGraderBase {
public:
    int grades = 0;
    int vocabGrades = 0;
    double GetPronunciationWeight() const override { return 0.29; }
    double GetTimingWeight() const override { return 0.26; }
    double GetPitchWeight() const override { return 0.30; }
    double GetIntensityWeight() const override { return 0.15; }
    bool ComputeGrades(COAudioWave&, const CUtterance&, const CUtteranceAlignment&, COAudioWave&, CUtterance& learner,
                       CUtteranceAlignment& alignment) override {
        ++grades;
        return ComputeRandomGrades(learner, learner, alignment);
    }
    bool ComputeGrades(const CUtterance&, const CUtteranceAlignment&, CUtterance& learner,
                       CUtteranceAlignment& alignment) override {
        ++grades;
        return ComputeRandomGrades(learner, learner, alignment);
    }
    bool ComputeVocabGrades(COAudioWave&, const CUtterance&, const CUtteranceAlignment&, COAudioWave&,
                            CUtterance& learner, CUtteranceAlignment& alignment, CUtterance&) override {
        ++vocabGrades;
        return ComputeRandomGrades(learner, learner, alignment);
    }
    bool ComputeVocabGrades(const CUtterance&, const CUtteranceAlignment&, CUtterance& learner,
                            CUtteranceAlignment& alignment, CUtterance&) override {
        ++vocabGrades;
        return ComputeRandomGrades(learner, learner, alignment);
    }
};

// The language graders of English, Mandarin and Japanese; a test may put
// another grader in a slot.
class TestLanguage : public CPerformerLanguage {
public:
    CGrader english;
    CGraderTW chinese;
    CGraderJP japanese;
    CGraderBase* graders[4] = {&english, &chinese, nullptr, &japanese};  // by L2 class

    static const analysisfixture::Language& Of(int sub) {
        switch (sub) {
        case SUB_TAIWAN:
        case SUB_MAINLAND: return analysisfixture::kMandarin;
        case SUB_JAPANESE: return analysisfixture::kJapanese;
        default: return analysisfixture::kEnglish;
        }
    }
    CDictionary* GetDictionary(int sub) override { return &analysisfixture::Dictionary(Of(sub)); }
    CPhonemeDB* GetPhonemeDB(int sub) override { return &analysisfixture::Database(Of(sub)); }
    CGraderBase* GetGrader(int l2) override { return l2 >= 0 && l2 < 4 ? graders[l2] : nullptr; }
    int GetPhonemeDisplay(int l2) override { return l2 == L2_CHINESE ? DISPLAY_BPMF : DISPLAY_KK; }
    int GetChineseScript() override { return 1; }
    LOGFONT GetSentenceFont(int l2) override { return Font(l2, -15, FW_BOLD); }
    LOGFONT GetPhonemeFont(int l2) override { return Font(l2, -12, FW_NORMAL); }

private:
    static LOGFONT Font(int l2, LONG height, LONG weight) {
        LOGFONT font{};
        font.lfHeight = height;
        font.lfWeight = weight;
        font.lfCharSet = l2 == L2_CHINESE ? 136 : l2 == L2_JAPANESE ? 128 : 0;
        std::snprintf(font.lfFaceName, sizeof font.lfFaceName, "%s", "DejaVu Sans");
        return font;
    }
};

// A voice file of the sentence spoken by flite (voice kal16), made once per
// process and path; the sentence is ASCII.
inline std::string FliteVoiceFile(const std::string& folder, const std::string& sentence, const char* creator) {
    const std::string wav = folder + "/flite.wav";
    const std::string owv = folder + "/" + creator + "-" + std::to_string(std::hash<std::string>()(sentence)) + ".owv";
    // The texts are the tests' own: no quote to escape.
    const std::string command = "flite -voice kal16 -t \"" + sentence + "\" -o '" + wav + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::string error;
    EXPECT_TRUE(owvtool::MakeVoiceFile(wav, sentence, creator, owv, error)) << error;
    return owv;
}

// A voice file of espeak-ng speech (any language of the analysis fixture);
// the sentence is UTF-8 and stored in the language's code page.
inline std::string EspeakVoiceFile(const std::string& folder, const analysisfixture::Language& language,
                                   const std::string& utf8, const char* creator, int speed = 150) {
    const std::vector<short>& samples = analysisfixture::Speech(language, utf8, speed);
    const std::string owv = folder + "/espeak-" + creator + ".owv";
    COAudioWave voice;
    voice.GetWave().BuildFormat(1, owvtool::kVoiceRateHz, 16);
    voice.GetWave().SetBufferFrames(reinterpret_cast<BYTE*>(const_cast<short*>(samples.data())), DWORD(samples.size()),
                                    true);
    voice.SetCreator(creator);
    voice.SetSentence(analysisfixture::Sentence(language, utf8));
    EXPECT_GE(voice.Save(owv.c_str(), COAudio::AUDIO_WAVE, true), 0);
    return owv;
}

// The bytes of 16-bit samples, each scaled by gain and saturated.
inline std::vector<BYTE> ScaledBytes(const std::vector<short>& samples, double gain) {
    std::vector<BYTE> bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double v = std::max(-32768.0, std::min(32767.0, samples[i] * gain));
        const auto s = static_cast<std::uint16_t>(static_cast<short>(v));
        bytes[2 * i] = BYTE(s & 0xFF);
        bytes[2 * i + 1] = BYTE(s >> 8);
    }
    return bytes;
}

// A learner saying an English sentence (espeak-ng) after a second of low
// room noise and before two more: what live recording cuts out and grades.
// The speed (words a minute) and espeak-ng voice variant make another speaker.
inline std::vector<short> SpeechBetweenPauses(const std::string& sentence, int speed = 150,
                                              const char* variant = "+m3") {
    std::vector<short> quiet(22050, 0);
    for (std::size_t i = 0; i < quiet.size(); ++i) quiet[i] = short(int(i * 7919 % 61) - 30);
    std::vector<short> samples = quiet;
    const auto& speech = analysisfixture::Speech(analysisfixture::kEnglish, sentence, speed, variant);
    samples.insert(samples.end(), speech.begin(), speech.end());
    samples.insert(samples.end(), quiet.begin(), quiet.end());
    samples.insert(samples.end(), quiet.begin(), quiet.end());
    return samples;
}

}  // namespace performertest

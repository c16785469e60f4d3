// Panels for tests: an owner that records what a panel asks of it, voice
// files made from samples, and a panel whose alignment the test gives (so
// the layout, play and selection are tested without the engine).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/performers/StudentPerformer.h"
#include "app/performers/TeacherPerformer.h"
#include "audio/AudioWave.h"

namespace performertest {

class RecordingOwner : public CPerformerOwner {
public:
    void InvalidateRect(const RECT& rect) override { invalidated.push_back(rect); }
    void SetTimer(UINT id, UINT elapseMs) override { timers[id] = elapseMs; }
    void KillTimer(UINT id) override { timers.erase(id); }
    std::vector<RECT> invalidated;
    std::map<UINT, UINT> timers;
};

// A mono 22,050 Hz voice file of the samples with the creator and sentence.
inline void WriteVoiceFile(const std::string& path, const std::vector<short>& samples, const char* creator,
                           const char* sentence) {
    COAudioWave voice;
    COWave& wave = voice.GetWave();
    wave.BuildFormat(1, 22050, 16);
    wave.SetBufferFrames(reinterpret_cast<BYTE*>(const_cast<short*>(samples.data())), DWORD(samples.size()), true);
    ASSERT_GE(voice.SetCreator(creator), 0);
    ASSERT_GE(voice.SetSentence(sentence), 0);
    ASSERT_GE(voice.Save(path.c_str(), COAudio::AUDIO_WAVE, true), 0) << path;
}

// One word of a given alignment: its text, phonemes and the phoneme start
// frames (phonemes + 1 entries).
struct GivenWord {
    const char* text;
    const char* phonemes;
    std::vector<DWORD> starts;
};

// A panel whose analysis is the given words, speech over frames firstFrame
// to lastFrame; Layout() gives a panel without a recording its blocks, and
// the displayed alignment is the analysed one.
template <class Panel>
class Given : public Panel {
public:
    std::vector<GivenWord> words;
    DWORD firstFrame = 0;
    DWORD lastFrame = 0;

    int AnalyzeSentence() override {
        this->m_objUtteranceAlignment.Init(DWORD(words.size()), nullptr, lastFrame + 1, CWaveFrameDef(), nullptr);
        for (std::size_t i = 0; i < words.size(); ++i) {
            CWordAlignment& w = this->m_objUtteranceAlignment[DWORD(i)];
            w.SetWord(words[i].text);
            w.SetPhonemesAndAllocPhonemeStartFrameArray(words[i].phonemes);
            for (std::size_t p = 0; p < words[i].starts.size(); ++p) w.SetPhonemeStartFrame(DWORD(p), words[i].starts[p]);
            const DWORD syllable[2] = {0, w.GetNumPhonemes()};
            const bool stress[1] = {false};
            w.AllocAndSetSyllableStartPhonemeArray(1, syllable, stress);
            w.InitGrade();
        }
        this->m_nNoSilentWaveStart = int(firstFrame) * this->m_nFrameShift;
        this->m_nNoSilentWaveEnd = int(lastFrame + 1) * this->m_nFrameShift;
        this->m_nNoSilentWaveLength = this->m_nNoSilentWaveEnd - this->m_nNoSilentWaveStart;
        this->m_objDisplayedAlignment = this->m_objUtteranceAlignment;
        return 1;
    }
    void Layout() {
        AnalyzeSentence();
        this->SetPerformerWaveParameter();
    }
    CWordGrade& DisplayedGrade(DWORD word) { return this->m_objDisplayedAlignment[word].GetWordGrade(); }
};
using GivenTeacher = Given<CTeacherPerformer>;
using GivenStudent = Given<CStudentPerformer>;

// The wave and information rectangles of a panel in a 400 x 200 owner.
inline const RECT kWaveRect{20, 10, 420, 110};
inline const RECT kInfoRect{20, 110, 420, 140};

// Sets a panel up as the owner does.
inline void SetUpPanel(CPerformer& panel, CPerformerOwner& owner, COWaveOut& player, BYTE type) {
    panel.SetWaveRect(&kWaveRect);
    panel.SetInformationRect(&kInfoRect);
    panel.SetParentResource(&owner, &player, type);
    panel.SetEngineReferenceData(nullptr, nullptr, 220);
    panel.SetShowingOption(CPerformer::kShowWave | CPerformer::kShowText);
}

}  // namespace performertest

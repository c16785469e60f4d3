// CPhonemeDB: one acoustic-model database: the models of every phoneme of one
// phoneme set, the frame definition they were trained with, the front-end
// options the analysis applies before scoring, and the silence and
// short-pause models. A path containing ".hmm" holds the scrambled form (a
// plain header line with the key, then every model token scrambled); any
// other path the plain form. A loaded database is only read.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>

#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/frontend/HMMDef.h"
#include "engine/frontend/WaveFrame.h"
#include "platform/CString.h"
#include "platform/Types.h"

class CPhonemeDB {
public:
    // The key the program scrambles its databases with unless another is set. Its byte has the
    // high bit set, so no character of the model text (all ASCII) becomes white space or zero.
    static constexpr int kDefaultEncodeKey = 0xA7;
    // Largest number of models a database file may announce.
    static constexpr DWORD kMaxHMMs = 20000;

    CPhonemeDB();
    virtual ~CPhonemeDB();
    CPhonemeDB(const CPhonemeDB&) = delete;
    CPhonemeDB& operator=(const CPhonemeDB&) = delete;

    // 0, or -1 (cannot open, header ended early or too many models), -3 (no such phoneme set, or a
    // model failed: unreadable, or not fitting the engine's frames or its own states, see
    // CHMMDef::FitsFrame), -4 (frame definition missing), -5 (options word missing or too long).
    // A failed load leaves the database empty: no models (GetNumHMMs 0), no phoneme set.
    int LoadFromFile(const char* path);
    // 0, or -1 (cannot create, header not written), -2 (a model cannot be written, the scramble
    // key would make the file unreadable, or the file could not be written out). The file is made
    // whole beside the old one and then renamed over it: a write that fails (a full disk, a killed
    // run) leaves the old file as it was.
    int WriteToFile(const char* path) const;

    CHMMDef* LookupPhonemeLabel(const CString& label) const;
    // The model for a phoneme in context: with the QCP set, "name+right" when there is such a
    // model; otherwise the model labelled name.
    CHMMDef* LookupPhoneme(const CString& name, const CString& left, const CString& right) const;
    CHMMDef* LookupPhoneme(const CString& phonemes, unsigned index) const;

    DWORD GetNumHMMs() const { return m_nHMMs; }
    CHMMDef& GetHMM(unsigned i) { return m_pHMMs[i]; }
    const CHMMDef& GetHMM(unsigned i) const { return m_pHMMs[i]; }
    CWaveFrameDef& GetWaveFrameDef() { return m_waveFrameDef; }
    const CWaveFrameDef& GetWaveFrameDef() const { return m_waveFrameDef; }
    CHMMDef* GetSilenceHMM() const { return m_pSilenceHMM; }
    CHMMDef* GetShortPauseHMM() const { return m_pShortPauseHMM; }
    const CPhonemeSet* GetPhonemeSet() const { return m_pPhonemeSet; }
    void SetPhonemeSet(const CPhonemeSet* set) { m_pPhonemeSet = set; }
    // Changes on construction, on every LoadFromFile and on destruction: whoever keeps model
    // pointers of this database keeps the serial beside them and knows when they went stale.
    std::uint64_t GetLoadSerial() const { return m_nLoadSerial; }
    int GetEncodeKey() const { return m_nEncodeKey; }
    void SetEncodeKey(int key) { m_nEncodeKey = key; }
    int GetVersion() const { return m_nVersion; }
    void SetVersion(int version) { m_nVersion = version; }
    bool UseNormalizedLogEnergy() const { return m_bNormalizedLogEnergy; }
    bool UseNormalizedCepstralMean() const { return m_bNormalizedCepstralMean; }
    bool ZeroSampleMean() const { return m_bZeroSampleMean; }
    bool ApplySignalEnhancement() const { return m_bSignalEnhancement; }

private:
    int LoadFromFile(std::istream& in);
    int LoadFromEncodedFile(std::istream& in);
    int WriteToFile(std::ostream& out) const;
    int WriteToEncodedFile(std::ostream& out) const;
    // The grammar of both forms.
    int Read(std::istream& in, bool scrambled);
    int Write(std::ostream& out, bool scrambled) const;
    void SetOptions(const char* word);
    CString OptionsToString() const;
    void InitOptions();
    void FreePointers();

    DWORD m_nHMMs = 0;
    std::unique_ptr<CHMMDef[]> m_pHMMs;
    CWaveFrameDef m_waveFrameDef;
    CHMMDef* m_pSilenceHMM = nullptr;
    CHMMDef* m_pShortPauseHMM = nullptr;
    const CPhonemeSet* m_pPhonemeSet = nullptr;
    std::uint64_t m_nLoadSerial = 0;
    int m_nEncodeKey = kDefaultEncodeKey;
    int m_nVersion = 0;
    bool m_bNormalizedLogEnergy = false;
    bool m_bNormalizedCepstralMean = false;
    bool m_bZeroSampleMean = false;
    bool m_bSignalEnhancement = false;
};

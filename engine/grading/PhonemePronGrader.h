// A phoneme of an utterance named by word and position, and a registry that owns one
// per-phoneme pronunciation grader per phoneme character. The per-phoneme graders grade nothing
// yet: their grading operation gives 0.
#pragma once

#include <map>
#include <memory>

class CPhonemeIndex {
public:
    CPhonemeIndex() = default;
    CPhonemeIndex(const CPhonemeIndex&) = default;
    CPhonemeIndex& operator=(const CPhonemeIndex&) = default;
    virtual ~CPhonemeIndex() = default;

    unsigned int GetWordIndex() const { return m_nWordIndex; }
    void SetWordIndex(unsigned int index) { m_nWordIndex = index; }
    unsigned int GetPhonemeIndex() const { return m_nPhonemeIndex; }
    void SetPhonemeIndex(unsigned int index) { m_nPhonemeIndex = index; }

private:
    unsigned int m_nWordIndex = 0;
    unsigned int m_nPhonemeIndex = 0;
};

class CPhonemePronGrader {
public:
    CPhonemePronGrader(char first, char second) : m_cFirst(first), m_cSecond(second) {}
    CPhonemePronGrader(const CPhonemePronGrader&) = delete;
    CPhonemePronGrader& operator=(const CPhonemePronGrader&) = delete;
    virtual ~CPhonemePronGrader() = default;

    virtual int Grade() { return 0; }

    char GetFirstPhoneme() const { return m_cFirst; }
    char GetSecondPhoneme() const { return m_cSecond; }

private:
    char m_cFirst;
    char m_cSecond;
};

// The Mandarin finals "i" and "u".
class CPhonemePronGrader_QCP_I : public CPhonemePronGrader {
public:
    CPhonemePronGrader_QCP_I() : CPhonemePronGrader('-', 0) {}
};

class CPhonemePronGrader_QCP_U : public CPhonemePronGrader {
public:
    CPhonemePronGrader_QCP_U() : CPhonemePronGrader('-', 0) {}
};

class CPhonemePronGraderMap {
public:
    CPhonemePronGraderMap() = default;
    CPhonemePronGraderMap(const CPhonemePronGraderMap&) = delete;
    CPhonemePronGraderMap& operator=(const CPhonemePronGraderMap&) = delete;
    virtual ~CPhonemePronGraderMap() { Clear(); }

    // Fills the registry.
    virtual void InitGraders() = 0;

    // Null when the character has no grader; an empty registry is filled first.
    CPhonemePronGrader* GetGrader(char phoneme);
    // The registry owns the grader from now on; another grader stored under the character is
    // deleted, the same one is kept.
    CPhonemePronGrader* SetGrader(char phoneme, CPhonemePronGrader* grader);
    void Clear() { m_Graders.clear(); }

private:
    std::map<int, std::unique_ptr<CPhonemePronGrader>> m_Graders;
};

class CPhonemePronGraderMap_QCP : public CPhonemePronGraderMap {
public:
    void InitGraders() override;
};

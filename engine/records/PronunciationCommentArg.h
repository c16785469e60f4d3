// CPronunciationCommentArg: one pronunciation comment of a word grade, a type identifier with up to
// two numbers and one text. A word grade holds one per phoneme; the random grading writes them
// (type = the phoneme's index, number 0 = the phoneme character), every other grader leaves them
// default-constructed. A plain value record: copy and assignment copy every field.
#pragma once

#include "platform/CString.h"

class CPronunciationCommentArg {
public:
    static constexpr unsigned kNumNumericArguments = 2;

    CPronunciationCommentArg() = default;
    CPronunciationCommentArg(const CPronunciationCommentArg&) = default;
    CPronunciationCommentArg& operator=(const CPronunciationCommentArg&) = default;
    virtual ~CPronunciationCommentArg() = default;

    int GetTypeID() const { return m_nTypeID; }
    void SetTypeID(int id) { m_nTypeID = id; }
    // Argument 0 or 1; -1 for any other index.
    int GetNumericArgument(unsigned index) const {
        return index < kNumNumericArguments ? m_nNumericArguments[index] : -1;
    }
    // Sets argument 0 or 1; any other index is ignored.
    void SetNumericArgument(unsigned index, int value) {
        if (index < kNumNumericArguments) m_nNumericArguments[index] = value;
    }
    const CString& GetStringArgument() const { return m_strStringArgument; }
    void SetStringArgument(const char* text) { m_strStringArgument = text; }

private:
    int m_nTypeID = 0;
    int m_nNumericArguments[kNumNumericArguments] = {0, 0};
    CString m_strStringArgument;
};

// CTeacherPerformer: the panel of the teacher's reference recording of the
// current sentence. Open (CPerformer) analyses it as the reference; it plays
// at normal speed or, stretched without a change of pitch, slower.
#pragma once

#include "app/performers/Performer.h"

class CTeacherPerformer : public CPerformer {
public:
    enum ErrorType : int {
        ERR_TEACHER_UNKNOWN = static_cast<int>(0xF000063F),
    };
    static constexpr unsigned kTeacherErrorBase = 0xF00005DC;

    CTeacherPerformer() = default;
    ~CTeacherPerformer() override = default;

    // Plays the displayed range stretched by 1 / dNewSpeedRate (the main
    // window passes 0.7); the indicator spans the whole wave width. 1, -1
    // when the recording cannot be stretched, or Play's code.
    int PlaySlowSpeed(double dNewSpeedRate);
};

// The sentence without its pronunciation escapes: every span from a "|" to
// the next "|", both bars included, is dropped; a "|" without its closing bar
// drops the rest. The text is at most 259 bytes (a longer one is cut there,
// on a whole character: two bytes for any byte of 0x80 or above); szStr
// holds the result. A null szStr does nothing.
void RemoveEscapedStringFromSentence(char* szStr);

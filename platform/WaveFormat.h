// The wave format record of the system's multimedia interface.
#pragma once

#include "platform/Types.h"

enum : WORD { WAVE_FORMAT_PCM = 1 };

struct WAVEFORMATEX {
    WORD wFormatTag;  // 1 = PCM
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;  // bytes of one sample frame
    WORD wBitsPerSample;
    WORD cbSize;  // size of extra format bytes that follow (none here)
};

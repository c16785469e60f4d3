// COVoiceFormatConverter: turns one voice object into another of a different
// kind. An undecoded payload of a plain voice object becomes a PCM, MP3 or Ogg
// voice object; PCM becomes MP3 by encoding and MP3 becomes PCM by decoding
// (libmp3lame). There is no Ogg codec: every conversion into or out of Ogg
// fails with ERR_NO_OGG_CODEC.
//
// MP3 encoding takes 16-bit PCM with one or two channels and refuses any
// other wave with -1. Decodings are serialised under one process-wide lock
// (the decoder library shares one output buffer among its handles); encodings
// run side by side. An encoding or decoding whose output would pass
// kMaxOutputBytes is refused with ERR_TOO_LONG; a decoding longer than a
// sentence can be (kMaxSentenceSec) with ERR_SENTENCE_TOO_LONG, as soon as
// it passes the bound, so no more than a sentence's samples are ever held.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

#include "audio/Wave.h"
#include "platform/Types.h"

struct lame_global_struct;
class COAudio;
class COWave;
class COMP3;
class COOgg;

class COVoiceFormatConverter {
public:
    enum ErrorType : int {
        ERR_MEMORY_EXCEPTION = static_cast<int>(0xF000025C),
        ERR_FILE_EXCEPTION = static_cast<int>(0xF000025D),
        ERR_OTHER_EXCEPTION = static_cast<int>(0xF000025E),
        ERR_NO_CONVERSION = static_cast<int>(0xF0000262),
        ERR_NO_OGG_CODEC = static_cast<int>(0xF0000263),
        ERR_TOO_LONG = static_cast<int>(0xF0000264),  // the output would pass kMaxOutputBytes
        ERR_SENTENCE_TOO_LONG = static_cast<int>(0xF0000265),  // a decoding past kMaxSentenceSec
        ERR_UNKNOWN = static_cast<int>(0xF00002BB),
    };

    // Bytes one MP3 encoding or decoding may produce: the largest payload a voice file holds
    // (2 GB, what the header reader accepts) less the RIFF header a decoded wave's payload carries.
    static constexpr std::uint64_t kMaxOutputBytes = INT_MAX - 44;
    // The longest sentence a voice file holds, in seconds of decoded sound (ten minutes).
    static constexpr std::uint64_t kMaxSentenceSec = 600;

    COVoiceFormatConverter() = default;

    int Convert(COAudio* Source, COAudio* Destination);

    // Bit rate (kilobits per second) of every later MP3 encoding; returns the previous one.
    static int SetMp3ConverterBitRate(int nBitRate);

private:
    // The buffer converters. Output buffers come from the C heap (malloc/realloc);
    // the caller passes *OutputBuffer == nullptr and frees the result with free().
    // Results: bytes produced, or a negative code.
    static int VamloBufferConverterWaveToMP3(const WAVEFORMATEX* WaveFormat, const unsigned char* InputBuffer,
                                             DWORD dwInputBufferSize, unsigned char** OutputBuffer,
                                             int nEncodingQuality, int nEncodingBitRate);
    static int VamloBufferConverterMP3ToWave(WAVEFORMATEX* WaveFormat, const unsigned char* InputBuffer,
                                             DWORD dwInputBufferSize, unsigned char** OutputBuffer,
                                             std::uint64_t maxOutputBytes = kMaxOutputBytes);
    static int VamloBufferConverterWaveToOgg(const WAVEFORMATEX* WaveFormat, const unsigned char* InputBuffer,
                                             DWORD dwInputBufferSize, unsigned char** OutputBuffer,
                                             float fQuality);
    static int VamloBufferConverterOggToWave(WAVEFORMATEX* WaveFormat, const unsigned char* InputBuffer,
                                             DWORD dwInputBufferSize, unsigned char** OutputBuffer);

    int ConvertAudioToWave(COAudio* Source, COWave* Destination);
    int ConvertAudioToMP3(COAudio* Source, COMP3* Destination);
    int ConvertAudioToOgg(COAudio* Source, COOgg* Destination);
    int ConvertWaveToMP3(COWave* Source, COMP3* Destination);
    int ConvertMP3ToWave(COMP3* Source, COWave* Destination);
    int ConvertWaveToOgg(COWave* Source, COOgg* Destination);
    int ConvertOggToWave(COOgg* Source, COWave* Destination);

    // Writes the encoder's information tag over the stream's first frame.
    static int SetMP3VBRTag(unsigned char* Mp3Buffer, int nMp3BufferSize, lame_global_struct* gf);

    static std::atomic<int> m_nMp3ConverterBitRate;

    friend class ConverterTestAccess;  // the tests' way to the buffer converters
};

// COAudio: the base of every voice object. It holds the voice-file header,
// the payload exactly as it stands in the file (a RIFF WAVE image, an MP3
// stream or an Ogg stream) and a flags word telling what the payload is, how
// the file carries it and which voice class the object is. It recognises
// voice files and bare WAVE, MP3 and Ogg files, reads and unscrambles the
// payload, saves it with or without the header and converts itself into
// another voice object.
#pragma once

#include <memory>

#include "audio/VoiceHeader.h"
#include "platform/CString.h"
#include "platform/File.h"
#include "platform/Types.h"

class COAudio {
public:
    enum AudioType : int { AUDIO_NONE = 0, AUDIO_WAVE = 1, AUDIO_MP3 = 2, AUDIO_OGG = 3 };
    enum FileHeaderOption : int {
        HEADER_UNDECIDED = 0x00,  // loading runs the detection
        HEADER_PLAIN = 0x10,      // voice-file header, payload unchanged
        HEADER_NONE = 0x20,       // bare file
        HEADER_SCRAMBLED = 0x30,  // voice-file header, first payload bytes scrambled
    };
    enum ObjectType : int {
        OBJECT_AUDIO = 0x100,
        OBJECT_WAVE = 0x200,
        OBJECT_MP3 = 0x300,
        OBJECT_OGG = 0x400
    };
    enum ErrorType : int {
        ERR_OPEN_FILE = static_cast<int>(0xF00000C9),
        ERR_MEMORY_EXCEPTION = static_cast<int>(0xF00000CD),
        ERR_FILE_EXCEPTION = static_cast<int>(0xF00000CE),
        ERR_OTHER_EXCEPTION = static_cast<int>(0xF00000CF),
        ERR_UNKNOWN_FILE = static_cast<int>(0xF00000D2),
        ERR_VOICE_TYPE = static_cast<int>(0xF00000D4),
        ERR_FILE_LENGTH = static_cast<int>(0xF00000D5),
        ERR_BUFFER = static_cast<int>(0xF00000D6),
        ERR_SCRAMBLED_WAVE = static_cast<int>(0xF00000D7),  // a wave payload is never stored scrambled
        ERR_UNKNOWN = static_cast<int>(0xF000012B),
    };

    // At most this many leading payload bytes are scrambled.
    static constexpr int kScrambledBytes = 4096;
    // The byte those payload bytes are combined with (exclusive or): a constant of the file format.
    static constexpr BYTE kScramblingByte = 0xA7;

    COAudio();
    explicit COAudio(const CString& path);
    COAudio(const COAudio& rhs);
    COAudio& operator=(const COAudio& rhs);
    virtual ~COAudio();

    virtual int Load(CFile* file);
    virtual int Load(const CString& path);
    virtual int LoadOWVHeader(CFile* file);
    virtual int Save(CFile* file);
    virtual int Save(const CString& path);
    virtual int Close();
    virtual int ConvertFormat(COAudio* destination);

    int SaveOWVHeader(CFile* file);
    void EnableHeader();
    void DisableHeader();

    int GetFileHeaderOption() const;
    int SetFileHeaderOption(FileHeaderOption option);
    int GetVoiceFormat() const;
    int SetVoiceFormat(AudioType type);
    int GetObjectType() const;
    int SetObjectType(ObjectType type);
    int GetFileSize() const;
    int SetFileSize(DWORD size);

    DSOWVHEAD& GetOWVHeader();
    const DSOWVHEAD& GetOWVHeader() const;
    int SetOWVHeader(const DSOWVHEAD& header);

    BYTE* GetDataBuffer() { return m_DataBuffer.get(); }
    const BYTE* GetDataBuffer() const { return m_DataBuffer.get(); }
    int GetDataBufferSize() const;
    int SetDataBuffer(const BYTE* bytes, int size);
    int ReleaseDataBuffer();

protected:
    // Scrambling and unscrambling are the same operation: the first bytes (at
    // most kScrambledBytes) are combined with the format's scrambling byte when
    // the header option is HEADER_SCRAMBLED. Both return the bytes changed.
    int Decode(void* buffer, int size);
    int Encode(void* buffer, int size);

    // Writes size payload bytes at the file's position, scrambling a copy of
    // the leading bytes when the header option asks for it: the caller's bytes
    // never change, so saving twice writes the same file.
    int WritePayload(CFile* file, const BYTE* bytes, int size);

    // The flags bits of a field replaced by those of value.
    int ReplaceFlags(DWORD mask, DWORD value);

private:
    int ReadVoiceData(CFile* file);
    // Detection found this option and payload kind: ORs them into the flags and types the header.
    void MarkDetected(FileHeaderOption option, AudioType type);
    int Scramble(void* buffer, int size, const char* function, const char* startText, const char* endText);
    void CopyFrom(const COAudio& rhs, const char* function);

    DWORD m_dwFlags;
    int m_nDataBufferSize;
    DSOWVHEAD m_Header;
    std::unique_ptr<BYTE[]> m_DataBuffer;
    int m_nAllocatedSize;
};

// A memory file over a voice object's payload (never longer than the buffer,
// whatever the header's payload size claims), detached when it goes out of use.
class CPayloadFile {
public:
    explicit CPayloadFile(COAudio& owner);
    ~CPayloadFile();
    CPayloadFile(const CPayloadFile&) = delete;
    CPayloadFile& operator=(const CPayloadFile&) = delete;
    CFile* file() { return &m_file; }

private:
    CMemFile m_file;
};

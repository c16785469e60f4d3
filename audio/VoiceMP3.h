// MP3 voice files. CMP3 holds an MP3 byte stream with its stream description;
// COMP3 is the voice object whose payload is MP3: a voice-file header
// followed by the MP3 bytes (the leading ones scrambled when the header option
// says so), or the MP3 bytes alone in a bare file. Neither class decodes MP3;
// the format converter does.
#pragma once

#include <lame/lame.h>

#include <memory>

#include "audio/VoiceObject.h"
#include "platform/Archive.h"
#include "platform/CString.h"
#include "platform/File.h"
#include "platform/Types.h"

class CMP3 : public CObject {
public:
    enum ErrorType : int {
        ERR_MEMORY_EXCEPTION = static_cast<int>(0xF0000130),
        ERR_FILE_EXCEPTION = static_cast<int>(0xF0000131),
        ERR_OTHER_EXCEPTION = static_cast<int>(0xF0000132),
        ERR_EMPTY_FILE = static_cast<int>(0xF0000134),
        ERR_BUFFER = static_cast<int>(0xF0000136),
        ERR_UNKNOWN = static_cast<int>(0xF000018F),
    };

    CMP3();
    CMP3(const CMP3& rhs);
    CMP3& operator=(const CMP3& rhs);
    ~CMP3() override;

    virtual int Load(CFile* file);
    virtual int Load(const CString& path);
    virtual int Save(CFile* file);
    virtual int Save(const CString& path);
    virtual int Close();

    unsigned char* GetMP3DataBuffer();
    const unsigned char* GetMP3DataBuffer() const { return m_pData.get(); }
    int GetMP3DataBufferSize() const { return m_nDataSize; }
    mp3data_struct& GetMP3DataStruct();
    const mp3data_struct& GetMP3DataStruct() const;
    int SetMP3DataStruct(const mp3data_struct& info);
    int SetMP3DataBuffer(const unsigned char* source, int size);

private:
    void CopyFrom(const CMP3& rhs);

    mp3data_struct m_Info;
    std::unique_ptr<unsigned char[]> m_pData;
    int m_nDataSize;
    int m_nAllocatedSize;
};

class COMP3 : public CMP3, public COAudio {
public:
    enum ErrorType : int {
        ERR_MEMORY_EXCEPTION = static_cast<int>(0xF0000194),
        ERR_FILE_EXCEPTION = static_cast<int>(0xF0000195),
        ERR_OTHER_EXCEPTION = static_cast<int>(0xF0000196),
        ERR_UNKNOWN = static_cast<int>(0xF00001F3),
    };

    COMP3();
    explicit COMP3(const CString& path);
    COMP3(const COMP3& rhs) = default;
    COMP3& operator=(const COMP3& rhs) = default;
    ~COMP3() override;

    int Load(CFile* file) override;
    int Load(const CString& path) override;
    int LoadContent(CFile* file);
    int Save(CFile* file) override;
    int Save(const CString& path) override;
    int Close() override;
};

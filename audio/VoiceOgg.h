// Ogg voice files. Ogg payloads are recognised, kept and written back, never
// decoded: COgg holds an Ogg byte stream with its Vorbis stream description,
// COOgg is the voice object whose payload is Ogg. Neither class logs or
// catches anything: file and memory exceptions reach the caller.
#pragma once

#include <memory>

#include "audio/VoiceObject.h"
#include "platform/Archive.h"
#include "platform/CString.h"
#include "platform/File.h"
#include "platform/Types.h"

// The Vorbis stream description; nothing fills or reads it beyond copying it.
struct vorbis_info {
    int version;
    int channels;
    int rate;
    int bitrate_upper;
    int bitrate_nominal;
    int bitrate_lower;
    int bitrate_window;
    void* codec_setup;
};

class COgg : public CObject {
public:
    enum ErrorType : int {
        ERR_BUFFER = static_cast<int>(0xF000032A),  // data and size disagree
    };

    COgg();
    COgg(const COgg& rhs);
    COgg& operator=(const COgg& rhs);
    ~COgg() override;

    virtual int Load(CFile* file);
    virtual int Load(const CString& path);
    virtual int Save(CFile* file);
    virtual int Save(const CString& path);

    char* GetOggDataBuffer() { return m_pData.get(); }
    const char* GetOggDataBuffer() const { return m_pData.get(); }
    int GetOggDataBufferSize() const { return m_nDataSize; }
    vorbis_info& GetOggVorbisInfo() { return m_Info; }
    const vorbis_info& GetOggVorbisInfo() const { return m_Info; }
    int SetOggVorbisInfo(const vorbis_info& info);
    int SetOggDataBuffer(const char* source, int size);

private:
    void CheckInvariant(const COgg& rhs) const;
    void CopyData(const COgg& rhs);

    vorbis_info m_Info;
    int m_nDataSize;
    std::unique_ptr<char[]> m_pData;
    int m_nAllocatedSize;
};

class COOgg : public COgg, public COAudio {
public:
    COOgg();
    explicit COOgg(const CString& path);
    COOgg(const COOgg& rhs) = default;
    COOgg& operator=(const COOgg& rhs) = default;
    ~COOgg() override = default;

    // Reads the whole file as Ogg bytes, header or not: for bare Ogg files.
    int Load(const CString& path) override;
    int Load(CFile* file) override;
    int LoadContent(CFile* file);
    int Save(const CString& path) override;
    int Save(CFile* file) override;
};

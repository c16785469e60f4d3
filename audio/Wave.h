// PCM waves: CWaveBuffer, an owned block of sample bytes, and CWave, a wave
// format and its samples, with RIFF WAVE files (the canonical 44-byte header
// form) and archive support (run-time class "CWave", schema 1).
//
// Sizes and counts are in bytes throughout: GetNumSamples is the number of
// bytes; callers divide by the block align for sample frames. The samples are
// set through SetBufferBytes or SetBufferFrames, whose names carry the unit.
//
// Failures are thrown: CFileException for files (a malformed WAV image gives
// cause invalidFile with OS error -1 and the file's name), CMemoryException
// when memory runs out. A Load that fails leaves the wave as it was.
#pragma once

#include "platform/Archive.h"
#include "platform/File.h"
#include "platform/Types.h"
#include "platform/WaveFormat.h"

class CWaveBuffer {
public:
    CWaveBuffer() = default;
    virtual ~CWaveBuffer();
    CWaveBuffer(const CWaveBuffer&) = delete;
    CWaveBuffer& operator=(const CWaveBuffer&) = delete;

    BYTE* GetBuffer() const { return m_pBytes; }
    DWORD GetBytesCount() const { return m_nBytes; }

    // Growing gives a new block of n zero bytes (the old content is not kept);
    // shrinking keeps the block and its leading bytes.
    void SetBytesCount(DWORD n);
    // SetBytesCount(n), then copies n bytes from source.
    void CopyBuffer(const void* source, DWORD n);
    // Takes ownership of block (allocated with new BYTE[]); the held block is
    // released unless it is the same one.
    void SetBuffer(BYTE* block, DWORD n);
    // Reverses the order of the frames of frameBytes bytes in place; bytes of a
    // last, incomplete frame stay at the end. Reversing twice restores the
    // bytes. frameBytes 0 counts as 1.
    void Reverse(UINT frameBytes = 1);

private:
    BYTE* m_pBytes = nullptr;
    DWORD m_nBytes = 0;
};

class CWave : public CObject {
    DECLARE_SERIAL(CWave)

public:
    CWave();
    CWave(const CWave& other);
    CWave& operator=(const CWave& other);
    ~CWave() override;

    // A PCM format; empties the buffer (its block stays allocated).
    void BuildFormat(WORD channels, DWORD samplesPerSec, WORD bitsPerSample);
    WAVEFORMATEX GetFormat() const { return m_pcmWaveFormat; }

    BYTE* GetBuffer() const { return m_buffer.GetBuffer(); }
    DWORD GetBufferSize() const { return m_buffer.GetBytesCount(); }
    DWORD GetNumSamples() const { return m_buffer.GetBytesCount(); }
    // Reverses the sample frames in place and returns the block. Calling it
    // again restores the original order.
    BYTE* GetReverseBuffer();

    // Replaces the samples with byteCount bytes. copy true: copies them; copy
    // false: takes ownership of bytes (allocated with new BYTE[]).
    void SetBufferBytes(BYTE* bytes, DWORD byteCount, bool copy);
    // The same with frameCount sample frames of the current format (block
    // align bytes each). More than 4 GB throws CMemoryException before
    // anything changes (ownership is then not taken).
    void SetBufferFrames(BYTE* bytes, DWORD frameCount, bool copy);

    // Reads a RIFF WAVE image from the file's current position.
    void Load(CFile* file);
    void Load(const char* fileName);
    // Writes the 44-byte header and the bytes at the file's current position.
    void Save(CFile* file);
    void Save(const char* fileName);

    void Serialize(CArchive& ar) override;

protected:
    // Called after either setter replaced the samples.
    virtual void OnBufferSet() {}

    CWaveBuffer m_buffer;
    WAVEFORMATEX m_pcmWaveFormat;
};

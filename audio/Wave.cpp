/*
 * Keeps PCM samples with their format and turns them into RIFF WAVE images and back. CWave leaves
 * ownership of the bytes to CWaveBuffer; both setters end in SetBufferBytes, which calls
 * OnBufferSet, while loading, copying and BuildFormat work on the buffer directly. The format has
 * to be in place before SetBufferFrames, which sizes frames by its block align, and BuildFormat
 * drops the samples, so it must come before they are set. Numbers in the image are little-endian
 * and pass through the put and get helpers.
 */
#include "audio/Wave.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

IMPLEMENT_SERIAL(CWave, CObject, 1)

// ---- CWaveBuffer ----

CWaveBuffer::~CWaveBuffer() { delete[] m_pBytes; }

// The byte count doubles as the known capacity: after 100 bytes and then 0, asking for 40
// allocates again. The new block is obtained before the old one is freed, so a failure leaves the
// buffer unchanged.
void CWaveBuffer::SetBytesCount(DWORD n) {
    if (n > m_nBytes) {
        BYTE* block = new (std::nothrow) BYTE[n]();
        if (!block) throw CMemoryException();
        delete[] m_pBytes;
        m_pBytes = block;
    }
    m_nBytes = n;
}

// Growing frees the held block before the copy, so source must not lie in it when n exceeds the
// current count; otherwise memmove allows overlap.
void CWaveBuffer::CopyBuffer(const void* source, DWORD n) {
    SetBytesCount(n);
    if (n) std::memmove(m_pBytes, source, n);
}

void CWaveBuffer::SetBuffer(BYTE* block, DWORD n) {
    if (block != m_pBytes) delete[] m_pBytes;
    m_pBytes = block;
    m_nBytes = n;
}

void CWaveBuffer::Reverse(UINT frameBytes) {
    if (frameBytes == 0) frameBytes = 1;
    DWORD frames = m_nBytes / frameBytes;
    // Leaving here also keeps frames - 1 below from wrapping when there are no frames.
    if (frames < 2) return;
    // With 10 bytes and 4-byte frames, bytes 0 to 3 and 4 to 7 change places and the last two
    // stay.
    for (DWORD i = 0, j = frames - 1; i < j; ++i, --j)
        std::swap_ranges(m_pBytes + static_cast<size_t>(i) * frameBytes,
                         m_pBytes + static_cast<size_t>(i + 1) * frameBytes,
                         m_pBytes + static_cast<size_t>(j) * frameBytes);
}

// ---- CWave ----

namespace {

constexpr DWORD kHeaderBytes = 44;

void putWord(BYTE* p, WORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

void putDword(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

WORD getWord(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

DWORD getDword(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

// Reads a RIFF WAVE image. Chunks are walked by their declared sizes; the
// format chunk (16 or 18 bytes) must come before the data chunk.
class WavReader {
public:
    explicit WavReader(CFile* file) : m_file(file) {}

    [[noreturn]] void Invalid() const {
        throw CFileException(CFileException::invalidFile, -1, m_file->GetFilePath().GetString());
    }

    void ReadExactly(void* buf, UINT count) {
        if (m_file->Read(buf, count) != count) Invalid();
    }

    DWORD ReadDword() {
        BYTE b[4];
        ReadExactly(b, 4);
        return getDword(b);
    }

    // Skips a chunk body of size bytes and its pad byte; the file must hold them.
    void Skip(DWORD size) {
        // Chunk bodies are padded to an even length, so size 5 skips 6 bytes; the 64-bit sum keeps
        // the largest odd size from wrapping to 0.
        ULONGLONG want = static_cast<ULONGLONG>(size) + (size & 1);
        ULONGLONG pos = m_file->GetPosition();
        ULONGLONG length = m_file->GetLength();
        if (pos > length || want > length - pos) Invalid();
        m_file->Seek(static_cast<LONGLONG>(want), CFile::current);
    }

    // The bytes the file still holds after its current position.
    ULONGLONG Remaining() const {
        ULONGLONG pos = m_file->GetPosition(), length = m_file->GetLength();
        return pos < length ? length - pos : 0;
    }

private:
    CFile* m_file;
};

void printTag(const char* what, const BYTE* tag, size_t n) {
    char text[9] = {};
    std::memcpy(text, tag, std::min<size_t>(n, 8));
    std::fprintf(stderr, "%s <%s>\n", what, text);
}

}  // namespace

CWave::CWave() : m_pcmWaveFormat{WAVE_FORMAT_PCM, 0, 0, 0, 0, 0, 0} {}

CWave::CWave(const CWave& other) : CObject(other), m_pcmWaveFormat(other.m_pcmWaveFormat) {
    m_buffer.CopyBuffer(other.GetBuffer(), other.GetBufferSize());
}

CWave& CWave::operator=(const CWave& other) {
    if (this == &other) return *this;
    m_pcmWaveFormat = other.m_pcmWaveFormat;
    m_buffer.CopyBuffer(other.GetBuffer(), other.GetBufferSize());
    return *this;
}

CWave::~CWave() = default;

void CWave::BuildFormat(WORD channels, DWORD samplesPerSec, WORD bitsPerSample) {
    m_pcmWaveFormat.wFormatTag = WAVE_FORMAT_PCM;
    m_pcmWaveFormat.nChannels = channels;
    m_pcmWaveFormat.nSamplesPerSec = samplesPerSec;
    m_pcmWaveFormat.wBitsPerSample = bitsPerSample;
    // Two channels of 16 bits give 4 bytes per frame, and at 8000 frames a second the rate below
    // is 32000 bytes.
    m_pcmWaveFormat.nBlockAlign = static_cast<WORD>((static_cast<DWORD>(channels) * bitsPerSample) / 8);
    m_pcmWaveFormat.nAvgBytesPerSec =
        (static_cast<DWORD>(channels) * static_cast<DWORD>(bitsPerSample) * samplesPerSec) / 8;
    m_buffer.SetBytesCount(0);
}

BYTE* CWave::GetReverseBuffer() {
    m_buffer.Reverse(m_pcmWaveFormat.nBlockAlign);
    return m_buffer.GetBuffer();
}

void CWave::SetBufferBytes(BYTE* bytes, DWORD byteCount, bool copy) {
    if (copy)
        m_buffer.CopyBuffer(bytes, byteCount);
    else
        m_buffer.SetBuffer(bytes, byteCount);
    // Comes last so that the hook sees the new size; a failed copy throws before reaching it.
    OnBufferSet();
}

void CWave::SetBufferFrames(BYTE* bytes, DWORD frameCount, bool copy) {
    // Multiplied in 64 bits so that overflow shows: 0x40000000 frames of 4 bytes make 0x100000000,
    // one above the limit.
    const std::uint64_t byteCount = std::uint64_t(frameCount) * m_pcmWaveFormat.nBlockAlign;
    if (byteCount > 0xFFFFFFFFu) throw CMemoryException();
    SetBufferBytes(bytes, DWORD(byteCount), copy);
}

void CWave::Load(CFile* file) {
    WavReader in(file);
    BYTE tag[8] = {};

    if (file->Read(tag, 4) != 4 || std::memcmp(tag, "RIFF", 4) != 0) {
        printTag("RIFF is not", tag, 4);
        in.Invalid();
    }
    in.ReadDword();  // the RIFF size: the chunks' own sizes are what count
    // Cleared so that a short read reports only the bytes it got, not what is left of the first
    // tag.
    std::memset(tag, 0, sizeof tag);
    if (file->Read(tag, 4) != 4 || std::memcmp(tag, "WAVE", 4) != 0) {
        printTag("WAVEfmt is not", tag, 4);
        in.Invalid();
    }

    // Collected locally and stored only together with the samples, so a failure on the way cannot
    // pair a new format with old samples.
    WAVEFORMATEX format{};
    bool haveFormat = false;
    // Ends only at a data chunk or by an exception: a file that runs out of chunks first fails in
    // ReadExactly. Chunks after the data are not read.
    for (;;) {
        BYTE id[4];
        in.ReadExactly(id, 4);
        DWORD size = in.ReadDword();
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (size != 16 && size != 18) in.Invalid();
            BYTE f[16];
            in.ReadExactly(f, 16);
            format.wFormatTag = getWord(f);
            format.nChannels = getWord(f + 2);
            format.nSamplesPerSec = getDword(f + 4);
            format.nAvgBytesPerSec = getDword(f + 8);
            format.nBlockAlign = getWord(f + 12);
            format.wBitsPerSample = getWord(f + 14);
            format.cbSize = 0;
            in.Skip(size - 16);  // the extra-format size, when present
            haveFormat = true;
        } else if (std::memcmp(id, "data", 4) == 0) {
            if (!haveFormat) {
                printTag("WAVEfmt is not", id, 4);
                in.Invalid();
            }
            // The declared size never sizes the block by itself: what the file
            // holds is read, and a short data chunk is padded with zeros up to
            // its declared size only while the padding is no larger than the
            // bytes present (a cut-off file); otherwise the wave holds what
            // is there.
            ULONGLONG present = std::min<ULONGLONG>(size, in.Remaining());
            // Declared 1000 with 600 present gives 1000, the last 400 zero; with 400 present, 600
            // would be missing, so the count is 400.
            DWORD count = (size - present <= present) ? size : static_cast<DWORD>(present);
            BYTE* block = nullptr;
            if (count) {
                block = new (std::nothrow) BYTE[count]();
                if (!block) throw CMemoryException();
                // Nothing owns the block until SetBuffer takes it, so an exception has to free it
                // here.
                try {
                    file->Read(block, static_cast<UINT>(present));
                } catch (...) {
                    delete[] block;
                    throw;
                }
            }
            m_buffer.SetBuffer(block, count);
            m_pcmWaveFormat = format;
            return;
        } else {
            in.Skip(size);
        }
    }
}

void CWave::Load(const char* fileName) {
    CFile file(fileName, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary);
    Load(&file);
    file.Close();
}

void CWave::Save(CFile* file) {
    DWORD n = GetBufferSize();
    BYTE h[kHeaderBytes];
    std::memcpy(h, "RIFF", 4);
    // The 36 bytes are what lies between this field and the samples: 4 for the WAVE tag, 24 for
    // the format chunk and 8 for the data chunk's header. With 1000 sample bytes the field holds
    // 1036.
    putDword(h + 4, n + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putDword(h + 16, 16);
    putWord(h + 20, m_pcmWaveFormat.wFormatTag);
    putWord(h + 22, m_pcmWaveFormat.nChannels);
    putDword(h + 24, m_pcmWaveFormat.nSamplesPerSec);
    putDword(h + 28, m_pcmWaveFormat.nAvgBytesPerSec);
    putWord(h + 32, m_pcmWaveFormat.nBlockAlign);
    putWord(h + 34, m_pcmWaveFormat.wBitsPerSample);
    std::memcpy(h + 36, "data", 4);
    putDword(h + 40, n);
    file->Write(h, kHeaderBytes);
    if (n) file->Write(GetBuffer(), n);
}

void CWave::Save(const char* fileName) {
    CFile file(fileName, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive | CFile::typeBinary);
    Save(&file);
    file.Close();
}

// The archived form is the same RIFF image as a WAV file, read and written through the archive's
// own file.
void CWave::Serialize(CArchive& ar) {
    if (ar.IsLoading())
        Load(ar.GetFile());
    else
        Save(ar.GetFile());
}

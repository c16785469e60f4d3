/*
 * Converts voice recordings between wave and MP3 in memory with LAME, and moves container payloads
 * of wave, MP3 or Ogg kind into typed audio objects. Convert picks a pair method by the object
 * types of both ends; the container methods read the payload straight into the target when the
 * formats match, or through a temporary object that converts itself. The pair methods carry over
 * the OWV header and header option and leave the samples to the raw-buffer coders, which fill a
 * C-heap buffer the caller frees. Negative results mean failure. Conversions share the MP3 bit
 * rate, which is atomic, and the decoder library, which is locked.
 */
#include "audio/VoiceFormatConverter.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <mutex>

#include "audio/ErrorReport.h"
#include "audio/VoiceErrors.h"
#include "audio/VoiceMP3.h"
#include "audio/VoiceOgg.h"
#include "audio/VoiceWave.h"

// Bit rate in kbit/s for lame_set_brate. ConvertWaveToMP3 loads it once per conversion, so a
// change from another thread affects later conversions and not one already encoding.
std::atomic<int> COVoiceFormatConverter::m_nMp3ConverterBitRate{128};

namespace {

// Aggregate initialisation goes by position, so the order here must stay that of the CatchCodes
// fields: memory, file, other, unknown.
const voice::CatchCodes kConverterCodes{
    COVoiceFormatConverter::ERR_MEMORY_EXCEPTION, COVoiceFormatConverter::ERR_FILE_EXCEPTION,
    COVoiceFormatConverter::ERR_OTHER_EXCEPTION, COVoiceFormatConverter::ERR_UNKNOWN};

constexpr int kFrameSamples = 1152;    // sample frames per MP3 frame, the most a pass encodes
// LAME's worst case for one pass is 1.25 bytes per sample plus 7200, here 1440 + 7200 = 8640
// bytes, so 16384 leaves room. Raising kFrameSamples means checking this again. The flush and the
// tag frame use buffers of the same size.
constexpr int kMp3PassBuffer = 16384;  // encoder output per pass
constexpr DWORD kDecodeChunk = 1024;   // MP3 input per decoder call
constexpr DWORD kProbeStep = 100;      // MP3 input per header-probe step
constexpr int kDecoderDelay = 529;     // samples the decoder itself adds in front
// RIFF header 12 bytes, fmt chunk 24 and data chunk header 8; counted into the file size of a
// decoded wave, whose sample buffer does not contain it.
constexpr int kRiffHeader = 44;

void TraceConverter(const char* function, const char* text) {
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_DEBUG, function, text);
}
void ErrorConverter(const char* function, const char* text) {
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_ERROR, function, text);
}

// unique_ptr skips the deleter for a null pointer, so a failed lame_init needs no special case and
// every early return closes the encoder.
struct LameCloser {
    void operator()(lame_global_flags* gf) const { lame_close(gf); }
};
using LamePtr = std::unique_ptr<lame_global_flags, LameCloser>;

struct HipCloser {
    void operator()(hip_global_flags* hip) const { hip_decode_exit(hip); }
};
using HipPtr = std::unique_ptr<hip_global_flags, HipCloser>;

// The caller's C-heap output buffer, filled frame by frame. It grows by doubling (never past
// its limit), so a long recording costs a few copies rather than one per frame, and is cut
// to the bytes appended when it is done.
class OutputBytes {
public:
    // *buffer must be null or a block from the C heap, because the first growth passes it to
    // realloc. The object never frees it: ownership stays with the caller, also after a failure
    // halfway.
    OutputBytes(unsigned char** buffer, std::uint64_t limit) : m_buffer(buffer), m_limit(limit) {}
    OutputBytes(const OutputBytes&) = delete;
    OutputBytes& operator=(const OutputBytes&) = delete;

    // Appends count bytes; false, with nothing appended, when the buffer would pass its limit.
    bool Append(const void* bytes, int count) {
        // The encoder may return 0 bytes while it is still collecting samples; that is a success
        // with nothing to copy, and no buffer is allocated for it.
        if (count <= 0) return true;
        const std::uint64_t needed = m_size + static_cast<std::uint64_t>(count);
        if (needed > m_limit) return false;
        // The first 100 bytes allocate 65536; when those are full, the next append doubles to
        // 131072, or stops at 100000 if that is the limit. The outer min cannot fall below needed,
        // since needed has just been checked against the limit.
        if (needed > m_capacity) Resize(std::min(m_limit, std::max({needed, 2 * m_capacity, kFirstBytes})));
        std::memcpy(*m_buffer + m_size, bytes, static_cast<size_t>(count));
        m_size = needed;
        return true;
    }
    // The buffer cut to the bytes appended; returns their count.
    std::uint64_t Fit() {
        // Nothing appended means nothing allocated, so *m_buffer keeps the caller's value.
        // Skipping size 0 also avoids realloc with zero bytes, whose result depends on the C
        // library.
        if (m_size > 0 && m_size < m_capacity) Resize(m_size);
        return m_size;
    }
    std::uint64_t Size() const { return m_size; }

private:
    static constexpr std::uint64_t kFirstBytes = 64 * 1024;

    void Resize(std::uint64_t bytes) {
        void* grown = std::realloc(*m_buffer, static_cast<size_t>(bytes));
        // A failed realloc leaves the old block valid and *m_buffer still points to it, so the
        // owner can free it while the exception unwinds.
        if (!grown) {
            CErrorReport::LogFunctionOperation(CErrorReport::LOG_ERROR, "COVoiceFormatConverter",
                                               "Memory reallocation error");
            AfxThrowMemoryException();
        }
        *m_buffer = static_cast<unsigned char*>(grown);
        m_capacity = bytes;
    }

    unsigned char** m_buffer;
    std::uint64_t m_limit;
    std::uint64_t m_size = 0;
    std::uint64_t m_capacity = 0;
};

// The decoder library keeps one static output buffer for all its handles, so two decodings
// running at once would mix their samples: every decoding of the process runs under this lock.
std::mutex& DecoderLock() {
    // A function-local static is constructed on first use, and the language makes that
    // construction thread-safe, so the first two decodings may arrive together.
    static std::mutex lock;
    return lock;
}

// Frees a C-heap output buffer unless it is handed over.
struct HeapBuffer {
    // Starts null because OutputBytes reallocates from this pointer, and because free on null does
    // nothing when a conversion fails before its first append.
    unsigned char* bytes = nullptr;
    ~HeapBuffer() { std::free(bytes); }
};

// The decoder's own complaints about damaged frames are not the converter's messages.
void QuietReport(const char*, va_list) {}

void ReportEncodeError(int result) {
    if (result == -1)
        std::fprintf(stderr, "mp3 buffer is not big enough... \n");
    else
        std::fprintf(stderr, "mp3 internal error:  error code=%i\n", result);
}

// Gives `target` the source's header and header option and reads the payload into it.
template <class Target>
int ReceivePayload(COAudio* source, Target& target, CPayloadFile& payload, const char* function,
                   const char* headerError, const char* loadError) {
    // The header goes first: if the target refuses it, the payload is not read at all and the
    // setter's own code is returned.
    int result = target.SetOWVHeader(source->GetOWVHeader());
    if (result < 0) {
        ErrorConverter(function, headerError);
        return result;
    }
    target.SetFileHeaderOption(static_cast<COAudio::FileHeaderOption>(source->GetFileHeaderOption()));
    result = target.LoadContent(payload.file());
    if (result < 0) {
        ErrorConverter(function, loadError);
        return result;
    }
    return 1;
}

int ConvertStep(COAudio& from, COAudio* to, const char* function, const char* error) {
    // Logs under the calling operation's name and passes the code on unchanged, so the outer
    // caller sees the original reason.
    const int result = from.ConvertFormat(to);
    if (result < 0) ErrorConverter(function, error);
    return result;
}

const char kHeaderError[] = "Error raised in set OWV Head.";
const char kWaveLoadError[] = "Error raised in COWave.LoadContent().";
const char kMP3LoadError[] = "Error raised in COMP3.LoadContent().";
const char kOggLoadError[] = "Error raised in COOgg.LoadContent().";
const char kWaveConvertError[] = "Error raised in COWave.ConvertFormat().";
const char kMP3ConvertError[] = "Error raised in COMP3.ConvertFormat().";
const char kOggConvertError[] = "Error raised in COOgg.ConvertFormat().";

// The payload goes into a temporary object of kind Via, which then converts itself into `next`.
template <class Via>
int ViaTemporary(COAudio* source, CPayloadFile& payload, COAudio* next, const char* function,
                 const char* loadError, const char* convertError) {
    // Lives only for this call. A failed header or load returns before next is touched; only
    // ConvertStep writes to it.
    Via via;
    const int result = ReceivePayload(source, via, payload, function, kHeaderError, loadError);
    if (result < 0) return result;
    return ConvertStep(via, next, function, convertError);
}

}  // namespace

// Swaps the value in one atomic step and returns the previous one, so a caller can put it back
// afterwards. The number reaches lame_set_brate as it is.
int COVoiceFormatConverter::SetMp3ConverterBitRate(int nBitRate) {
    return m_nMp3ConverterBitRate.exchange(nBitRate);
}

// Both pointers must be non-null, as their object types are read at once. The types alone choose
// the pair method, and the static_casts rely on GetObjectType matching the real class.
int COVoiceFormatConverter::Convert(COAudio* Source, COAudio* Destination) {
    static const char kName[] = "COVoiceFormatConverter::Convert(COAudio *, COAudio *)";
    return voice::VoiceCall(kName, kConverterCodes, [&]() -> int {
        TraceConverter(kName, "Start Convert COAudio to COAudio");
        const int from = Source->GetObjectType();
        const int to = Destination->GetObjectType();
        const char* name = nullptr;
        // Takes the conversion as a callable so that the start line is logged before it runs. The
        // temporary CString in each log call lives until the end of that statement, which keeps
        // the GetString pointer valid for the logger.
        auto run = [&](const char* pairName, auto step) -> int {
            name = pairName;
            TraceConverter(kName, (CString("Start ") + name + " conversion.").GetString());
            const int result = step();
            if (result < 0) {
                ErrorConverter(kName, (CString("Error raised in ") + name + " conversion.").GetString());
                return result;
            }
            TraceConverter(kName, (CString("Complete ") + name + " conversion.").GetString());
            return result;
        };
        if (from == COAudio::OBJECT_AUDIO && to == COAudio::OBJECT_WAVE)
            return run("COAudio to COWave",
                       [&] { return ConvertAudioToWave(Source, static_cast<COWave*>(Destination)); });
        if (from == COAudio::OBJECT_AUDIO && to == COAudio::OBJECT_MP3)
            return run("COAudio to COMP3",
                       [&] { return ConvertAudioToMP3(Source, static_cast<COMP3*>(Destination)); });
        if (from == COAudio::OBJECT_AUDIO && to == COAudio::OBJECT_OGG)
            return run("COAudio to COOgg",
                       [&] { return ConvertAudioToOgg(Source, static_cast<COOgg*>(Destination)); });
        if (from == COAudio::OBJECT_WAVE && to == COAudio::OBJECT_MP3)
            return run("COWave to COMP3", [&] {
                return ConvertWaveToMP3(static_cast<COWave*>(Source), static_cast<COMP3*>(Destination));
            });
        if (from == COAudio::OBJECT_WAVE && to == COAudio::OBJECT_OGG)
            return run("COWave to COOgg", [&] {
                return ConvertWaveToOgg(static_cast<COWave*>(Source), static_cast<COOgg*>(Destination));
            });
        if (from == COAudio::OBJECT_MP3 && to == COAudio::OBJECT_WAVE)
            return run("COMP3 to COWave", [&] {
                return ConvertMP3ToWave(static_cast<COMP3*>(Source), static_cast<COWave*>(Destination));
            });
        if (from == COAudio::OBJECT_OGG && to == COAudio::OBJECT_WAVE)
            return run("COOgg to COWave", [&] {
                return ConvertOggToWave(static_cast<COOgg*>(Source), static_cast<COWave*>(Destination));
            });
        // Reached for pairs not listed above, such as MP3 to Ogg or two objects of the same kind.
        // ConvertAudioToOgg covers the MP3 to Ogg route for containers by going through a wave.
        return ERR_NO_CONVERSION;
    });
}

// Reads the container's payload as the format it declares. A wave payload is loaded directly into
// Destination; MP3 and Ogg payloads are loaded into a temporary of their own kind, which is then
// asked to convert itself into Destination.
int COVoiceFormatConverter::ConvertAudioToWave(COAudio* Source, COWave* Destination) {
    static const char kName[] = "COVoiceFormatConverter::ConvertAudioToWave(COAudio *, COWave *)";
    return voice::VoiceCall(kName, kConverterCodes, [&]() -> int {
        TraceConverter(kName, "Start Convert COAudio Object to Wave");
        CPayloadFile payload(*Source);
        int result = 1;
        switch (Source->GetVoiceFormat()) {
            case COAudio::AUDIO_WAVE:
                TraceConverter(kName, "Start COWave conversion.");
                result = ReceivePayload(Source, *Destination, payload, kName,
                                        "Error raised in Save OWV Head.", kWaveLoadError);
                if (result < 0) return result;
                TraceConverter(kName, "Complete COWave conversion.");
                break;
            case COAudio::AUDIO_MP3:
                TraceConverter(kName, "Start COMP3 conversion.");
                result =
                    ViaTemporary<COMP3>(Source, payload, Destination, kName, kMP3LoadError, kMP3ConvertError);
                if (result < 0) return result;
                TraceConverter(kName, "Complete COMP3 conversion.");
                break;
            case COAudio::AUDIO_OGG:
                TraceConverter(kName, "Start COOgg conversion.");
                result =
                    ViaTemporary<COOgg>(Source, payload, Destination, kName, kOggLoadError, kOggConvertError);
                if (result < 0) return result;
                break;
            default:
                break;
        }
        return 1;
    });
}

// An MP3 payload is loaded as it stands, with no decoding and encoding here, so it loses no
// quality; a wave payload goes through a temporary COWave that converts itself into Destination.
int COVoiceFormatConverter::ConvertAudioToMP3(COAudio* Source, COMP3* Destination) {
    static const char kName[] = "COVoiceFormatConverter::ConvertAudioToMP3(COAudio *, COMP3 *)";
    return voice::VoiceCall(kName, kConverterCodes, [&]() -> int {
        TraceConverter(kName, "Start Convert COAudio to MP3");
        CPayloadFile payload(*Source);
        int result = 1;
        switch (Source->GetVoiceFormat()) {
            case COAudio::AUDIO_WAVE:
                TraceConverter(kName, "Complete COWave conversion.");
                result = ViaTemporary<COWave>(Source, payload, Destination, kName, kWaveLoadError,
                                              kWaveConvertError);
                if (result < 0) return result;
                TraceConverter(kName, "Complete COWave conversion.");
                break;
            case COAudio::AUDIO_MP3:
                TraceConverter(kName, "Start COMP3 conversion.");
                result = ReceivePayload(Source, *Destination, payload, kName, kHeaderError, kMP3LoadError);
                if (result < 0) return result;
                TraceConverter(kName, "Complete COMP3 conversion.");
                break;
            case COAudio::AUDIO_OGG: {
                TraceConverter(kName, "Start COOgg conversion.");
                COWave wave;
                result = ViaTemporary<COOgg>(Source, payload, &wave, kName, kOggLoadError, kOggConvertError);
                if (result < 0) return result;
                break;
            }
            default:
                break;
        }
        TraceConverter(kName, "Complete Convert COAudio to MP3");
        return 1;
    });
}

int COVoiceFormatConverter::ConvertAudioToOgg(COAudio* Source, COOgg* Destination) {
    static const char kName[] = "COVoiceFormatConverter::ConvertAudioToOgg(COAudio *, COOgg *)";
    return voice::VoiceCall(kName, kConverterCodes, [&]() -> int {
        TraceConverter(kName, "Complete Convert COAudio to COOgg");
        CPayloadFile payload(*Source);
        int result = 1;
        switch (Source->GetVoiceFormat()) {
            case COAudio::AUDIO_WAVE:
                TraceConverter(kName, "Start COWave to COOgg conversion.");
                result = ViaTemporary<COWave>(Source, payload, Destination, kName, kWaveLoadError,
                                              kWaveConvertError);
                if (result < 0) return result;
                break;
            case COAudio::AUDIO_MP3: {
                TraceConverter(kName, "Start COMP3 to COOgg conversion.");
                // Convert has no direct MP3 to Ogg pair, so the samples pass through this
                // intermediate wave: COMP3 converts into it, then it converts into Destination.
                // Destination is not touched if the first step fails.
                COWave wave;
                result = ViaTemporary<COMP3>(Source, payload, &wave, kName, kMP3LoadError, kMP3ConvertError);
                if (result < 0) return result;
                result = ConvertStep(wave, Destination, kName, kWaveConvertError);
                if (result < 0) return result;
                break;
            }
            case COAudio::AUDIO_OGG:
                TraceConverter(kName, "Start COOgg conversion.");
                result = ReceivePayload(Source, *Destination, payload, kName, kHeaderError, kOggLoadError);
                if (result < 0) return result;
                TraceConverter(kName, "Start COOgg conversion.");
                break;
            default:
                break;
        }
        TraceConverter(kName, "Complete Convert COAudio to COOgg");
        return 1;
    });
}

// Encodes the whole sample buffer first and fills Destination only after that succeeded, so a
// failed encoding leaves it as it was. The HeapBuffer releases the encoder's output on each way
// out, including an exception.
int COVoiceFormatConverter::ConvertWaveToMP3(COWave* Source, COMP3* Destination) {
    static const char kName[] = "COVoiceFormatConverter::ConvertWaveToMP3(COWave *Source,COMP3 *Destination)";
    return voice::VoiceCall(kName, kConverterCodes, [&]() -> int {
        // A copy, so that the new file size below does not alter the source's header.
        DSOWVHEAD header(Source->GetOWVHeader());
        const WAVEFORMATEX format = Source->GetFormat();
        HeapBuffer output;
        const int size = VamloBufferConverterWaveToMP3(&format, Source->GetBuffer(), Source->GetBufferSize(),
                                                       &output.bytes, 2, m_nMp3ConverterBitRate.load());
        if (size < 0) {
            CErrorReport::LogInformation(1, "%s convert error ", kName);
            return size;
        }
        header.SetFileSize(static_cast<DWORD>(size));
        int result = Destination->SetOWVHeader(header);
        if (result < 0) {
            ErrorConverter(kName, "Error raised in set OWV Head.");
            return result;
        }
        int option = Source->GetFileHeaderOption();
        // An MP3 target takes the scrambled header where the wave had the plain one; other options
        // pass through unchanged. ConvertMP3ToWave makes the opposite swap, so a round trip
        // restores the option.
        if (option == COAudio::HEADER_PLAIN) option = COAudio::HEADER_SCRAMBLED;
        Destination->SetFileHeaderOption(static_cast<COAudio::FileHeaderOption>(option));
        // Only the channel count and sample rate are known at this point; the remaining fields
        // stay zero.
        mp3data_struct info{};
        info.stereo = format.nChannels;
        info.samplerate = static_cast<int>(format.nSamplesPerSec);
        Destination->SetMP3DataStruct(info);
        result = Destination->SetMP3DataBuffer(output.bytes, size);
        if (result < 0) return result;
        return 1;
    });
}

// The reverse of ConvertWaveToMP3, in the same order: decode everything, then set header, option,
// format and samples. The decoder fills in the format, as channels and rate are known only once
// the MP3 header is parsed.
int COVoiceFormatConverter::ConvertMP3ToWave(COMP3* Source, COWave* Destination) {
    static const char kName[] = "COVoiceFormatConverter::ConvertMP3ToWave(COMP3 *,COWave *)";
    return voice::VoiceCall(kName, kConverterCodes, [&]() -> int {
        TraceConverter(kName, "Start COMP3 to COWave conversion.");
        DSOWVHEAD header(Source->GetOWVHeader());
        WAVEFORMATEX format{};
        HeapBuffer output;
        const int size =
            VamloBufferConverterMP3ToWave(&format, Source->GetMP3DataBuffer(),
                                          static_cast<DWORD>(Source->GetMP3DataBufferSize()), &output.bytes);
        if (size < 0) return size;
        // The decoder's size counts samples only. One second of 22050 Hz mono at 16 bits gives
        // 44100 bytes, so the header records 44144.
        header.SetFileSize(static_cast<DWORD>(size) + kRiffHeader);
        const int result = Destination->SetOWVHeader(header);
        if (result < 0) {
            ErrorConverter(kName, "Error raised in set OWV Head.");
            return result;
        }
        int option = Source->GetFileHeaderOption();
        if (option == COAudio::HEADER_SCRAMBLED) option = COAudio::HEADER_PLAIN;
        Destination->SetFileHeaderOption(static_cast<COAudio::FileHeaderOption>(option));
        Destination->BuildFormat(format.nChannels, format.nSamplesPerSec, format.wBitsPerSample);
        Destination->SetBufferBytes(output.bytes, static_cast<DWORD>(size), true);
        TraceConverter(kName, "Start COMP3 to COWave conversion.");
        return 1;
    });
}

int COVoiceFormatConverter::ConvertWaveToOgg(COWave* Source, COOgg* Destination) {
    Destination->SetOWVHeader(Source->GetOWVHeader());
    const WAVEFORMATEX format = Source->GetFormat();
    unsigned char* output = nullptr;
    return VamloBufferConverterWaveToOgg(&format, Source->GetBuffer(), Source->GetBufferSize(), &output,
                                         0.5f);
}

int COVoiceFormatConverter::ConvertOggToWave(COOgg* Source, COWave*) {
    WAVEFORMATEX format{};
    unsigned char* output = nullptr;
    return VamloBufferConverterOggToWave(&format,
                                         reinterpret_cast<const unsigned char*>(Source->GetOggDataBuffer()),
                                         static_cast<DWORD>(Source->GetFileSize()), &output);
}

// Answers with the same code whatever the input and leaves the output pointer alone, so there is
// nothing to free.
int COVoiceFormatConverter::VamloBufferConverterWaveToOgg(const WAVEFORMATEX*, const unsigned char*, DWORD,
                                                          unsigned char**, float) {
    return ERR_NO_OGG_CODEC;
}

int COVoiceFormatConverter::VamloBufferConverterOggToWave(WAVEFORMATEX*, const unsigned char*, DWORD,
                                                          unsigned char**) {
    return ERR_NO_OGG_CODEC;
}

// Encodes interleaved 16-bit samples and returns the byte count, or a negative value.
// *OutputBuffer must come in null or from the C heap, and the caller frees it after failures too,
// since earlier passes may already have filled it.
int COVoiceFormatConverter::VamloBufferConverterWaveToMP3(const WAVEFORMATEX* WaveFormat,
                                                          const unsigned char* InputBuffer,
                                                          DWORD dwInputBufferSize,
                                                          unsigned char** OutputBuffer, int nEncodingQuality,
                                                          int nEncodingBitRate) {
    const int channels = WaveFormat->nChannels;
    const int blockAlign = WaveFormat->nBlockAlign;
    // 16-bit samples, one or two channels: other widths would be encoded as noise, and other
    // layouts would read past the frames.
    if (WaveFormat->wBitsPerSample != 16 || (channels != 1 && channels != 2) || blockAlign < 2 * channels)
        return -1;

    LamePtr gf(lame_init());
    if (!gf) {
        std::fprintf(stderr, "fatal error during initialization\n");
        return -1;
    }
    // Whole sample frames only: 10 bytes at a block size of 4 give 2 frames and the last 2 bytes
    // are left out. The check above guarantees a divisor of at least 2.
    const DWORD frames = dwInputBufferSize / static_cast<DWORD>(blockAlign);
    lame_set_num_channels(gf.get(), channels);
    lame_set_in_samplerate(gf.get(), static_cast<int>(WaveFormat->nSamplesPerSec));
    lame_set_num_samples(gf.get(), frames);
    lame_set_quality(gf.get(), nEncodingQuality);
    lame_set_brate(gf.get(), nEncodingBitRate);
    // Must follow all the setters and precede the first encode call, because it checks the
    // settings and derives the encoder's state from them.
    int result = lame_init_params(gf.get());
    if (result < 0) {
        std::fprintf(stderr, "fatal error during initialization\n");
        return result;
    }

    OutputBytes output(OutputBuffer, kMaxOutputBytes);
    int left[kFrameSamples];
    int right[kFrameSamples];
    unsigned char mp3[kMp3PassBuffer];
    DWORD done = 0;
    int n = 0;
    do {
        // 2500 frames run as passes of 1152, 1152, 196 and 0. The pass with 0 ends the loop; an
        // empty input makes just that one.
        n = static_cast<int>(std::min<DWORD>(frames - done, kFrameSamples));
        std::memset(left, 0, sizeof left);
        std::memset(right, 0, sizeof right);
        const unsigned char* frame =
            InputBuffer + static_cast<size_t>(done) * static_cast<size_t>(blockAlign);
        for (int i = 0; i < n; ++i, frame += blockAlign) {
            // LAME's int interface expects samples over the full 32-bit range, so the 16 bits go
            // into the upper half: bytes 34 12 become 0x12340000, and FF FF become -65536.
            // Shifting as unsigned keeps a set top bit from overflowing a signed int.
            left[i] = static_cast<int>(static_cast<unsigned>(frame[0] | frame[1] << 8) << 16);
            if (channels == 2)
                right[i] = static_cast<int>(static_cast<unsigned>(frame[2] | frame[3] << 8) << 16);
        }
        // Returns the bytes written, which may be 0 while the encoder buffers input, or a negative
        // error. For mono, right stays zero from the memset.
        result = lame_encode_buffer_int(gf.get(), left, right, n, mp3, sizeof mp3);
        if (result < 0) {
            ReportEncodeError(result);
            return result;
        }
        if (!output.Append(mp3, result)) return ERR_TOO_LONG;
        done += static_cast<DWORD>(n);
    } while (n > 0);

    // The encoder still holds samples from the last passes; without the flush the end of the
    // recording would be missing.
    result = lame_encode_flush(gf.get(), mp3, sizeof mp3);
    if (result < 0) {
        ReportEncodeError(result);
        return result;
    }
    if (!output.Append(mp3, result)) return ERR_TOO_LONG;
    // Fit may move the block, so *OutputBuffer is read only after it. The tag comes last because
    // its contents depend on the finished stream, and gf must still be open for it.
    const std::uint64_t total = output.Fit();
    SetMP3VBRTag(*OutputBuffer, static_cast<int>(total), gf.get());
    return static_cast<int>(total);
}

int COVoiceFormatConverter::SetMP3VBRTag(unsigned char* Mp3Buffer, int nMp3BufferSize,
                                         lame_global_struct* gf) {
    // The tag is built in memory and written over the frame the encoder reserved for it at the
    // start of the stream, so encodings running at the same time share nothing.
    unsigned char tag[kMp3PassBuffer];
    // LAME returns 0 when there is no tag, and the size it would need when the buffer is too
    // small. That is why the size is checked against the tag buffer as well as the stream before
    // copying; otherwise the stream stays as encoded.
    const size_t size = lame_get_lametag_frame(gf, tag, sizeof tag);
    if (Mp3Buffer && size > 0 && size <= sizeof tag && size <= static_cast<size_t>(nMp3BufferSize))
        std::memcpy(Mp3Buffer, tag, size);
    return 1;
}

// Decodes a complete MP3 in memory to interleaved 16-bit samples, fills WaveFormat from the first
// frame header and returns the byte count or a negative value. *OutputBuffer follows the same
// ownership rule as in the encoder, and can stay unset when no samples come out.
int COVoiceFormatConverter::VamloBufferConverterMP3ToWave(WAVEFORMATEX* WaveFormat,
                                                          const unsigned char* InputBuffer,
                                                          DWORD dwInputBufferSize,
                                                          unsigned char** OutputBuffer,
                                                          std::uint64_t maxOutputBytes) {
    // Taken before the decoder is made and released after it is gone.
    std::lock_guard<std::mutex> decoding(DecoderLock());
    mp3data_struct info{};
    // Stays -1 unless the probe finds an encoder tag with a delay, which tells a missing value
    // from a real delay of 0.
    int encoderDelay = -1;
    int encoderPadding = -1;
    LamePtr gf(lame_init());
    if (!gf) return -1;
    // This handle encodes nothing. It is set up only so that LAME can supply its usual encoder
    // delay when the stream does not state one.
    lame_set_num_samples(gf.get(), 0xFFFFFFFFu);
    lame_set_decode_only(gf.get(), 1);
    HipPtr hip(hip_decode_init());
    if (!hip) return -1;

    hip_set_errorf(hip.get(), QuietReport);
    hip_set_msgf(hip.get(), QuietReport);
    hip_set_debugf(hip.get(), QuietReport);

    // One frame holds at most kFrameSamples per channel; the margin costs nothing.
    short left[2 * kFrameSamples];
    short right[2 * kFrameSamples];
    DWORD position = 0;
    // Header probe: 4 bytes, then 100-byte steps until a frame header is parsed.
    DWORD step = std::min<DWORD>(4, dwInputBufferSize);
    do {
        // The input is used up without a header. 250 bytes are probed as 4, 100, 100 and 46, then
        // step is 0; an empty input ends here before the decoder is called.
        if (step == 0) return -1;
        const int r = hip_decode1_headersB(hip.get(), const_cast<unsigned char*>(InputBuffer + position),
                                           step, left, right, &info, &encoderDelay, &encoderPadding);
        if (r == -1) return -1;
        position += step;
        step = std::min<DWORD>(kProbeStep, dwInputBufferSize - position);
    } while (!info.header_parsed);

    const int channels = info.stereo;
    // The output loop writes one or two channels, and the block size below is computed from this
    // count.
    if (channels != 1 && channels != 2) return -1;
    WaveFormat->wFormatTag = 1;
    WaveFormat->nChannels = static_cast<WORD>(channels);
    WaveFormat->nSamplesPerSec = static_cast<DWORD>(info.samplerate);
    WaveFormat->wBitsPerSample = 16;
    WaveFormat->nBlockAlign = static_cast<WORD>(2 * channels);
    WaveFormat->nAvgBytesPerSec = WaveFormat->nSamplesPerSec * WaveFormat->nBlockAlign;
    lame_set_num_channels(gf.get(), channels);
    lame_set_in_samplerate(gf.get(), info.samplerate);
    const int init = lame_init_params(gf.get());
    if (init < 0) {
        std::fprintf(stderr, "fatal error during initialization\n");
        return init;
    }
    // Encoder and decoder both put silence in front of the recording. With a stated delay of 576,
    // 576 + 529 = 1105 sample frames are dropped, so of a first frame of 1152 only 47 are kept.
    int skip = (encoderDelay >= 0 ? encoderDelay : lame_get_encoder_delay(gf.get())) + kDecoderDelay;
    // Uses the byte rate just set, so the limit is a playing time and not a fixed size: 44100 Hz
    // stereo counts 176400 bytes per second.
    const std::uint64_t sentenceBytes = kMaxSentenceSec * WaveFormat->nAvgBytesPerSec;

    OutputBytes output(OutputBuffer, maxOutputBytes);
    unsigned char pcm[kFrameSamples * 4];
    for (;;) {
        // Asks without new input first, because one chunk can contain several frames and the
        // decoder returns one per call. Feeding more before draining would pile up input inside
        // it.
        int r = std::max(0, hip_decode1_headers(hip.get(), nullptr, 0, left, right, &info));
        while (r == 0) {
            const DWORD chunk = std::min<DWORD>(kDecodeChunk, dwInputBufferSize - position);
            // No input is left: one last request fetches a frame the decoder may still hold. If it
            // returns samples they are written and the outer loop comes round again; if not,
            // decoding ends.
            if (chunk == 0) {
                r = std::max(0, hip_decode1_headers(hip.get(), nullptr, 0, left, right, &info));
                break;
            }
            r = hip_decode1_headers(hip.get(), const_cast<unsigned char*>(InputBuffer + position), chunk,
                                    left, right, &info);
            position += chunk;
            // Zero means the decoder needs more bytes and -1 a damaged frame. Both go on to the
            // next chunk, so one bad frame does not end the decoding.
            if (r <= 0) r = 0;
        }
        if (r == 0) break;
        // Keeps the writes inside pcm, which holds 1152 frames of two channels at 2 bytes, 4608
        // bytes in all.
        r = std::min(r, kFrameSamples);
        // The skip may span several frames: with 1105 to drop and frames of 576, the first is
        // dropped whole, 529 come off the second, and skip then stays 0.
        const int skipped = std::min(skip, r);
        skip -= skipped;
        unsigned char* out = pcm;
        for (int i = skipped; i < r; ++i) {
            *out++ = static_cast<unsigned char>(left[i]);
            *out++ = static_cast<unsigned char>(static_cast<unsigned short>(left[i]) >> 8);
            if (channels == 2) {
                *out++ = static_cast<unsigned char>(right[i]);
                *out++ = static_cast<unsigned char>(static_cast<unsigned short>(right[i]) >> 8);
            }
        }
        const int bytes = static_cast<int>(out - pcm);
        // Checked before appending, so a short MP3 that decodes to a huge recording is stopped
        // within one frame of the limit. This has its own code, apart from ERR_TOO_LONG for the
        // caller's byte limit; the skipped delay does not count.
        if (output.Size() + static_cast<std::uint64_t>(bytes) > sentenceBytes) {
            CErrorReport::LogFunctionOperation(
                CErrorReport::LOG_ERROR, "COVoiceFormatConverter",
                ("MP3 decoding passes the longest sentence (" + std::to_string(kMaxSentenceSec) + " s); refused")
                    .c_str());
            return ERR_SENTENCE_TOO_LONG;
        }
        if (!output.Append(pcm, bytes)) return ERR_TOO_LONG;
    }
    // Trims the spare capacity left by doubling; the result is 0 if the stream held a header but
    // gave no samples beyond the delay.
    return static_cast<int>(output.Fit());
}

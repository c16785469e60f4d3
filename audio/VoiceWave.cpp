/*
 * Joins the sample side (CWave) and the voice-file side (COAudio) of a PCM voice object. Loading
 * from an open file lets COAudio read the payload, parses that as a RIFF image into samples and
 * then drops the raw buffer; saving brings the header up to date, writes it and lets CWave write
 * the image. The file operations run inside voice::VoiceCall with one shared set of codes, and a
 * failed step comes back as a negative result. The path forms of Load and Save open the file and
 * hand over to the CFile forms.
 */
#include "audio/VoiceWave.h"

#include "audio/ErrorReport.h"
#include "audio/VoiceErrors.h"

namespace {

const voice::CatchCodes kWaveCodes{COWave::ERR_MEMORY_EXCEPTION, COWave::ERR_FILE_EXCEPTION,
                               COWave::ERR_OTHER_EXCEPTION, COWave::ERR_UNKNOWN};

void TraceWave(const char* function, const char* text) {
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_DEBUG, function, text);
}
void ErrorWave(const char* function, const char* text) {
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_ERROR, function, text);
}

}  // namespace

COWave::COWave() {
    TraceWave("COWave::COWave()", "COWave constructor");
    SetVoiceFormat(AUDIO_WAVE);
    SetObjectType(OBJECT_WAVE);
}

COWave::COWave(const CString& path) {
    static const char kName[] = "COWave::COWave(const CString &)";
    TraceWave(kName, "Start object constructor with file");
    SetVoiceFormat(AUDIO_WAVE);
    SetObjectType(OBJECT_WAVE);
    // Load reports failure as a negative number, which a constructor cannot return, so the result
    // is thrown as an int inside voice::VoiceConstruct.
    voice::VoiceConstruct(kName, ERR_UNKNOWN, [&] {
        const int result = Load(path);
        if (result < 0) {
            ErrorWave(kName, "Load file error");
            throw result;
        }
    });
    TraceWave(kName, "Complete oobject constructor with file");
}

COWave::~COWave() { TraceWave("COWave::~COWave()", "Start object constructor with file"); }

int COWave::Load(const CString& path) {
    static const char kName[] = "COWave::Load(const CString &)";
    return voice::VoiceCall(kName, kWaveCodes, [&]() -> int {
        TraceWave(kName, "Start Load file");
        // Closing before the open means that a file that cannot be opened leaves no samples of the
        // earlier wave.
        Close();
        CFile file(path, CFile::modeRead);
        const int result = Load(&file);
        if (result < 0) {
            ErrorWave(kName, "Error in Load file");
            return result;
        }
        file.Close();
        TraceWave(kName, "Start Load file");
        return 1;
    });
}

int COWave::Load(CFile* file) {
    static const char kName[] = "COWave::Load(CFile *)";
    return voice::VoiceCall(kName, kWaveCodes, [&]() -> int {
        TraceWave(kName, "Start load operation");
        const int result = COAudio::Load(file);
        if (result < 0) {
            ErrorWave(kName, "Error in COAudio::Load()");
            return result;
        }
        {
            // The memory file works over the buffer that ReleaseDataBuffer drops, so its scope
            // must end first. CWave::Load fills the samples without calling OnBufferSet, so the
            // header size stays as COAudio::Load left it.
            CPayloadFile payload(*this);
            CWave::Load(payload.file());
        }
        ReleaseDataBuffer();
        TraceWave(kName, "Start load operation");
        return 1;
    });
}

int COWave::LoadContent(CFile* file) {
    return voice::VoiceCall("COWave::LoadContent(CFile *)", kWaveCodes, [&] {
        CWave::Load(file);
        return 1;
    });
}

int COWave::Save(const CString& path) {
    static const char kName[] = "COWave::Save(const CString &)";
    return voice::VoiceCall(kName, kWaveCodes, [&]() -> int {
        TraceWave(kName, "Start Load operation.");
        CFile file(path, CFile::modeCreate | CFile::modeWrite);
        const int result = Save(&file);
        if (result < 0) {
            ErrorWave(kName, "Error in save operation.");
            return result;
        }
        file.Close();
        TraceWave(kName, "Complete Load operation.");
        return 1;
    });
}

int COWave::Save(CFile* file) {
    static const char kName[] = "COWave::Save(CFile *)";
    return voice::VoiceCall(kName, kWaveCodes, [&]() -> int {
        TraceWave(kName, "Start Save ");
        if (GetFileHeaderOption() == HEADER_SCRAMBLED) {
            // A scrambled RIFF image would not be recognised as a wave again.
            ErrorWave(kName, "Error in Encode.");
            // COWave has its own enumerator of this name, which hides the COAudio one with a
            // different value.
            return ERR_SCRAMBLED_WAVE;
        }
        DSOWVHEAD header(GetOWVHeader());
        // The payload size counts the RIFF header too: 16000 sample bytes give 16044. It is worked
        // out again here because loading and BuildFormat change the samples without OnBufferSet.
        header.SetFileSize(GetBufferSize() + kRiffHeaderSize);
        header.SetVoiceType(AUDIO_WAVE);
        int result = SetOWVHeader(header);
        if (result < 0) {
            ErrorWave(kName, "Error in set OWV Head.");
            return result;
        }
        result = SaveOWVHeader(file);
        if (result < 0) {
            ErrorWave(kName, "Error in Save OWV Head.");
            return result;
        }
        CWave::Save(file);
        TraceWave(kName, "Complete Save");
        return 1;
    });
}

int COWave::Close() {
    const int result = COAudio::Close();
    // The kind is set again after the base has closed, so that the object still counts as a wave.
    SetVoiceFormat(AUDIO_WAVE);
    SetObjectType(OBJECT_WAVE);
    BuildFormat(0, 0, 0);
    return result;
}

void COWave::OnBufferSet() { SetFileSize(GetBufferSize() + kRiffHeaderSize); }

void COWave::SetWave(const CWave& wave) {
    if (&wave == static_cast<const CWave*>(this)) {
        // The copy has another address, so the nested call takes the ordinary path and the
        // recursion stops after one step.
        const CWave self(wave);  // BuildFormat below empties this wave
        SetWave(self);
        return;
    }
    const WAVEFORMATEX format = wave.GetFormat();
    BuildFormat(format.nChannels, format.nSamplesPerSec, format.wBitsPerSample);
    // With copy true the bytes are only read, which is what permits the const_cast.
    SetBufferBytes(const_cast<BYTE*>(wave.GetBuffer()), wave.GetBufferSize(), true);
}

DWORD COWave::GetNumOWVWaveSamples() const {
    // An incomplete last frame is not counted: 1002 bytes at block align 4 give 250.
    const DWORD blockAlign = GetFormat().nBlockAlign;
    return blockAlign ? GetBufferSize() / blockAlign : 0;
}

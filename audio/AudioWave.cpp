/*
 * Loads a voice file into one PCM wave, m_Wave, saves that wave as WAVE, MP3 or Ogg, and edits the
 * creator and sentence in its header. Load keeps the kind of the source file in m_OriginalType,
 * and the two-argument Save uses it to write the same kind again. Loading, saving and header edits
 * run as lambdas inside voice::VoiceCall, which gets the method name and kCodes. Results below
 * zero are errors: the ERR_ values have their top bit set, so as int they are negative.
 */
#include "audio/AudioWave.h"

#include <cstring>
#include <vector>

#include "audio/ErrorReport.h"
#include "audio/VoiceErrors.h"
#include "audio/VoiceMP3.h"
#include "audio/VoiceOgg.h"

namespace {

const voice::CatchCodes kCodes{COAudioWave::ERR_MEMORY_EXCEPTION, COAudioWave::ERR_FILE_EXCEPTION,
                               COAudioWave::ERR_OTHER_EXCEPTION, COAudioWave::ERR_UNKNOWN};

void Trace(const char* function, const char* text) {
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_DEBUG, function, text);
}
void Error(const char* function, const char* text) {
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_ERROR, function, text);
}

// Converts the wave into a fresh voice object of the output kind and saves that.
template <class Target>
int SaveConverted(COWave& wave, const char* path, const char* function, const char* convertError,
                  const char* saveError) {
    Target target;
    // A negative result of either step goes back unchanged, so the caller sees the converter's or
    // the saver's own code, and a failed conversion does not reach Save.
    int result = wave.ConvertFormat(&target);
    if (result < 0) {
        Error(function, convertError);
        return result;
    }
    result = target.Save(CString(path));
    if (result < 0) {
        Error(function, saveError);
        return result;
    }
    return 1;
}

}  // namespace

// A facade that was never loaded holds PCM: saving it keeps it a wave.
COAudioWave::COAudioWave() : m_OriginalType(COAudio::AUDIO_WAVE) {}
COAudioWave::COAudioWave(const COAudioWave& rhs) = default;
// Moving is copying here: the cast picks the copy constructor, and rhs, taken as const, is not
// emptied.
COAudioWave::COAudioWave(COAudioWave&& rhs) : COAudioWave(static_cast<const COAudioWave&>(rhs)) {}
COAudioWave& COAudioWave::operator=(const COAudioWave& rhs) = default;
COAudioWave& COAudioWave::operator=(COAudioWave&& rhs) {
    return *this = static_cast<const COAudioWave&>(rhs);
}
COAudioWave::~COAudioWave() = default;

int COAudioWave::Load(const char* szFileName) {
    static const char kName[] = "COAudioWave::Load(LPCTSTR szFileName)";
    return voice::VoiceCall(kName, kCodes, [&]() -> int {
        Trace(kName, "Start Load file");
        COAudio audio;
        // The old wave is closed before the new file is read, so a failing audio.Load() does not
        // bring it back; m_OriginalType still has its former value then.
        int result = Close();
        if (result < 0) {
            Error(kName, "Error raised in COAudioWave.Close()");
            return result;
        }
        result = audio.Load(CString(szFileName));
        if (result < 0) {
            Error(kName, "Error raised in COAudio.Load()");
            return result;
        }
        result = audio.ConvertFormat(&m_Wave);
        if (result < 0) {
            Error(kName, "Error raised in COAudio.ConvertFormat()");
            return result;
        }
        // Read after the conversion, from the header m_Wave has now. The samples are PCM whatever
        // the file held, so only this type tells an MP3 source from a WAVE one.
        m_OriginalType = static_cast<COAudio::AudioType>(m_Wave.GetOWVHeader().GetVoiceType());
        Trace(kName, "Complete Load file");
        return 1;
    });
}

int COAudioWave::Save(const char* szFileName, COAudio::AudioType OutType, bool bWithHeader) {
    static const char kName[] = "COAudioWave::Save(LPCTSTR szFileName, COAudio::AudioType OutType)";
    return voice::VoiceCall(kName, kCodes, [&]() -> int {
        Trace(kName, "Start save file.");
        const int option = m_Wave.GetFileHeaderOption();
        if (bWithHeader)
            m_Wave.EnableHeader();
        else
            m_Wave.DisableHeader();
        switch (OutType) {
            case COAudio::AUDIO_WAVE: {
                const int result = m_Wave.Save(CString(szFileName));
                if (result < 0) {
                    Error(kName, "Error in COWave.Save()");
                    return result;
                }
                return 1;
            }
            case COAudio::AUDIO_MP3: {
                const int result =
                    SaveConverted<COMP3>(m_Wave, szFileName, kName, "Error raised in COMP3.ConvertFormat()",
                                         "Error raised in COMP3.Save()");
                if (result < 0) return result;
                Trace(kName, "Complete MP3 conversion.");
                return 1;
            }
            case COAudio::AUDIO_OGG:
                return SaveConverted<COOgg>(m_Wave, szFileName, kName,
                                            "Error raised in COOgg.ConvertFormat()",
                                            "Error raised in COOgg.Save()");
            default:
                // Nothing is written: saying so beats a success the caller would trust.
                m_Wave.SetFileHeaderOption(static_cast<COAudio::FileHeaderOption>(option));
                Error(kName, "Invalid output type.");
                return ERR_OUTPUT_TYPE;
        }
    });
}

int COAudioWave::Save(const char* szFileName, bool bWithHeader) {
    // After loading an MP3 this writes an MP3, unless SetOriginalAudioType has changed the type
    // since. Close() does not reset it.
    return Save(szFileName, m_OriginalType, bWithHeader);
}

int COAudioWave::Close() { return m_Wave.Close(); }

CString COAudioWave::GetCreator() const {
    CString creator;
    voice::VoiceConstruct("CString COAudioWave::GetCreator()", ERR_UNKNOWN, [&] {
        char lead[DSOWVHEAD::kLeadSize] = {};
        GetHeader().GetCreator(lead);
        // The length is bounded by the size of szCreator, so a name that fills the field without a
        // closing zero is taken whole and later bytes of lead do not join it.
        creator = CString(lead, static_cast<int>(strnlen(lead, sizeof GetHeader().szCreator)));
    });
    return creator;
}

int COAudioWave::SetCreator(const CString& strCreator) {
    static const char kName[] = "COAudioWave::SetCreator(CString strCreator)";
    return voice::VoiceCall(kName, kCodes, [&]() -> int {
        Trace(kName, "Start set creator");
        const int length = strCreator.GetLength();
        // Checked before the header is touched: 9 characters pass, 10 are refused and the old
        // creator stays.
        if (length > kMaxCreator) {
            Error(kName, "The length of creator is too long.");
            return ERR_CREATOR_TOO_LONG;
        }
        char lead[DSOWVHEAD::kLeadSize] = {};
        // The block is read first and only its szCreator part is rewritten, so what follows the
        // creator in lead goes back unchanged. Without the clearing, a 2-character name put over a
        // 5-character one would leave three old characters behind.
        GetHeader().GetCreator(lead);
        std::memset(lead, 0, sizeof GetHeader().szCreator);
        std::memcpy(lead, strCreator.GetString(), static_cast<size_t>(length));
        GetHeader().SetCreator(lead);
        // An empty string clears the creator and returns 0, so success here is a result not below
        // zero.
        return length;
    });
}

CString COAudioWave::GetSentence() const {
    CString sentence;
    voice::VoiceConstruct("CString COAudioWave::GetSentence()", ERR_UNKNOWN, [&] {
        const int length = GetHeader().GetSentenceLength();
        std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
        const int copied = GetHeader().GetSentence(text.data(), length + 1);
        if (copied < 0) throw copied;
        sentence = CString(text.data(), copied);
    });
    return sentence;
}

int COAudioWave::SetSentence(const CString& strSentence) {
    static const char kName[] = "int COAudioWave::SetSentence(CString)";
    return voice::VoiceCall(kName, kCodes, [&]() -> int {
        const int result = GetHeader().SetSentence(strSentence.GetString());
        if (result < 0) {
            Error(kName, "Error raised in Set Sentence");
            return result;
        }
        return 1;
    });
}

// Converts no samples. The type matters at the next two-argument Save, where a kind other than
// wave, MP3 or Ogg ends in ERR_OUTPUT_TYPE.
int COAudioWave::SetOriginalAudioType(COAudio::AudioType type) {
    m_OriginalType = type;
    return type;
}

// Finds the letters anywhere in the creator: CN01 gives 1 here and 2 from GetSubL2Type. With both
// TW and JP the result is 1, since JP is tested last; no match gives 0.
int COAudioWave::GetL2Type() const {
    const CString creator = GetCreator();
    if (creator.Find("TW") >= 0 || creator.Find("CN") >= 0) return 1;
    if (creator.Find("JP") >= 0) return 3;
    return 0;
}

int COAudioWave::GetSubL2Type() const {
    const CString creator = GetCreator();
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_ERROR, "CString COAudioWave::GetSubL2Type()",
                                       CString("GetCreator() returns :") + creator);
    if (creator.Find("TW") >= 0) return 1;
    if (creator.Find("CN") >= 0) return 2;
    if (creator.Find("JP") >= 0) return 3;
    return 0;
}

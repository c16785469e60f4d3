/*
 * Turns a voice file into a panel that can be drawn, selected and played. Open loads the wave, has
 * the engine analyse and align it, then lays the words out as blocks that tie sample ranges to x
 * values; ShowAnalysed joins that path with an analysis already made. Selection and word playback
 * work on block indexes found from mouse points, and timer ticks turn the device position into an
 * indicator x. Highlights and indicator are kept as state, from which RecomposeWave rebuilds the
 * shown raster under m_lock. Rectangles, engine data and player must be set before the steps that
 * use them.
 */
#include "app/performers/Performer.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/performers/GuardedCall.h"
#include "app/performers/LanguageOptionAdapter.h"
#include "audio/ErrorReport.h"
#include "engine/Dictionary/Dictionary.h"
#include "engine/Dictionary/WordsLookedup.h"
#include "engine/VessaEngine.h"
#include "engine/frontend/PhonemeDB.h"

namespace {

// a x b / c with each operand rounded to single precision and the product and
// quotient in double precision, truncated; 0 when c is 0 or the result is not
// a finite int (a zero-length range or block).
int ScaleTruncated(double a, double b, double c) {
    // The zero test is made after rounding to float, on the very value that divides below.
    const double denominator = static_cast<float>(c);
    if (denominator == 0.0) return 0;
    const double value = static_cast<double>(static_cast<float>(a)) * static_cast<float>(b) / denominator;
    // The test must precede the cast, because converting a NaN or out-of-range double to int is
    // undefined behaviour.
    if (!std::isfinite(value) || value >= double(INT_MAX) || value <= double(INT_MIN)) return 0;
    return static_cast<int>(value);
}

}  // namespace

CPerformer::CPerformer() = default;

CPerformer::~CPerformer() = default;

// SetPerformerWaveParameter computes the block x values from this rectangle's width, so after a
// change the layout has to be built again before the blocks fit the area.
void CPerformer::SetWaveRect(const RECT* rect) {
    m_rectWave = *rect;
    m_ptWaveOrigin = CPoint(rect->left, rect->top);
}

void CPerformer::SetInformationRect(const RECT* rect) {
    m_rectInformation = *rect;
    m_ptInformationOrigin = CPoint(rect->left, rect->top);
}

void CPerformer::SetParentResource(CPerformerOwner* owner, COWaveOut* pWaveOut, BYTE byType) {
    m_pOwner = owner;
    m_pWaveOut = pWaveOut;
    m_byType = byType;
}

int CPerformer::SetBackgroundBitmap(HBITMAP hWaveBitmap, HBITMAP hInformationBitmap) {
    m_hWaveBackground = hWaveBitmap;
    m_hInformationBackground = hInformationBitmap;
    return 1;
}

// The adapter keeps a reference to the option, which must therefore outlive its use by the panel.
// A null option drops the adapter and leaves the panel without a language; ChooseEngineData then
// keeps the data given to SetEngineReferenceData.
void CPerformer::SetLanguageOption(CLanguageOption* option) {
    m_pOwnedLanguage = option ? std::make_unique<CLanguageOptionAdapter>(*option) : nullptr;
    m_pLanguage = m_pOwnedLanguage.get();
}

// nFrameSampleNum is the number of samples from one frame to the next. Frame indexes are
// multiplied by it to get sample positions, so it has to match the step of the analysis.
void CPerformer::SetEngineReferenceData(CDictionary* dict, CPhonemeDB* db, int nFrameSampleNum) {
    m_pDictionary = dict;
    m_pPhonemeDB = db;
    m_nFrameShift = nFrameSampleNum;
}

// ---- loading ----

int CPerformer::Open(const CString& strOWVFileName) {
    static const char* const kName = "int CPerformer::Open(CString)";
    // Each step feeds the next: the wave is analysed, the analysis gives the displayed range and
    // the alignment, and the layout is computed from both before drawing. The guard turns
    // exceptions into this class's codes; a CMemoryException, for example, gives 0xF0000578 + 1,
    // which is ERR_MEMORY_EXCEPTION.
    return GuardedCall(kName, kErrorBase, [&] {
        CErrorReport::LogInformation(5, "<CPerformer Open > ResetWave");
        ResetWave();
        const int loaded = m_objAudioWave.Load(strOWVFileName.GetString());
        if (loaded < 0) {
            CErrorReport::LogInformation(1, "Load OWV file fails in [%s] with error code [%d].", kName, loaded);
            return loaded;
        }
        const int channels = m_objAudioWave.GetWave().GetFormat().nChannels;
        // From here on one 16-bit value counts as one sample frame, so interleaved channels would
        // shift every sample position.
        if (channels != 1) {
            CErrorReport::LogInformation(1, "The channel count of [%s] is wrong: [%d]", strOWVFileName.GetString(),
                                         channels);
            return -1;
        }
        m_nSampleRate = static_cast<int>(m_objAudioWave.GetWave().GetFormat().nSamplesPerSec);
        CErrorReport::LogInformation(5, "Teacher AnalyzeSentence L2Type-[%d] SubL2Type-[%d] [%s]",
                                     m_objAudioWave.GetL2Type(), m_objAudioWave.GetSubL2Type(),
                                     m_objAudioWave.GetCreator().GetString());
        // Needs the loaded file for its sub-class, and has to run before AnalyzeSentence, which
        // returns -1 without a dictionary and a model database.
        ChooseEngineData("Open");
        int result = AnalyzeSentence();
        if (result < 0) {
            CErrorReport::LogInformation(1, "Can not analyze sentence in [%s] with error code [%d].", kName, result);
            return result;
        }
        result = SetPerformerWaveParameter();
        if (result < 0) {
            CErrorReport::LogInformation(1, "Can not set wave block parameter in [%s] with error code [%d].", kName,
                                         result);
            return result;
        }
        result = DrawBackground(1);
        if (result < 0) {
            CErrorReport::LogInformation(1, "Can not draw background in [%s] with error code [%d].", kName, result);
            return result;
        }
        // Set last, so a load that fails at an earlier step does not report a recording.
        m_bHasRecording = 1;
        return 1;
    });
}

void CPerformer::ChooseEngineData(const char* who) {
    if (m_pLanguage == nullptr) return;
    static const char* const kTags[] = {"dict db - EN", "dict db - TW", "dict db - CN", "dict db - JP"};
    const int sub = m_objAudioWave.GetSubL2Type();
    // Guards the kTags index below as well as the two lookups; the array has one entry for each
    // sub-class from 0 to 3.
    if (sub < 0 || sub > 3) return;
    CDictionary* dict = m_pLanguage->GetDictionary(sub);
    CPhonemeDB* db = m_pLanguage->GetPhonemeDB(sub);
    // Both pointers are checked before either is stored, so a missing half leaves the earlier pair
    // whole and a dictionary is not combined with another language's models.
    if (dict == nullptr || db == nullptr) return;
    m_pDictionary = dict;
    m_pPhonemeDB = db;
    CErrorReport::LogInformation(5, "%s (%s)", kTags[sub], who);
    CErrorReport::LogInformation(5, "db version %d", db->GetVersion());
}

// Clears the play range, the selection and the flags, then loads the background again. The wave,
// alignment and blocks are not emptied here; the loading steps that follow overwrite them, and
// m_bHasRecording at 0 marks the time between.
int CPerformer::ResetWave() {
    CErrorReport::LogInformation(5, "<ResetWave> Begin");
    ResetPlayParameter();
    ResetSelected();
    m_bBackgroundLoaded = 0;
    m_bHasRecording = 0;
    const int result = LoadBackgroundBitmap();
    if (result < 0) {
        CErrorReport::LogInformation(1, "<CPerformer:ResetWave> Can not load background bitmap");
        return result;
    }
    CErrorReport::LogInformation(5, "<ResetWave> End");
    return 1;
}

int CPerformer::ShowAnalysed(const CUtterance& utterance, const CUtteranceAlignment& alignment,
                             const COAudioWave& owv, int showingOption, bool withWords) {
    // A fresh background: nothing of the panel's last recording stays.
    int result = ResetWave();
    if (result < 0) return result;
    m_objUtterance = utterance;
    m_objUtteranceAlignment = alignment;
    m_objAudioWave = owv;
    // Has to follow the assignment of the utterance, whose first and last frame it reads, and
    // precede the layout, which scales by the length it sets.
    SetDisplayedRange();
    result = SetPerformerWaveParameter();
    if (result < 0) {
        CErrorReport::LogInformation(1, "Can not set wave block parameter for an analysed recording [%d].", result);
        return result;
    }
    result = ConvertPhoneme();
    if (result < 0) {
        CErrorReport::LogInformation(1, "Can not convert an analysed recording's phonemes [%d].", result);
        return result;
    }
    if (showingOption != kKeepShowingOption) SetShowingOption(showingOption);
    result = DrawBackground(withWords ? 1 : 0);
    if (result < 0) return result;
    Invalidate(WaveScreenRect());
    Invalidate(InformationScreenRect());
    m_bHasRecording = 1;
    return 1;
}

// Gives a count of 0 and a null pointer for an empty wave or one that is not 16-bit, so a caller
// must go by the count before reading.
const short* CPerformer::Samples(DWORD& count) const {
    const COWave& wave = m_objAudioWave.GetWave();
    count = wave.GetFormat().wBitsPerSample == 16 ? wave.GetNumOWVWaveSamples() : 0;
    return count ? reinterpret_cast<const short*>(wave.GetBuffer()) : nullptr;
}

int CPerformer::AnalyzeSentence() {
    static const char* const kName = "int CPerformer::AnalyzeSentence()";
    if (m_pDictionary == nullptr || m_pPhonemeDB == nullptr) {
        CErrorReport::LogInformation(1, "No dictionary or model database in [%s].", kName);
        return -1;
    }
    DWORD count = 0;
    const short* samples = Samples(count);
    const WAVEFORMATEX format = m_objAudioWave.GetWave().GetFormat();
    const CString sentence = m_objAudioWave.GetSentence();
    // Held until the function returns, so the diagnostic lookup and GetAlignment below also run
    // behind the engine lock.
    std::lock_guard<platform::Mutex> engine(VessaEngineLock());
    const int result = m_objUtterance.AnalyzeUtterance(samples, count, format.nSamplesPerSec, format.wBitsPerSample,
                                                       *m_pPhonemeDB, sentence.GetString(), *m_pDictionary, false,
                                                       false, false);
    if (result < 0) {
        CErrorReport::LogInformation(1, "Utterance.AnalyzeUtterance fails in [%s] with error code [%d]", kName, result);
        CErrorReport::LogInformation(1, "Utterance.AnalyzeUtterance sentence=[%s]", sentence.GetString());
        // Diagnosis only: the sentence is looked up once more to log how many words were found and
        // how many are unknown. The caller still gets the result of the analysis.
        if (result == -3 && !sentence.IsEmpty()) {
            CWordsLookedup lookup;
            lookup.Init(60);
            // The same 200 goes to LookupSentence beside the raw pointer, so the two numbers must
            // change together.
            std::vector<CString> texts(200);
            const unsigned words = m_pDictionary->LookupSentence(sentence.GetString(), lookup, texts.data(), 200);
            CErrorReport::LogInformation(1, "LookupSentence returns %d individual words, %d, unknown words",
                                         int(words), int(lookup.GetNumUnknownWords()));
        }
        return result;
    }
    SetDisplayedRange();
    if (!m_objUtterance.GetAlignment(m_objUtteranceAlignment)) {
        CErrorReport::LogInformation(1, "Utterance.GetAlignment fails in [%s].", kName);
        return ERR_NO_ALIGNMENT;
    }
    return 1;
}

// The range is half-open and includes the whole last frame: with a shift of 160, frames 10 to 49
// give samples 1600 to 8000, a length of 6400. The products are formed in 64 bits so that they can
// be clamped to int and not overflow.
void CPerformer::SetDisplayedRange() {
    const auto shift = static_cast<long long>(m_nFrameShift);
    const long long start = static_cast<long long>(m_objUtterance.GetFirstFrame()) * shift;
    const long long end = (static_cast<long long>(m_objUtterance.GetLastFrame()) + 1) * shift;
    m_nNoSilentWaveStart = static_cast<int>(std::clamp<long long>(start, 0, INT_MAX));
    // The lower bound is the start, so the length cannot be negative. With first frame 10, last
    // frame 8 and shift 160 the end would be 1440; it is raised to 1600 and the length is 0, for
    // which ScaleTruncated returns 0.
    m_nNoSilentWaveEnd = static_cast<int>(std::clamp<long long>(end, m_nNoSilentWaveStart, INT_MAX));
    m_nNoSilentWaveLength = m_nNoSilentWaveEnd - m_nNoSilentWaveStart;
}

int CPerformer::ConvertPhoneme() {
    const int l2 = m_objAudioWave.GetL2Type();
    int display = 0;
    if (m_pLanguage != nullptr && (l2 == CPerformerLanguage::L2_ENGLISH || l2 == CPerformerLanguage::L2_CHINESE ||
                                   l2 == CPerformerLanguage::L2_JAPANESE))
        display = m_pLanguage->GetPhonemeDisplay(l2);
    CErrorReport::LogInformation(5, "%s - L2-[%d],PhonemeSystem-[%d] ", "int CPerformer::ConvertPhoneme()", l2,
                                 display);
    // KK is the target for a display value that the switch does not list.
    PhonemeSetType target = CPhonemeSet::PS_KK;
    const char* name = "KK";
    switch (display) {
    case CPerformerLanguage::DISPLAY_DJ: target = CPhonemeSet::PS_DJ, name = "Dj"; break;
    case CPerformerLanguage::DISPLAY_PINYIN: target = CPhonemeSet::PS_PINYIN, name = "PINYIN"; break;
    case CPerformerLanguage::DISPLAY_BPMF: target = CPhonemeSet::PS_BPMF, name = "BPMF"; break;
    case CPerformerLanguage::DISPLAY_ROMAJI: target = CPhonemeSet::PS_ROMAJI, name = "ROMAJI"; break;
    default: break;
    }
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // The result goes to a separate object, so a later change of the display setting converts from
    // the analysed phonemes again and not from an already converted set.
    if (!m_objUtteranceAlignment.ConvertPhonemeSet(target, m_objDisplayedAlignment)) {
        CErrorReport::LogInformation(1, "Can not covert phoneme to %s in [%s].", name, "int CPerformer::ConvertPhoneme()");
        return ERR_CONVERT_PHONEME;
    }
    return 1;
}

// ---- block layout ----

int CPerformer::GetXLocationBySample(int nWaveSampleIndex) const {
    // With a displayed range of 16000 samples from sample 4000 and an area 600 wide, sample 12000
    // gives 8000 x 600 / 16000 = 300. The x counts from the area's left edge and is not clamped:
    // sample 0 gives -150.
    return ScaleTruncated(double(nWaveSampleIndex - m_nNoSilentWaveStart), double(m_rectWave.right - m_rectWave.left),
                          double(m_nNoSilentWaveLength));
}

// Lays out one block per word and one between neighbouring words, so three words give five blocks:
// the words at 0, 2 and 4, the gaps at 1 and 3. Word i is thus block 2i. The vectors are sized at
// twice the word count and keep a spare last element, which is why m_nBlockCount and not their
// size is the bound for valid blocks.
int CPerformer::SetPerformerWaveParameter() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const int words = static_cast<int>(m_objUtteranceAlignment.GetNumWordAlignments());
    const int waveHeight = m_rectWave.bottom - m_rectWave.top;
    const int infoHeight = m_rectInformation.bottom - m_rectInformation.top;
    m_WaveBlocks.assign(std::size_t(std::max(0, 2 * words)), CWaveBlock());
    m_InformationBlocks.assign(std::size_t(std::max(0, 2 * words)), CInformationBlock());
    // Old highlights are dropped with the old layout, since the same index may now mean another
    // word.
    m_Highlighted.assign(m_WaveBlocks.size(), 0);
    m_nBlockCount = 0;
    m_nWordCount = words;
    int runningEnd = m_nNoSilentWaveStart;
    // Fills the wave block and the information block of the same index with the same x values, so
    // one index serves both areas and they stay aligned. Gaps pass no word and get no text.
    const auto append = [&](int kind, int first, int last, const CWordAlignment* word) {
        CWaveBlock& wave = m_WaveBlocks[std::size_t(m_nBlockCount)];
        CInformationBlock& info = m_InformationBlocks[std::size_t(m_nBlockCount)];
        const int x1 = GetXLocationBySample(first);
        const int x2 = GetXLocationBySample(last);
        wave.SetKind(kind);
        wave.SetWaveSampleStart(first);
        wave.SetWaveSampleEnd(last);
        wave.SetWaveBlock(CPoint(x1, 0), CPoint(x2, waveHeight));
        wave.SetOffset(m_ptWaveOrigin);
        info.SetKind(kind);
        info.SetRectBlock(CPoint(x1, 0), CPoint(x2, infoHeight));
        info.SetOffset(m_ptInformationOrigin);
        if (word != nullptr) {
            info.SetWord(word->GetWord());
            info.SetPhoneme(word->GetPhonemes());
        }
        CErrorReport::LogInformation(5, "<SetWaveParam> [%d:%03d] (StartS, EndS, X1, Y2) = (%d, %d, (%d,%d), (%d, %d)",
                                     kind, m_nBlockCount, first, last, x1, 0, x2, waveHeight);
        ++m_nBlockCount;
    };
    for (int i = 0; i < words; ++i) {
        const CWordAlignment& word = m_objUtteranceAlignment[DWORD(i)];
        const int start = static_cast<int>(word.GetPhonemeStartFrame(0) * DWORD(m_nFrameShift));
        // The start frame at the index one past the last phoneme serves as the word's end. With a
        // shift of 160, a word from frame 12 to 30 covers samples 1920 to 4800, the end excluded.
        const int end = static_cast<int>(word.GetPhonemeStartFrame(word.GetNumPhonemes()) * DWORD(m_nFrameShift));
        // A gap of zero length still gets a block, of its own kind, so that words stay on even
        // indexes; FindBlock can pass over that kind.
        if (i > 0)
            append(runningEnd == start ? CAlignmentBlock::KIND_EMPTY_GAP : CAlignmentBlock::KIND_GAP, runningEnd, start,
                   nullptr);
        append(CAlignmentBlock::KIND_WORD, start, end, &word);
        runningEnd = end;
    }
    return 1;
}

// ---- playback ----

void CPerformer::ResetPlayParameter() {
    // -1 marks an unset range; Play turns it into 0 before it reaches the device.
    m_nPlayStartSample = m_nPlayEndSample = m_nPlayLength = -1;
    m_nPlayStartX = m_nPlayEndX = m_nPlayWidth = -1;
    m_bPlaying = 0;
}

// Needs a player, which Play checks first. The panels share that player, so each play hands it the
// wave and the device anew before opening.
int CPerformer::SetupWaveDevice(const CWave& wave) {
    static const char* const kName = "int CPerformer::SetupWaveDevice(CWave)";
    CWaveDevice device;
    if (!device.IsOutputFormat(wave)) {
        CErrorReport::LogInformation(1, "Unsupported wave format error in [%s].", kName);
        return ERR_FORMAT;
    }
    COWave copy;
    copy.SetWave(wave);
    m_pWaveOut->SetOWVWave(copy);
    m_pWaveOut->SetDevice(device);
    // Open reports success as 0, whereas PlayOWVWave, Pause, Continue, Stop and Close report it as
    // non-zero.
    if (m_pWaveOut->Open() != 0) {
        CErrorReport::LogInformation(1, "Wave out open error in [%s] with error code [%s].", kName,
                                     m_pWaveOut->GetError().GetString());
        return ERR_OPEN;
    }
    return 1;
}

// Plays the sample range that the caller has already put into the m_nPlay members. The given wave
// is used only with PLAY_GIVEN_WAVE and a non-null pointer; otherwise the panel's own recording
// plays.
int CPerformer::Play(int nOption, const CWave* pWave) {
    if (m_pWaveOut == nullptr) return ERR_OPEN;
    m_bPlaying = 1;
    const CWave& wave = (nOption == PLAY_GIVEN_WAVE && pWave != nullptr) ? *pWave : m_objAudioWave.GetWave();
    const int setup = SetupWaveDevice(wave);
    if (setup < 0) {
        CErrorReport::LogInformation(1, "<CPerformer:Play> Set wave device failed (error code [%d].)", setup);
        m_bPlaying = 0;  // nothing plays: no timer will end it
        return setup;
    }
    if (nOption != PLAY_NO_INDICATOR && m_pOwner != nullptr)
        m_pOwner->SetTimer(m_byType == PANEL_STUDENT ? TIMER_STUDENT : TIMER_TEACHER, 1);
    // Both start at 0 for each play, or the ticks counted at the end of the last one could hide
    // the new indicator too early.
    m_nIndicatorX = 0;
    m_nStillTicks = 0;
    // The clamp comes before the cast, because an unset -1 turned straight into a DWORD would be
    // 4294967295.
    if (!m_pWaveOut->PlayOWVWave(0, DWORD(std::max(0, m_nPlayStartSample)), DWORD(std::max(0, m_nPlayEndSample)))) {
        CErrorReport::LogInformation(1, "<CPerformer:Play> Wave out play failed (error = %s)",
                                     m_pWaveOut->GetError().GetString());
        return ERR_PLAY;
    }
    return 1;
}

// Plays the displayed range, not the whole file: samples before the first and after the last
// speech frame are left out. The indicator's path is therefore the full width of the wave area.
int CPerformer::PlayAll() {
    m_nPlayStartSample = m_nNoSilentWaveStart;
    m_nPlayEndSample = m_nNoSilentWaveEnd;
    m_nPlayLength = m_nPlayEndSample - m_nPlayStartSample;
    m_nPlayStartX = 0;
    m_nPlayEndX = m_nPlayWidth = m_rectWave.right - m_rectWave.left;
    const int result = Play(PLAY_OWN, nullptr);
    if (result < 0) CErrorReport::LogInformation(1, "<CPerformer:PlayAll> Play all failed (error = %d)", result);
    return result < 0 ? result : 1;
}

// Both indexes must be valid and in ascending order, as nothing is checked here; the callers see
// to that. Gaps between the two blocks are played too.
int CPerformer::PlayBlocks(int first, int last, int option) {
    const CWaveBlock& a = m_WaveBlocks[std::size_t(first)];
    const CWaveBlock& b = m_WaveBlocks[std::size_t(last)];
    m_nPlayStartSample = a.GetWaveSampleStart();
    m_nPlayEndSample = b.GetWaveSampleEnd();
    m_nPlayLength = m_nPlayEndSample - m_nPlayStartSample;
    // These x values are relative to the wave area, as the raster is, and not screen positions;
    // RecomposeWave adds the indicator's offset to the left one.
    m_nPlayStartX = a.GetWaveBlock().left;
    m_nPlayEndX = b.GetWaveBlock().right;
    m_nPlayWidth = m_nPlayEndX - m_nPlayStartX;
    const int result = Play(option, nullptr);
    if (result < 0) CErrorReport::LogInformation(1, "Play fails in [%s]", "int CPerformer::PlayBlocks(int, int, int)");
    return result;
}

// A point on a gap of some width plays that gap. A point on no block plays nothing and still
// counts as success.
int CPerformer::PlayWord(const CPoint* point) {
    const int block = FindBlock(*point, false);
    if (block < 0) return 1;
    return PlayBlocks(block, block, PLAY_OWN);
}

// nIndex counts blocks, gaps included: the third word is block 4, not 2.
int CPerformer::PlayWord(int nIndex, int bShowIndicator) {
    if (nIndex < 0 || nIndex >= m_nBlockCount) return 1;  // no such block: nothing to play
    const int result = PlayBlocks(nIndex, nIndex, bShowIndicator ? PLAY_OWN : PLAY_NO_INDICATOR);
    return bShowIndicator ? result : 1;
}

int CPerformer::PlaySelected() {
    // Copied first, because ClearSelected sets the selection members back to -1.
    const int first = m_nSelectFirst;
    const int last = m_nSelectLast;
    const int cleared = ClearSelected();
    if (cleared < 0) {
        CErrorReport::LogInformation(1, "Can not Invalidate region");
        return cleared;
    }
    if (first < 0 || last < 0 || last >= m_nBlockCount) return 1;
    return PlayBlocks(first, last, PLAY_OWN);
}

int CPerformer::PlayPause() {
    if (m_pWaveOut == nullptr || m_pWaveOut->Pause()) return 1;
    CErrorReport::LogInformation(1, "<CPerformer:PlayPause> Wave play pause failed (error = %s)",
                                 m_pWaveOut->GetError().GetString());
    return ERR_PAUSE;
}

int CPerformer::PlayContinue() {
    if (m_pWaveOut == nullptr) return 1;
    if (m_pWaveOut->Continue()) {
        m_bPlaying = 1;
        return 1;
    }
    CErrorReport::LogInformation(1, "<CPerformer:PlayContinue> Wave play continue failed (error = %s)",
                                 m_pWaveOut->GetError().GetString());
    return ERR_CONTINUE;
}

int CPerformer::PlayStop() {
    if (m_pWaveOut != nullptr && !m_pWaveOut->Stop()) {
        CErrorReport::LogInformation(1, "<CPerformer:PlayStop> Wave play stop failed (error = %s)",
                                     m_pWaveOut->GetError().GetString());
        return ERR_STOP;
    }
    // Reached only when the device has stopped or there is none, so a failed stop keeps the play
    // range and the playing flag.
    ResetPlayParameter();
    return 1;
}

int CPerformer::Close() {
    if (m_pWaveOut == nullptr || m_pWaveOut->Close()) return 1;
    CErrorReport::LogInformation(1, "<CPerformer:Close> Wave out close failed (error = %s)",
                                 m_pWaveOut->GetError().GetString());
    return ERR_CLOSE;
}

DWORD CPerformer::GetPosition() { return m_pWaveOut ? m_pWaveOut->GetPosition(tsSamples) : 0xFFFFFFFFu; }

// Scales the played samples to the width of the played range: 2000 of 8000 samples over 120 pixels
// give x = 30, counted from m_nPlayStartX. The raster is redrawn when x changes, not at each tick.
void CPerformer::ShowWaveIndicator() {
    const DWORD position = GetPosition();
    // Without a device the indicator stays where it is.
    const int x = position == 0xFFFFFFFFu ? m_nIndicatorX
                                          : ScaleTruncated(double(m_nPlayWidth), double(position), double(m_nPlayLength));
    if (x == m_nIndicatorX) {
        // Takes the indicator away when it stops short of the end. The comparison is for equality,
        // so this happens once, at the fourth tick without movement, and later ticks do not
        // redraw. At x = 0 the indicator is left alone.
        if (++m_nStillTicks == kIndicatorStillTicks && x != 0) {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            m_bIndicatorShown = false;
            RecomposeWave();
            Invalidate(WaveScreenRect());
        }
        return;
    }
    m_nStillTicks = 0;
    m_nIndicatorX = x;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // At the right end the indicator disappears: with a width of 120, x = 120 is no longer shown,
    // and the redraw below removes the last line.
    m_bIndicatorShown = x < m_nPlayWidth;
    RecomposeWave();
    Invalidate(WaveScreenRect());
}

// ---- selection ----

int CPerformer::FindBlock(const CPoint& point, bool skipEmpty) const {
    for (int i = 0; i < m_nBlockCount; ++i) {
        const CWaveBlock& block = m_WaveBlocks[std::size_t(i)];
        if (skipEmpty && block.GetKind() == CAlignmentBlock::KIND_EMPTY_GAP) continue;
        const CPoint tl = block.GetScreenTopLeftPoint();
        const CPoint br = block.GetScreenBottomRightPoint();
        // Left and top edges belong to a block, right and bottom do not. Where one block ends and
        // the next begins at x = 140, a point at 140 hits the second, and a block of zero width is
        // never hit.
        if (point.x >= tl.x && point.x < br.x && point.y >= tl.y && point.y < br.y) return i;
    }
    return -1;
}

int CPerformer::ContainPoint(const CPoint* point) const {
    return point->x >= m_rectWave.left && point->x < m_rectWave.right && point->y >= m_rectWave.top &&
           point->y < m_rectWave.bottom;
}

// The first hit becomes the anchor and stays; later hits select the blocks from the anchor to the
// hit, in either direction. With anchor 4, selection 4 to 6 and a hit on 2, the new selection is 2
// to 4.
int CPerformer::AddSelected(const CPoint* point) {
    const int hit = FindBlock(*point, true);
    if (hit < 0) return 1;
    if (m_nSelectAnchor < 0) {
        m_nSelectAnchor = m_nSelectFirst = m_nSelectLast = hit;
        return InvalidateRegion(hit, hit);
    }
    const int first = std::min(m_nSelectAnchor, hit);
    const int last = std::max(m_nSelectAnchor, hit);
    const int from = std::min(first, m_nSelectFirst);
    const int to = std::max(last, m_nSelectLast);
    for (int i = from; i <= to; ++i) {
        const bool was = i >= m_nSelectFirst && i <= m_nSelectLast;
        const bool now = i >= first && i <= last;
        // InvalidateRegion toggles, so only blocks whose state changes may be passed. In the step
        // from 4 to 6 to 2 to 4, blocks 2 and 3 go on, 5 and 6 go off, and 4 is not touched.
        if (was != now) {
            const int result = InvalidateRegion(i, i);
            if (result < 0) return result;
        }
    }
    m_nSelectFirst = first;
    m_nSelectLast = last;
    return 1;
}

int CPerformer::ClearSelected() {
    // Toggling the selected range switches its highlights off, which needs the indexes that
    // ResetSelected then discards. Without a selection both are -1 and the call returns 1 at once.
    const int result = InvalidateRegion(m_nSelectFirst, m_nSelectLast);
    ResetSelected();
    return result;
}

// Forgets the selection but leaves the highlight flags as they are; ClearSelected also takes the
// highlight off the screen.
void CPerformer::ResetSelected() {
    m_nSelectAnchor = m_nSelectFirst = m_nSelectLast = -1;
    m_bMultiWords = 0;
}

bool CPerformer::IsHighlighted(int block) const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return block >= 0 && std::size_t(block) < m_Highlighted.size() && m_Highlighted[std::size_t(block)] != 0;
}

int CPerformer::InvalidateRegion(int nStartIndex, int nEndIndex) {
    if (nStartIndex < 0 || nEndIndex < 0) return 1;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // A second call with the same range restores the earlier state. An end index beyond the flags
    // is cut off.
    for (int i = nStartIndex; i <= nEndIndex && std::size_t(i) < m_Highlighted.size(); ++i)
        m_Highlighted[std::size_t(i)] ^= 1;
    RecomposeWave();
    Invalidate(WaveScreenRect());
    return 1;
}

// Starts from the clean raster each time, so highlights and indicator positions of earlier calls
// leave no trace. It does nothing until both rasters exist.
void CPerformer::RecomposeWave() {
    if (!m_pWaveBitmap || !m_pCleanWaveBitmap) return;
    platform::Bitmap& wave = *m_pWaveBitmap;
    platform::RasterPainter dc(wave);
    dc.Copy(0, 0, wave.Width(), wave.Height(), *m_pCleanWaveBitmap, 0, 0);
    // The mask keeps the top byte of the pixel out of the XOR. In the other bytes the selected
    // bits flip: 0xFF with 0x80 becomes 0x7F.
    const std::uint32_t xorBits = platform::ColorRefToPixel(m_crSelectedRegion) & 0x00FFFFFFu;
    for (std::size_t b = 0; b < m_Highlighted.size() && b < std::size_t(m_nBlockCount); ++b) {
        if (!m_Highlighted[b]) continue;
        const RECT r = m_WaveBlocks[b].GetWaveBlock();
        // Clipped to the raster, because block x values are not clamped and a word may reach
        // beyond the displayed range.
        for (int y = std::max<LONG>(0, r.top); y < std::min<LONG>(wave.Height(), r.bottom); ++y)
            for (int x = std::max<LONG>(0, r.left); x < std::min<LONG>(wave.Width(), r.right); ++x)
                wave.SetPixel(x, y, wave.Pixel(x, y) ^ xorBits);
    }
    // Drawn after the highlights, so the XOR does not alter its colour. A block starting at x =
    // 200 with the indicator at 30 puts the line at 230.
    if (m_bIndicatorShown) {
        const int x = m_nPlayStartX + m_nIndicatorX;
        dc.SetPen(m_crIndicator, 2);
        dc.MoveTo(x, 0);
        dc.LineTo(x, wave.Height());
    }
}

void CPerformer::Invalidate(const RECT& area) {
    if (m_pOwner != nullptr) m_pOwner->InvalidateRect(area);
}

RECT CPerformer::WaveScreenRect() const { return m_rectWave; }
RECT CPerformer::InformationScreenRect() const { return m_rectInformation; }

// Until the raster has been made the result is a bitmap of 0 by 0, so a caller tests the size and
// not a pointer. The two functions below do the same.
platform::Bitmap CPerformer::CopyWaveBitmap() const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_pWaveBitmap ? *m_pWaveBitmap : platform::Bitmap(0, 0);
}

platform::Bitmap CPerformer::CopyCleanWaveBitmap() const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_pCleanWaveBitmap ? *m_pCleanWaveBitmap : platform::Bitmap(0, 0);
}

platform::Bitmap CPerformer::CopyInformationBitmap() const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_pInformationBitmap ? *m_pInformationBitmap : platform::Bitmap(0, 0);
}

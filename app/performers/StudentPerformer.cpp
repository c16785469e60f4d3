/*
 * Takes a learner's attempt from the microphone to grades on the panel. RecordStart opens the
 * capture and resets the scores; RecordStop drains it, stamps and saves the recording, checks its
 * volume, and has Grade fill the utterance and alignment from which the layout, the phoneme
 * display and the scores are then made. The stop can also run on m_stopWorker, which must be
 * joined before another stop or the destruction of the panel. ShowLiveResult is the other way in:
 * it shows an utterance that was analysed elsewhere, without capture or grading. Engine work
 * shares one global lock, so steps that need it take it for themselves.
 */
#include "app/performers/StudentPerformer.h"

#include <ctime>
#include <thread>
#include <vector>

#include "app/performers/GuardedCall.h"
#include "app/performers/RTMultiUttAlignment.h"
#include "audio/ErrorReport.h"
#include "engine/Dictionary/Dictionary.h"
#include "engine/VessaEngine.h"
#include "engine/frontend/Enhance.h"
#include "engine/frontend/PhonemeDB.h"
#include "engine/frontend/StandardFrame.h"
#include "engine/frontend/VamloEngine.h"
#include "engine/grading/AttemptGrading.h"
#include "engine/grading/Grader.h"

namespace {
constexpr DWORD kCaptureRateHz = kStandardRateHz;
// For 16-bit mono this is 2048 samples a block.
constexpr DWORD kCaptureBlockBytes = 4096;
const char* const kRecordStart = "void CStudentPerformer::RecordStart()";
// Grade uses this name in its log lines too, so its failures appear under RecordStop.
const char* const kRecordStop = "void CStudentPerformer::RecordStop()";
}  // namespace

CStudentPerformer::CStudentPerformer() { m_byType = PANEL_STUDENT; }

// The worker holds a plain pointer to this object, and destroying a std::thread that is still
// joinable ends the process. The destructor may therefore block until a running stop has finished.
CStudentPerformer::~CStudentPerformer() { WaitForRecordStop(); }

void CStudentPerformer::SetParentResource(CPerformerOwner* owner, COWaveOut* pWaveOut, BYTE byType) {
    CPerformer::SetParentResource(owner, pWaveOut, byType);
}

void CStudentPerformer::SetParentResource(CPerformerOwner* owner, COWaveOut* pWaveOut, BYTE byType,
                                          const LOGFONT* fontPhoneme) {
    CPerformer::SetParentResource(owner, pWaveOut, byType);
    // The font is copied, so the caller's LOGFONT need not outlive the call. A null pointer also
    // clears the flag of an earlier font.
    m_bHasPhonemeFont = fontPhoneme != nullptr;
    if (fontPhoneme) m_fontPhoneme = *fontPhoneme;
}

// Reports an unmeasured value by throwing an int, not by a return code, and keeps the earlier
// noise value in that case.
void CStudentPerformer::SetBackgroundNoiseValue(short sBackgroundValue) {
    if (sBackgroundValue == kNoiseNotMeasured) throw static_cast<int>(ERR_NOISE_NOT_MEASURED);
    m_sBackgroundNoise = sBackgroundValue;
}

// Anything but a completed measurement with a positive mean becomes 0. The test also keeps a
// negative mean from turning into a huge DWORD.
void CStudentPerformer::SetVolumeCheckNoiseLevel(int nInitValue, int nMeanValue) {
    m_dwNoiseLevel = nInitValue == kSoundCheckMeasured && nMeanValue > 0 ? static_cast<DWORD>(nMeanValue) : 0;
}

// ---- recording ----

int CStudentPerformer::RecordStart() {
    return GuardedCall(kRecordStart, kStudentErrorBase, [&] {
        // Playback and any earlier capture are closed before the device is asked for the new
        // format.
        if (m_pWaveOut) m_pWaveOut->Close();
        m_objWaveIn.Close();
        m_objAudioWave.Close();
        COWave& wave = m_objAudioWave.GetWave();
        wave.BuildFormat(1, kCaptureRateHz, 16);
        if (!m_objWaveDevice.IsInputFormat(wave)) {
            CErrorReport::LogInformation(1, "The wave format is not supported in [%s]", kRecordStart);
            return static_cast<int>(ERR_CAPTURE_FORMAT);
        }
        m_objWaveIn.SetWaveFormat(wave.GetFormat());
        m_objWaveIn.SetDevice(m_objWaveDevice);
        const DWORD opened = m_objWaveIn.Open();
        if (opened != 0) {
            CErrorReport::LogInformation(1, "Can not open WaveIn device in [%s] default [%d]", kRecordStart, int(opened));
            return static_cast<int>(ERR_CAPTURE_OPEN);
        }
        if (!m_objWaveIn.Record(kCaptureBlockBytes)) {
            CErrorReport::LogInformation(1, "Can not start WaveIn recording in [%s]", kRecordStart);
            return static_cast<int>(ERR_CAPTURE_START);
        }
        CErrorReport::LogInformation(5, "<CStudentPerformer RecordStart > ResetWave");
        // Reached once the capture is running. The failure returns above leave the scores and the
        // recording flags as they were.
        ResetWave();
        // Starts from the current record so that only the five grades become -1 and its other
        // contents are kept.
        AttemptScores running = GetScores();
        running.overall = running.pronunciation = running.pitch = running.timing = running.intensity = -1;
        SetScores(running);
        m_bRecording = 1;
        m_bHasRecording = 0;
        return 1;
    });
}

// The verdict lives outside the guarded call, so it is handed out even when the steps fail; it is
// VERDICT_NORMAL if they failed before the volume check. It is independent of the result: a
// recording judged too low can still be graded and return 1. lpdwUttCheck may be null.
int CStudentPerformer::RecordStop(DWORD* lpdwUttCheck) {
    DWORD verdict = VERDICT_NORMAL;
    const int result = GuardedCall(kRecordStop, kStudentErrorBase, [&] { return RecordStopSteps(verdict); });
    if (lpdwUttCheck) *lpdwUttCheck = verdict;
    return result;
}

void CStudentPerformer::RecordStopInBackground(std::function<void(int result, DWORD verdict)> onDone) {
    // Assigning to a joinable std::thread would end the process, so an earlier stop is joined
    // first, which can block the caller.
    WaitForRecordStop();
    m_stopWorker = std::thread([this, onDone = std::move(onDone)] {
        DWORD verdict = VERDICT_NORMAL;
        const int result = RecordStop(&verdict);
        // With an owner the callback is posted to it. Without one it runs on the worker itself,
        // where it must not call WaitForRecordStop or start another stop, since the thread would
        // then join itself.
        if (m_pOwner != nullptr)
            m_pOwner->Post([onDone, result, verdict] { onDone(result, verdict); });
        else
            onDone(result, verdict);  // no window to post to
    });
}

void CStudentPerformer::WaitForRecordStop() {
    if (m_stopWorker.joinable()) m_stopWorker.join();
}

// Runs the steps in order and returns 1, or the code of the first step that fails. A failed save
// and a poor volume verdict do not end it. Without a teacher it still captures, stamps and saves,
// and then ends in Grade.
int CStudentPerformer::RecordStopSteps(DWORD& verdict) {
    // 1. The teacher's sentence and creator.
    CString sentence, creator;
    if (m_pTeacher) {
        sentence = m_pTeacher->GetAudioWave().GetSentence();
        creator = m_pTeacher->GetAudioWave().GetCreator();
    }
    m_strCreator = creator;
    // 2. Stop the capture.
    CErrorReport::LogInformation(5, "<RecordStop> About to close WaveIn device");
    verdict = VERDICT_NORMAL;
    // Cleared before the drain, so the panel no longer counts as recording even if closing the
    // device fails.
    m_bRecording = 0;
    // The capture ends once its last block is in the store, then closes.
    if (!m_objWaveIn.DrainAndClose()) {
        CErrorReport::LogInformation(1, "Can not close WaveIn device in [%s]", kRecordStop);
        return ERR_CAPTURE_CLOSE;
    }
    // 3, 4. The recording, stamped.
    m_objAudioWave.GetWave().SetWave(m_objWaveIn.MakeWave());
    m_objAudioWave.SetCreator(creator);
    m_objAudioWave.SetSentence(sentence);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Packs the local date into decimal digits as yyyymmdd. tm_year counts from 1900 and tm_mon
    // from 0, hence the two offsets.
    m_objAudioWave.SetDate(DWORD((local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday));
    // 5. Saved to the one save path; a failure does not stop the pipeline.
    if (!m_strSavePath.IsEmpty() && m_objAudioWave.Save(m_strSavePath.GetString(), COAudio::AUDIO_MP3, true) < 0)
        CErrorReport::LogInformation(3, "<RecordStop> Error: Save student record file failed");
    // 6. Volume check.
    DWORD count = 0;
    const short* samples = Samples(count);
    bool enhance = false;
    // CheckUttVolume also sets enhance through its reference argument. The cases only log and set
    // the verdict, so control goes on to grading whatever it says.
    switch (CheckUttVolume(samples, count, static_cast<double>(m_dwNoiseLevel), enhance)) {
    case VML_UTT_VOLUME_INVALID:
        CErrorReport::LogInformation(1, "Invalid parameter when calling [CheckUttVolume()] in [%s].", kRecordStop);
        verdict = VERDICT_INVALID;
        break;
    case VML_UTT_VOLUME_TOO_LOW:
        CErrorReport::LogInformation(1, "The volume of this recording is too low in [%s].", kRecordStop);
        verdict = VERDICT_TOO_LOW;
        break;
    case VML_UTT_VOLUME_TOO_HIGH:
        CErrorReport::LogInformation(1, "The volume of this recording is too high in [%s].", kRecordStop);
        verdict = VERDICT_TOO_HIGH;
        break;
    case VML_UTT_VOLUME_BAD_QUALITY:
        CErrorReport::LogInformation(1, "The quality of this recording is too bad in [%s].", kRecordStop);
        verdict = VERDICT_BAD_QUALITY;
        break;
    default: break;
    }
    // 7. Enhancement of a quiet recording in a noisy room.
    if (enhance && samples != nullptr) {
        // Two bytes per 16-bit sample, zeroed. The buffer goes to the recording if the enhancer
        // succeeds and is freed here if it fails. The file was saved earlier, so it holds the
        // sound before enhancement, while Grade fetches the samples again and works on the
        // enhanced ones.
        auto* enhanced = new BYTE[std::size_t(count) * 2]();
        CEnhance enhancer;
        int done;
        {
            // The inner block releases the engine lock right after the enhancer, before Grade
            // locks it again.
            std::lock_guard<platform::Mutex> engine(VessaEngineLock());
            done = enhancer.DoEnhance(samples, count, 1.0 / kCaptureRateHz, reinterpret_cast<short*>(enhanced));
        }
        if (done >= 0)
            m_objAudioWave.GetWave().SetBufferFrames(enhanced, count, false);
        else
            delete[] enhanced;
    }
    // 8, 9. Analysis against the teacher.
    CErrorReport::LogInformation(5, "Student AnalyzeSentence L2Type-[%d] SubL2Type-[%d]", m_objAudioWave.GetL2Type(),
                                 m_objAudioWave.GetSubL2Type());
    ChooseEngineData("RecordStop");
    // 11, 12. The attempt analysed, aligned and graded in one engine call.
    int result = Grade();
    if (result < 0) return result;
    // 10. Blocks and the band.
    result = SetPerformerWaveParameter();
    if (result < 0) {
        CErrorReport::LogInformation(1, "Can not set wave block parameter in [%s] with error code [%d].", kRecordStop,
                                     result);
        return result;
    }
    // 13. Display phonemes of both panels.
    result = ConvertPhoneme();
    if (result < 0) {
        CErrorReport::LogInformation(1, "Can not convert student phoneme in [%s] with error code [%d].", kRecordStop,
                                     result);
        return result;
    }
    // m_pTeacher needs no test here: Grade has already returned an error if it was null.
    result = m_pTeacher->ConvertPhoneme();
    if (result < 0) {
        CErrorReport::LogInformation(1, "Can not convert teacher phoneme in [%s] with error code [%d].", kRecordStop,
                                     result);
        return result;
    }
    // 14, 15.
    KeepScoresAndWeights();
    // 16. The panel without text.
    result = DrawBackground(0);
    if (result < 0) {
        CErrorReport::LogInformation(1, "Can not draw background in [%s] with error code [%d].", kRecordStop, result);
        return result;
    }
    Invalidate(WaveScreenRect());
    Invalidate(InformationScreenRect());
    // Set at the very end, so a failure in any step above leaves this flag at the 0 that
    // RecordStart gave it.
    m_bHasRecording = 1;
    m_bScored = 1;
    return 1;
}

// Analyses and aligns the recording against the teacher's utterance without grading it. The engine
// lock is held from the analysis until the alignment has been copied out.
int CStudentPerformer::AnalyzeSentence() {
    static const char* const kName = "int CStudentPerformer::AnalyzeSentence()";
    if (m_pTeacher == nullptr) return ERR_STUDENT_NO_ALIGNMENT;
    DWORD count = 0;
    const short* samples = Samples(count);
    const WAVEFORMATEX format = m_objAudioWave.GetWave().GetFormat();
    std::lock_guard<platform::Mutex> engine(VessaEngineLock());
    const int result = m_objUtterance.AnalyzeUtterance(samples, count, format.nSamplesPerSec, format.wBitsPerSample,
                                                       m_pTeacher->GetUtterance(), true, false, false);
    if (result < 0) {
        CErrorReport::LogInformation(1, "student Utterance.AnalyzeUtterance fails in [%s] with error code [%d]", kName,
                                     result);
        return result;
    }
    SetDisplayedRange();
    if (!m_objUtterance.GetAlignment(m_objUtteranceAlignment)) {
        CErrorReport::LogInformation(1, "Utterance.GetAlignment fails in [%s].", kName);
        return ERR_STUDENT_NO_ALIGNMENT;
    }
    return 1;
}

// Null without a language. The grader follows the sub-type of the learner's recording, not the
// teacher's.
CGraderBase* CStudentPerformer::GetGrader() {
    return m_pLanguage == nullptr ? nullptr : m_pLanguage->GetGraderOfSub(m_objAudioWave.GetSubL2Type());
}

// Collects pointers to the teacher's data and the learner's samples, lets GradeAttempt do the
// analysis, alignment and grading, and turns the step it ended at into an error code. Returns 1
// when graded.
int CStudentPerformer::Grade() {
    if (m_pTeacher == nullptr) return ERR_STUDENT_NO_ALIGNMENT;
    CTeacherPerformer& teacher = *m_pTeacher;
    DWORD count = 0;
    const short* samples = Samples(count);
    const WAVEFORMATEX format = m_objAudioWave.GetWave().GetFormat();
    // The teacher's alignment is read, not changed: a copy keeps the grader's
    // const reference honest while the teacher panel may still paint.
    CUtteranceAlignment teacherAlignment;
    {
        std::lock_guard<platform::Mutex> engine(VessaEngineLock());
        teacherAlignment = teacher.GetAlignment();
    }
    grading::AttemptInput attempt;
    attempt.teacher = {&teacher.GetAudioWave(), &teacher.GetUtterance(), &teacherAlignment};
    attempt.learner = {samples, count, format.nSamplesPerSec, format.wBitsPerSample, &m_objAudioWave};
    attempt.grader = GetGrader();
    // A single English word is graded in vocabulary mode.
    const CString sentence = teacher.GetAudioWave().GetSentence();
    // GetString points into the local sentence, which must therefore stay alive until GradeAttempt
    // has returned.
    attempt.vocabulary = {teacher.GetAudioWave().GetSubL2Type() == CPerformerLanguage::SUB_ENGLISH, m_pPhonemeDB,
                          m_pDictionary, sentence.GetString()};
    // Built over the two members, so the analysis and the graded alignment end up in the panel
    // itself.
    grading::AttemptResult graded(m_objUtterance, m_objUtteranceAlignment);
    grading::GradeAttempt(attempt, graded);
    // Any other step means that the learner's analysis succeeded, so the range is set even if
    // alignment or grading failed afterwards.
    if (graded.step != grading::AttemptStep::LearnerAnalysis) SetDisplayedRange();
    switch (graded.step) {
    case grading::AttemptStep::LearnerAnalysis:
        CErrorReport::LogInformation(1, "student Utterance.AnalyzeUtterance fails in [%s] with error code [%d]",
                                     kRecordStop, graded.code);
        // RecordStopSteps takes only negative results as failures, so a code of 0 or more is
        // replaced and not passed on as success.
        return graded.code < 0 ? graded.code : ERR_STUDENT_NO_ALIGNMENT;
    case grading::AttemptStep::Alignment:
        CErrorReport::LogInformation(1, "Utterance.GetAlignment fails in [%s].", kRecordStop);
        return ERR_STUDENT_NO_ALIGNMENT;
    case grading::AttemptStep::FreeAnalysis:
        CErrorReport::LogInformation(5, "RecordStop: AnalyzeUtterance for single English Word failed");
        return ERR_GRADING;
    default: break;
    }
    if (graded.vocabularyMode)
        CErrorReport::LogInformation(5, "<Vocab Grade Penalty> Formant: %d, FormantState: %d, State: %d, LogProb: %d",
                                     graded.penalties.formant, graded.penalties.formantState,
                                     graded.penalties.stateScore, graded.penalties.logProb);
    // An alignment without words has no element 0 to log.
    if (m_objUtteranceAlignment.GetNumWordAlignments() > 0)
        CErrorReport::LogInformation(5, "<m_objUtteranceAlignment Pause[0] = %d>",
                                     int(m_objUtteranceAlignment[0].GetWordGrade().GetPauseScore()));
    // Getting past the switch does not yet mean that there is a grade, so this is asked
    // separately.
    if (!graded.Graded()) {
        CErrorReport::LogInformation(1, "Can not compute grade in [%s].", kRecordStop);
        return ERR_GRADING;
    }
    return 1;
}

// Dereferences the grader, so a language with a grader must be set. ShowLiveResult tests this
// first; RecordStopSteps comes here after a successful Grade.
void CStudentPerformer::KeepScoresAndWeights() {
    SetScores(AttemptScores::Of(m_objUtteranceAlignment.GetUtteranceGrade(), *GetGrader()));
}

// ---- layout ----

int CStudentPerformer::SetPerformerWaveParameter() {
    // The base class lays out the blocks first, because SetInformationParameter then corrects
    // their positions.
    const int result = CPerformer::SetPerformerWaveParameter();
    if (result < 0) return result;
    SetInformationParameter();
    return 1;
}

// Gives this panel's information blocks the teacher's left and right x while keeping their own y,
// so that words line up under the teacher's. With 7 blocks here and 5 on the teacher's side,
// blocks 0 to 4 move and the last two stay.
void CStudentPerformer::SetInformationParameter() {
    if (m_pTeacher == nullptr) return;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const int shared = std::min(m_nBlockCount, m_pTeacher->GetBlockCount());
    for (int i = 0; i < shared; ++i) {
        const CInformationBlock& teacher = m_pTeacher->GetInformationBlock(i);
        CInformationBlock& own = m_InformationBlocks[std::size_t(i)];
        own.SetTopLeftPoint(CPoint(teacher.GetTopLeftPoint().x, own.GetTopLeftPoint().y));
        own.SetTopRightPoint(CPoint(teacher.GetTopRightPoint().x, own.GetTopRightPoint().y));
    }
}

// The grades arrive inside the alignment, so nothing is graded here; the grader is needed just to
// turn them into the panel's scores.
int CStudentPerformer::ShowLiveResult(const CUtterance& utterance, const CUtteranceAlignment& alignment,
                                      const COAudioWave& owv) {
    COAudioWave learner = owv;
    // Adds the first two characters of the teacher's creator to the live mark: "RTMUA" with a
    // teacher creator "ABCD" becomes "RTMUAAB". Testing for the exact mark keeps a recording that
    // was already extended from being extended twice. The change is made on a local copy, so the
    // caller's recording keeps its creator.
    if (learner.GetCreator() == CRTMultiUttAlignment::kLiveCreator && m_pTeacher)
        learner.SetCreator(CString(CRTMultiUttAlignment::kLiveCreator) + m_pTeacher->GetAudioWave().GetCreator().Left(2));
    // As after Stop, the learner's information area shows no words.
    const int result = ShowAnalysed(utterance, alignment, learner, 34, false);
    if (result < 0) return result;
    // The live grades and the grader's weights, as after Stop.
    if (GetGrader() != nullptr) KeepScoresAndWeights();
    m_bScored = 1;
    return 1;
}

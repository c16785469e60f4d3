// CStudentPerformer: the learner's panel. It records the learner, runs the
// whole pipeline after the recording (volume check, optional enhancement,
// analysis against the teacher panel's utterance, grading, phoneme display
// conversion, drawing) and keeps the four scores, the overall score and the
// four weights; it draws the coloured score regions of the result views.
//
// RecordStart and RecordStop may run on a worker (RecordStop drains the
// capture, so that its last block is recorded, and analyses); the panel's
// rasters are locked and the owner is told to repaint.
// RecordStopInBackground is the window's Stop: it returns at once and runs
// RecordStop on the panel's stop worker, which posts the outcome back.
// Results: 1 or a negative code of the table below, logged with the
// operation's name.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "app/performers/AttemptScores.h"
#include "app/performers/TeacherPerformer.h"
#include "audio/WaveDevice.h"
#include "audio/WaveIn.h"

class CGraderBase;

class CStudentPerformer : public CPerformer {
public:
    enum ErrorType : int {
        ERR_STUDENT_UNKNOWN = static_cast<int>(0xF00006A3),
        ERR_CAPTURE_FORMAT = static_cast<int>(0xF0000648),
        ERR_CAPTURE_OPEN = static_cast<int>(0xF0000649),
        ERR_CAPTURE_CLOSE = static_cast<int>(0xF000064A),
        ERR_CAPTURE_START = static_cast<int>(0xF000064B),
        ERR_STUDENT_NO_ALIGNMENT = static_cast<int>(0xF0000650),
        ERR_NOISE_NOT_MEASURED = static_cast<int>(0xF0000651),
        ERR_GRADING = static_cast<int>(0xF0000655),
    };
    static constexpr unsigned kStudentErrorBase = 0xF0000640;
    // Verdicts of the volume check that RecordStop reports.
    enum Verdict : DWORD {
        VERDICT_NORMAL = 0,
        VERDICT_INVALID = 10,
        VERDICT_TOO_LOW = 100,
        VERDICT_TOO_HIGH = 101,
        VERDICT_BAD_QUALITY = 102,
    };
    static constexpr int kSoundCheckMeasured = 7;  // the sound check's InitValue once noise was measured
    static constexpr short kNoiseNotMeasured = 32767;

    CStudentPerformer();
    ~CStudentPerformer() override;

    void SetParentResource(CPerformerOwner* owner, COWaveOut* pWaveOut, BYTE byType) override;
    void SetParentResource(CPerformerOwner* owner, COWaveOut* pWaveOut, BYTE byType, const LOGFONT* fontPhoneme);

    int RecordStart();
    // lpdwUttCheck (may be null) receives the volume verdict, valid even when
    // a later step fails.
    int RecordStop(DWORD* lpdwUttCheck);
    // UI thread: RecordStop on the stop worker; when it ends, the worker posts
    // onDone(result, verdict) through the owner to the UI thread. A stop still
    // running is waited for first.
    void RecordStopInBackground(std::function<void(int result, DWORD verdict)> onDone);
    // Waits for the stop worker; the owner calls it before it or the panel goes.
    void WaitForRecordStop();
    int IsRecording() const { return m_bRecording; }

    int AnalyzeSentence() override;
    // The live student view of automatic recording: the real-time aligner's
    // graded utterance (its analysis, alignment and recording) shown in this
    // panel with showing option 34, as a scored recording: the scores are the
    // alignment's grades, the weights the grader's, as after RecordStop. UI
    // thread; 1, or the failing step's negative code (the panel then keeps
    // what it had drawn). A recording marked live (the aligner's creator)
    // takes the teacher's language after the mark ("RTMUA" + "TW"), as a
    // recording made with Record takes the teacher's creator, so that its
    // phonemes show in the lesson's own set.
    int ShowLiveResult(const CUtterance& utterance, const CUtteranceAlignment& alignment, const COAudioWave& owv);
    int SetPerformerWaveParameter() override;
    void SetInformationParameter();
    CGraderBase* GetGrader();

    // Throws the int ERR_NOISE_NOT_MEASURED for 32767 and keeps the old value.
    void SetBackgroundNoiseValue(short sBackgroundValue);
    short GetBackgroundNoiseValue() const { return m_sBackgroundNoise; }
    // The noise level the volume check receives: the sound check's mean value
    // (on the check's scale) once it has measured the room (InitValue 7), else 0.
    void SetVolumeCheckNoiseLevel(int nInitValue, int nMeanValue);
    DWORD GetVolumeCheckNoiseLevel() const { return m_dwNoiseLevel; }
    void SetTeacherPerformer(CTeacherPerformer* teacher) { m_pTeacher = teacher; }
    void SetSaveDirectory(const CString& dir) { m_strSaveDirectory = dir; }
    // The learner recording's file, used as a plain path (empty: not saved).
    void SetSavePath(const CString& path) { m_strSavePath = path; }

    void SetPhonemeColor(const COLORREF* c) { m_crPhoneme = *c; }
    void SetVowelColor(const COLORREF* c) { m_crVowel = *c; }
    void SetWarningScoreRegionColor(const COLORREF* c) { m_crWarningRegion = *c; }
    void SetLowScoreRegionColor(const COLORREF* c) { m_crLowRegion = *c; }
    void SetScoreRegionSeparatorColor(const COLORREF* c) { m_crRegionSeparator = *c; }

    // The last graded attempt's grades and weights; the result dialogs read them while they run.
    // The grading worker writes them: a copy is read under their lock.
    AttemptScores GetScores() const {
        std::lock_guard<std::mutex> hold(m_scoresLock);
        return m_scores;
    }
    int GetAllScore() const { return GetScores().overall; }
    int GetPronunciationScore() const { return GetScores().pronunciation; }
    int GetPitchScore() const { return GetScores().pitch; }
    int GetTimingScore() const { return GetScores().timing; }
    int GetIntensityScore() const { return GetScores().intensity; }
    int GetPronunciationWeight() const { return GetScores().pronunciationWeight; }
    int GetPitchWeight() const { return GetScores().pitchWeight; }
    int GetTimingWeight() const { return GetScores().timingWeight; }
    int GetIntensityWeight() const { return GetScores().intensityWeight; }
    int GetScored() const { return m_bScored; }
    void ClearScored() { m_bScored = 0; }
    // Forgets the graded alignment on display (after its score went to the server).
    void ResetDisplayedAlignment() { m_objDisplayedAlignment.Reset(); }

    void DrawColorText(platform::RasterPainter& dc, RECT* pRect, const CString& szDraw, UINT nFormat, int b3D,
                       COLORREF color, BYTE byType) const override;

    // Result views: learner is a picture of this panel's wave area, teacher
    // of the teacher panel's, band of the information area between them.
    void DrawingWordLine(platform::RasterPainter& learner, platform::RasterPainter& teacher,
                         platform::RasterPainter& band) const;
    void DrawingPronBlock(platform::RasterPainter& learner, platform::RasterPainter& teacher,
                          platform::RasterPainter& band) const;
    void DrawingPitchBlock(platform::RasterPainter& learner, platform::RasterPainter& teacher,
                           platform::RasterPainter& band) const;
    void DrawingTimingBlock(platform::RasterPainter& learner, platform::RasterPainter& teacher,
                            platform::RasterPainter& band) const;
    void DrawingIntensityBlock(platform::RasterPainter& learner, platform::RasterPainter& teacher,
                               platform::RasterPainter& band) const;

    // The region colour of a grade in a view, or no region (CLR_INVALID).
    enum RegionView : int { VIEW_PRONUNCIATION, VIEW_PITCH, VIEW_TIMING, VIEW_PAUSE, VIEW_INTENSITY };
    COLORREF RegionColour(RegionView view, int grade) const;

private:
    int RecordStopSteps(DWORD& verdict);
    int Grade();
    void KeepScoresAndWeights();
    // x of a frame on the teacher panel, and the teacher word's phoneme or
    // syllable start frame; an index past the teacher word's last item takes
    // the word's end frame.
    DWORD TeacherPhonemeFrame(DWORD word, DWORD phoneme) const;
    DWORD TeacherSyllableFrame(DWORD word, DWORD syllable) const;
    // A full-height region on both wave areas, each edged in the separator colour.
    void Region(platform::RasterPainter& learner, platform::RasterPainter& teacher, int learnerX1, int learnerX2,
                int teacherX1, int teacherX2, COLORREF colour) const;
    void SeparatorLine(platform::RasterPainter& dc, int x, int height) const;
    void Connector(platform::RasterPainter& band, int teacherX, int learnerX) const;
    // Pitch and timing: per syllable lines, connectors and regions.
    void DrawSyllableBlocks(platform::RasterPainter& learner, platform::RasterPainter& teacher,
                            platform::RasterPainter& band, bool timing) const;

    // Written by the stop worker and read by the UI thread: atomic, as are the
    // scored flag, the scores and the weights below (and the has-recording flag).
    std::atomic<int> m_bRecording{0};
    short m_sBackgroundNoise = 0;
    std::atomic<DWORD> m_dwNoiseLevel{0};  // set on the UI thread, read by the stop worker
    CString m_strSaveDirectory;
    CTeacherPerformer* m_pTeacher = nullptr;
    CWaveDevice m_objWaveDevice;
    CWaveIn m_objWaveIn;
    std::thread m_stopWorker;
    COLORREF m_crPhoneme = 0x808000;
    COLORREF m_crVowel = 0;
    COLORREF m_crWarningRegion = 0x4DD6FD;
    COLORREF m_crLowRegion = 0x0000FF;
    COLORREF m_crRegionSeparator = 0xFFE1FF;
    void SetScores(const AttemptScores& scores) {
        std::lock_guard<std::mutex> hold(m_scoresLock);
        m_scores = scores;
    }
    mutable std::mutex m_scoresLock;
    AttemptScores m_scores;  // under m_scoresLock
    CString m_strSavePath;
    std::atomic<int> m_bScored{0};
    bool m_bHasPhonemeFont = false;
    LOGFONT m_fontPhoneme{};
};

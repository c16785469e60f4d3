// CPerformer: one waveform panel of the main window. A wave area (the
// recording's waveform, or its pitch or intensity curve, with word
// separators) above or below an information area (the words, later the
// phonemes and connectors between the two panels). The panel owns the loaded
// recording, its engine analysis and alignment, the word layout ("blocks")
// that maps samples to pixels, and the playback of the whole recording, a
// word or a range of selected words with a moving position indicator.
// CTeacherPerformer and CStudentPerformer derive from it.
//
// Panels are no windows: the owner (CPerformerOwner) gives each its
// rectangles (in the owner's client coordinates), colours, background images
// and the shared player, forwards its timer ticks, mouse events and paint
// (OnPaint copies the panel's rasters), and receives invalidations. The
// panel owns three rasters: the wave area as shown, the information area,
// and the clean wave area (no indicator, no highlights) from which the shown
// one is recomposed. The rasters are guarded by the panel's lock, so a worker
// may Open a panel while the UI thread paints; everything else (play,
// selection, timers) is the UI thread's. Analyses run behind the engine lock.
//
// Results: 1 for success, else a negative code of the table below (logged).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "app/performers/PerformerBlocks.h"
#include "app/performers/PerformerLanguage.h"
#include "app/performers/PerformerOwner.h"
#include "audio/AudioWave.h"
#include "audio/WaveOut.h"
#include "engine/analysis/Utterance.h"
#include "engine/frontend/StandardFrame.h"
#include "engine/records/AlignmentResult.h"
#include "platform/gui/RasterPainter.h"

class CDictionary;
class CPhonemeDB;
class CLanguageOption;

class CPerformer {
public:
    enum ErrorType : int {
        ERR_MEMORY_EXCEPTION = static_cast<int>(0xF0000579),
        ERR_FILE_EXCEPTION = static_cast<int>(0xF000057A),
        ERR_RESOURCE_EXCEPTION = static_cast<int>(0xF000057B),
        ERR_USER_EXCEPTION = static_cast<int>(0xF000057C),
        ERR_OTHER_EXCEPTION = static_cast<int>(0xF000057E),
        ERR_UNKNOWN = static_cast<int>(0xF00005DB),
        ERR_CREATE = static_cast<int>(0xF000057F),  // a raster cannot be made
        ERR_FORMAT = static_cast<int>(0xF0000580),
        ERR_OPEN = static_cast<int>(0xF0000581),
        ERR_CLOSE = static_cast<int>(0xF0000582),
        ERR_PLAY = static_cast<int>(0xF0000583),
        ERR_PAUSE = static_cast<int>(0xF0000584),
        ERR_STOP = static_cast<int>(0xF0000585),
        ERR_CONTINUE = static_cast<int>(0xF0000586),
        ERR_TRANSFER = static_cast<int>(0xF0000587),
        ERR_NO_ALIGNMENT = static_cast<int>(0xF0000588),
        ERR_CONVERT_PHONEME = static_cast<int>(0xF0000589),
    };
    static constexpr unsigned kErrorBase = 0xF0000578;
    enum PanelType : BYTE { PANEL_TEACHER = 0, PANEL_STUDENT = 1 };
    enum TimerId : UINT { TIMER_TEACHER = 100, TIMER_STUDENT = 101 };
    enum PlayOption : int { PLAY_OWN = 1, PLAY_GIVEN_WAVE = 2, PLAY_NO_INDICATOR = 3 };
    static constexpr int kShowWave = 2;        // play option: draw the wave
    static constexpr int kShowText = 0x20;     // text option: draw the information area
    static constexpr int kIndicatorStillTicks = 4;

    CPerformer();
    virtual ~CPerformer();
    CPerformer(const CPerformer&) = delete;
    CPerformer& operator=(const CPerformer&) = delete;

    // ---- set-up, in the owner's order ----
    void SetWaveRect(const RECT* rect);
    void SetInformationRect(const RECT* rect);
    void SetWaveColor(const COLORREF* c) { m_crWave = *c; }
    void SetIndicatorColor(const COLORREF* c) { m_crIndicator = *c; }
    void SetAlignmentSeparatorColor(const COLORREF* c) { m_crSeparator = *c; }
    void SetSelectedRegionColor(const COLORREF* c) { m_crSelectedRegion = *c; }
    void SetFontColor(const COLORREF* c) { m_crFont = *c; }
    virtual void SetParentResource(CPerformerOwner* owner, COWaveOut* pWaveOut, BYTE byType);
    // Background images of the two areas (not owned); 1.
    int SetBackgroundBitmap(HBITMAP hWaveBitmap, HBITMAP hInformationBitmap);
    void SetLanguageOption(CPerformerLanguage* language) { m_pLanguage = language; }
    // The program's option, through an adapter the panel keeps.
    void SetLanguageOption(CLanguageOption* option);
    void SetEngineReferenceData(CDictionary* dict, CPhonemeDB* db, int nFrameSampleNum);
    void SetShowingOption(int nOption) { m_nShowingOption = nOption; }

    // ---- loading ----
    virtual int Open(const CString& strOWVFileName);
    virtual int ResetWave();
    virtual int AnalyzeSentence();
    virtual int SetPerformerWaveParameter();
    int GetXLocationBySample(int nWaveSampleIndex) const;
    int GetPlayOption() const { return m_nShowingOption & 0x0F; }
    // What the panel shows: kShowWave and kShowText.
    int GetShowingOption() const { return m_nShowingOption; }

    // ---- playback ----
    virtual int Play(int nOption, const CWave* pWave);
    int PlayAll();
    int PlayWord(const CPoint* point);
    int PlayWord(int nIndex, int bShowIndicator);
    int PlaySelected();
    virtual int PlayPause();
    virtual int PlayContinue();
    virtual int PlayStop();
    virtual int Close();
    // Sample frames played since the range started; 0xFFFFFFFF without a device.
    DWORD GetPosition();
    void Timer() { ShowWaveIndicator(); }
    virtual void ShowWaveIndicator();

    // ---- word selection ----
    int ContainPoint(const CPoint* point) const;
    int AddSelected(const CPoint* point);
    int ClearSelected();
    void ResetSelected();
    // Toggles the highlight of blocks nStartIndex to nEndIndex inclusive.
    int InvalidateRegion(int nStartIndex, int nEndIndex);
    int IsSelectedMultiWords() const { return m_bMultiWords; }
    void SetSelectedMultiWords() { m_bMultiWords = 1; }

    // ---- drawing (PerformerDrawing.cpp) ----
    int LoadBackgroundBitmap();
    int DrawBackground(int bTextEnabled);
    int DrawWave(int bWaveEnabled);
    int DrawInformation(int bTextEnabled);
    // Copies both areas into the owner's picture (its client coordinates).
    int OnPaint(platform::RasterPainter& dc);
    void DrawTonePitchIfChinese(platform::RasterPainter& dc) const;
    void DrawPitchContourForFinals(platform::RasterPainter& dc, int nWidth, int nHeight, int nShift) const;
    virtual void DrawColorText(platform::RasterPainter& dc, RECT* pRect, const CString& szDraw, UINT nFormat,
                               int b3D, COLORREF color, BYTE byType) const;
    // Result views: the curves of this panel into a picture of the wave area.
    void DrawingWave(platform::RasterPainter* dc, int bLine) const;
    void DrawingPitch(platform::RasterPainter* dc, int bLine) const;
    void DrawingIntensity(platform::RasterPainter* dc, int bLine) const;

    // ---- state ----
    int HasRecording() const { return m_bHasRecording; }
    int IsPlaying() const { return m_bPlaying; }
    int GetWordCount() const { return m_nWordCount; }
    int GetBlockCount() const { return m_nBlockCount; }
    const CWaveBlock& GetWaveBlock(int i) const { return m_WaveBlocks.at(std::size_t(i)); }
    const CInformationBlock& GetInformationBlock(int i) const { return m_InformationBlocks.at(std::size_t(i)); }
    int GetSelectionAnchor() const { return m_nSelectAnchor; }
    int GetSelectionFirst() const { return m_nSelectFirst; }
    int GetSelectionLast() const { return m_nSelectLast; }
    bool IsHighlighted(int block) const;
    int GetIndicatorX() const { return m_nIndicatorX; }
    int GetPlayStartSample() const { return m_nPlayStartSample; }
    int GetPlayEndSample() const { return m_nPlayEndSample; }
    int GetPlayStartX() const { return m_nPlayStartX; }
    int GetPlayWidth() const { return m_nPlayWidth; }
    int GetDisplayedStart() const { return m_nNoSilentWaveStart; }
    int GetDisplayedEnd() const { return m_nNoSilentWaveEnd; }
    int GetFrameShift() const { return m_nFrameShift; }
    RECT GetWaveRect() const { return m_rectWave; }
    RECT GetInformationRect() const { return m_rectInformation; }
    const CString& GetCreator() const { return m_strCreator; }
    COAudioWave& GetAudioWave() { return m_objAudioWave; }
    CUtterance& GetUtterance() { return m_objUtterance; }
    const CUtterance& GetUtterance() const { return m_objUtterance; }
    const CUtteranceAlignment& GetAlignment() const { return m_objUtteranceAlignment; }
    const CUtteranceAlignment& GetDisplayedAlignment() const { return m_objDisplayedAlignment; }
    // Copies of the rasters (under the panel's lock), for checks and screenshots.
    platform::Bitmap CopyWaveBitmap() const;
    platform::Bitmap CopyCleanWaveBitmap() const;
    platform::Bitmap CopyInformationBitmap() const;

    // Converts the analysed alignment to the display phoneme set; 1 or ERR_CONVERT_PHONEME.
    int ConvertPhoneme();
    // Shows a recording analysed elsewhere (a live result, a preloaded
    // sentence): copies of its utterance, alignment and voice file, the
    // displayed range, the phonemes in the display set, the showing option
    // (kKeepShowingOption keeps the panel's) and the background drawn, with
    // the words in the information area when withWords (a teacher sentence,
    // as Open draws it) or without (a learner's graded attempt, as after
    // Stop). 1, or the failing step's error (logged).
    static constexpr int kKeepShowingOption = -1;
    int ShowAnalysed(const CUtterance& utterance, const CUtteranceAlignment& alignment, const COAudioWave& owv,
                     int showingOption, bool withWords);

protected:
    // Chooses the dictionary and model database by the recording's sub-class.
    void ChooseEngineData(const char* who);
    // Displayed range from the analysed utterance's first and last speech frame.
    void SetDisplayedRange();
    void ResetPlayParameter();
    int SetupWaveDevice(const CWave& wave);
    // Sets the play range of blocks first..last and plays it.
    int PlayBlocks(int first, int last, int option);
    // The wave raster again: clean, the highlighted blocks XOR-ed with the
    // selected-region colour, then the indicator when shown. Under m_lock.
    void RecomposeWave();
    void Invalidate(const RECT& area);
    RECT WaveScreenRect() const;
    RECT InformationScreenRect() const;
    // The first block whose screen rectangle holds the point, skipping empty
    // gaps when skipEmpty; -1.
    int FindBlock(const CPoint& point, bool skipEmpty) const;
    // Frame index to the x of this panel's wave area.
    int XOfFrame(DWORD frame) const;
    // Samples of the recording as 16-bit values and their count (frames).
    const short* Samples(DWORD& count) const;
    // The font of a language class; a plain sans font without a language option.
    LOGFONT SentenceFont(int l2Type) const;
    // Curves on a picture of the wave area.
    void PlotWave(platform::RasterPainter& dc) const;
    void DrawBlockLeftEdges(platform::RasterPainter& dc) const;
    // The frames of the result-view curves (displayed range, within the
    // analysis); their count, which may be 0 or below.
    long long ResultFrames(long long& first, long long& last, const char* who) const;

    mutable std::recursive_mutex m_lock;  // the rasters and the layout they show

    std::atomic<int> m_bHasRecording{0};  // the learner's stop worker sets it
    int m_bPlaying = 0;
    int m_bMultiWords = 0;
    int m_bBackgroundLoaded = 0;
    CString m_strCreator;
    RECT m_rectWave{-1, -1, -1, -1};
    RECT m_rectInformation{-1, -1, -1, -1};
    std::vector<CWaveBlock> m_WaveBlocks;
    std::vector<CInformationBlock> m_InformationBlocks;
    std::vector<char> m_Highlighted;  // per block
    CPoint m_ptWaveOrigin{-1, -1};
    CPoint m_ptInformationOrigin{-1, -1};
    std::unique_ptr<platform::Bitmap> m_pWaveBitmap;
    std::unique_ptr<platform::Bitmap> m_pInformationBitmap;
    std::unique_ptr<platform::Bitmap> m_pCleanWaveBitmap;
    HBITMAP m_hWaveBackground = nullptr;
    HBITMAP m_hInformationBackground = nullptr;
    int m_nSelectAnchor = -1;
    int m_nSelectFirst = -1;
    int m_nSelectLast = -1;
    int m_nWordCount = 0;
    int m_nBlockCount = 0;
    int m_nIndicatorX = 0;
    bool m_bIndicatorShown = false;
    int m_nPlayStartSample = -1;
    int m_nPlayEndSample = -1;
    int m_nPlayLength = -1;
    int m_nPlayStartX = -1;
    int m_nPlayEndX = -1;
    int m_nPlayWidth = -1;
    int m_nSampleRate = 0;
    int m_nNoSilentWaveStart = 0;
    int m_nNoSilentWaveEnd = 0;
    int m_nNoSilentWaveLength = 0;
    int m_nFrameShift = int(kStandardFrameShiftSamples);
    COLORREF m_crWave = 0x0000FF;
    COLORREF m_crIndicator = 0x00FF00;
    COLORREF m_crSeparator = 0xFF0000;
    COLORREF m_crSelectedRegion = 0x008080;
    COLORREF m_crFont = 0x808000;
    COWaveOut* m_pWaveOut = nullptr;
    COAudioWave m_objAudioWave;
    CUtteranceAlignment m_objUtteranceAlignment;
    CUtteranceAlignment m_objDisplayedAlignment;
    CUtterance m_objUtterance;
    CPerformerLanguage* m_pLanguage = nullptr;
    std::unique_ptr<CPerformerLanguage> m_pOwnedLanguage;  // the adapter of SetLanguageOption(CLanguageOption*)
    CDictionary* m_pDictionary = nullptr;
    CPhonemeDB* m_pPhonemeDB = nullptr;
    CPerformerOwner* m_pOwner = nullptr;
    int m_nShowingOption = kShowWave | kShowText;
    int m_nPitchPenWidth = 2;
    int m_nStillTicks = 0;
    BYTE m_byType = PANEL_TEACHER;
};

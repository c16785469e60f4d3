// CFlashOwvPool: the teacher sentences of a lesson movie, named by index. It loads each voice
// file, analyses it once against its sentence text and keeps the recording, the analysed
// utterance and its alignment for the real-time aligner, the teacher view and the score upload.
//
// Threads: PreLoad, AfterLoad and ClearData run on the command worker; Analyze may be asked for
// one sentence from several threads at once: a per-sentence auto-reset event (set = free) makes
// it run the engine once, and the others then find the sentence analysed. Every analysis holds
// the engine lock, so different sentences are analysed one after the other. AfterLoad analyses
// sentences 0-2 at once and the rest on a background thread at lowered priority. The arrays are
// replaced only by PreLoad and ClearData, after the background analysis has finished.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "app/performers/PerformerLanguage.h"
#include "audio/AudioWave.h"
#include "engine/analysis/Utterance.h"
#include "engine/records/AlignmentResult.h"
#include "platform/CString.h"
#include "platform/Sync.h"

class ISentenceFiles;
class CWebManager;

class CFlashOwvPool {
public:
    // Failure kinds of the last failed step.
    enum : int { ERR_NONE = 0, ERR_LOAD = -1, ERR_ANALYZE = -2, ERR_ALIGNMENT = -3, ERR_LOCK = -4, ERR_NOT_LOADED = -100 };

    // Results of DownLoadFiles besides the file count.
    enum : int { ERR_NO_FILES = -401, ERR_SAME_FILE = -402, ERR_TEMP_DOWNLOAD = -403, ERR_DOWNLOAD = -404 };
    // All downloads of one preload end within this (each download has the web manager's own bounds too).
    static constexpr long kPreloadDownloadMaxSec = 600;
    // The preload's time in all (kPreloadDownloadMaxSec; tests take less). Before DownLoadFiles.
    void SetPreloadMaxSec(long seconds) { m_preloadMaxSec = seconds; }

    CFlashOwvPool();
    virtual ~CFlashOwvPool();
    CFlashOwvPool(const CFlashOwvPool&) = delete;
    CFlashOwvPool& operator=(const CFlashOwvPool&) = delete;

    // Empties the pool and loads every voice file (nothing is analysed yet); 0, or -1 when a file
    // cannot be loaded or is not mono (a stop box names it; the pool is left empty).
    int PreLoad(const std::vector<CString>& strPaths, CPhonemeDB* PhonemeDB, CDictionary* Dictionary);
    // Analyses sentences 0-2 now and the rest on the background thread; 0, or -1 when the
    // thread cannot be started. With bCache, the background thread then moves the files that
    // strPaths downloaded into the cache (MoveFiles with the two managers, which no other thread
    // may use until WaitForAfterLoadToComplete).
    int AfterLoad(bool bCache);
    int AfterLoad(bool bCache, const std::vector<CString>& strPaths, ISentenceFiles* FileM, CWebManager* WebM);

    // Fetches the voice files of the addresses through the cache rules into strClientDownLoadFiles
    // (local addresses and cache hits as they are, the rest downloaded into the temporary folder
    // with a "random_number" query). bMoveCache ends true when every file was downloaded. Every
    // address is tried, except that the downloads of one call stay within FileM's cache limit in
    // all: the first file that would pass it is refused (ERR_DOWNLOAD or ERR_TEMP_DOWNLOAD) and
    // ends the list (ClearFiles then removes what this call downloaded). The result is the last
    // error (ERR_*, or a file manager's code made negative), else the number of local files;
    // ERR_NO_FILES for an empty list. The downloads of one call end after
    // kPreloadDownloadMaxSec in all (each download's own time clipped to what is left of it),
    // and at once when WebM's downloads are stopped (the program closes): the addresses not
    // yet fetched then fail. The failures of one call show one stop
    // box, which names how many failed and the first (the log names each), none while closing.
    int DownLoadFiles(const std::vector<CString>& strWebDownLoadFiles, std::vector<CString>& strClientDownLoadFiles,
                      ISentenceFiles& FileM, CWebManager& WebM, bool& bMoveCache);
    // Moves each downloaded file that still waits in the temporary folder to its cache name.
    void MoveFiles(const std::vector<CString>& strWebDownLoadFiles, ISentenceFiles& FileM, CWebManager& WebM);
    // Deletes the files of the list that the last DownLoadFiles downloaded (files that were
    // already there stay), then empties the list.
    void ClearFiles(std::vector<CString>& strClientDownLoadFiles);
    // 0 when the sentence is (now or already) analysed; -100 when nothing is loaded or the index
    // is out of range (negative included); -2 analysis failed, -3 no alignment, -4 lock failure.
    int Analyze(int nIndex);
    // Whether sentence nIndex is analysed, waiting up to nTimeOutMSec for a running analysis of
    // it (0: a non-blocking test). False for an index out of range.
    bool OwvIsAnalyzed(int nIndex, DWORD nTimeOutMSec);
    // Waits for the background analysis; true.
    bool WaitForAfterLoadToComplete();
    // The largest word count over all analysed sentences, or over the listed analysed ones.
    unsigned GetMaxNumWordsPerOwv();
    unsigned GetMaxNumWordsPerOwv(const int* pnIndexes, int nNumIndexes);
    // The longest inner pause of the listed analysed sentences x 1.5, in milliseconds.
    unsigned GetTwicePauaseDurationFromTuttor(const int* pnIndexes, int nNumIndexes);
    // Waits for the background analysis, then frees everything.
    void ClearData();

    // Write the sentence list file once after the next background analysis.
    void SetSaveSentences(const CString& strFile) {
        m_strSentencesFile = strFile;
        m_bSaveSentences = true;
    }
    // Writes the list: one line per sentence, "NNN.wav", a tab and the text without its
    // pronunciation escapes. False when the file cannot be made.
    bool WriteSentencesFile(const CString& strFile) const;

    void SetLanguageOption(CPerformerLanguage* language) { m_pLanguageOption = language; }
    int GetNumUtterances() const { return m_nNumUtterances; }
    int GetErrorType() const { return m_nErrorType; }
    int GetErrorIndex() const { return m_nErrorIndex; }
    // The sentence's parts; valid for an index below GetNumUtterances (the utterance and the
    // alignment are to be read only once OwvIsAnalyzed says so).
    COAudioWave& GetAudio(int i) { return m_pAudio[static_cast<std::size_t>(i)]; }
    CUtterance& GetUtterance(int i) { return *m_pUtterances[static_cast<std::size_t>(i)]; }
    CUtteranceAlignment& GetAlignment(int i) { return m_pAlignments[static_cast<std::size_t>(i)]; }

protected:
    // The engine's part of one reference analysis, run under the engine lock: the analysis of the
    // recording against its sentence (its result: 0 or a negative code), then, after a success, its
    // alignment (aligned false when there is none). A seam: tests count the calls or give made-up
    // alignments.
    virtual int AnalyzeReference(CUtterance& utterance, const COAudioWave& audio, CPhonemeDB& db, CDictionary& dict,
                                 CUtteranceAlignment& alignment, bool& aligned);

private:
    void DoAfterLoad();
    bool IndexInRange(int nIndex) const { return nIndex >= 0 && nIndex < m_nNumUtterances; }

    CPerformerLanguage* m_pLanguageOption = nullptr;
    long m_preloadMaxSec = kPreloadDownloadMaxSec;
    std::vector<COAudioWave> m_pAudio;
    std::vector<std::unique_ptr<CUtterance>> m_pUtterances;
    std::vector<CUtteranceAlignment> m_pAlignments;
    std::atomic<int> m_nNumUtterances{0};
    std::atomic<int> m_nErrorType{0};
    std::atomic<int> m_nErrorIndex{-1};
    std::atomic<bool> m_bSaveSentences{false};
    CString m_strSentencesFile;
    std::unique_ptr<bool[]> m_pbAnalyzed;  // each read and written while its event is held
    bool m_bMoveCache = false;
    std::atomic<bool> m_bLoaded{false};
    CPhonemeDB* m_pPhonemeDB = nullptr;
    CDictionary* m_pDictionary = nullptr;
    std::vector<std::unique_ptr<platform::Event>> m_pEvents;
    platform::Event m_evtAfterLoad{true, true};
    std::thread m_pAfterLoadThread;
    std::vector<CString> m_strWebFiles;  // the addresses to move into the cache after analysis
    ISentenceFiles* m_pFileManager = nullptr;
    CWebManager* m_pWebManager = nullptr;
    std::vector<CString> m_strDownloaded;  // the local files the last DownLoadFiles downloaded
};

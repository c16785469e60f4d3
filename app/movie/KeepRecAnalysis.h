// CKeepRecAnalysis: the movie's ANALYSE_KEEP_REC_AUDIO. The request (the body
// of the message, a UTF-8 XML document naming part A, B or C) is graded on a
// worker of its own with a VamloMgr against the preloaded sentences, and the
// graded document goes back as the ANALYSIS_REPORT reply (or a Fault with
// "Unknow XML" or "Analyse failed").
//
// The recordings are read from the learner's keep-recording folder only: a
// FileName that is not a bare file name fails the part.
//
// Threads: AnalyseKeepRecordAudio runs on the command worker and returns at
// once; each request gets its own worker and its own copy of the request. The
// destructor joins the workers. The window, the pool and the sender outlive it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/movie/MovieWindow.h"
#include "app/movie/VamloMgr.h"
#include "platform/CString.h"

class CFlashSender;
class CFlashOwvPool;

class CKeepRecAnalysis {
public:
    CKeepRecAnalysis(IMovieWindow& window, CFlashSender* sender, CFlashOwvPool* pool, CDictionary* dictionary,
                     CPhonemeDB* models)
        : m_window(window), m_pSender(sender), m_pPool(pool), m_pDictionary(dictionary), m_pPhonemeDB(models) {}
    virtual ~CKeepRecAnalysis();
    CKeepRecAnalysis(const CKeepRecAnalysis&) = delete;
    CKeepRecAnalysis& operator=(const CKeepRecAnalysis&) = delete;

    // Starts the analysis of the message's body (between its first ">" and last "<").
    void AnalyseKeepRecordAudio(const CString& message);
    // Waits for every analysis started so far.
    void Join();

    // The worker's body: grades the request and returns the reply.
    std::string Analyse(const std::string& requestUtf8);
    // Progress of part 0 "PartA", 1 "PartB", 2 "PartC", 0 to 1.
    static double Progress(int part);

    // The Fault reply with the message ("Unknow XML", "Analyse failed").
    static std::string FaultReply(const char* errMsg);

protected:
    virtual std::unique_ptr<VamloMgr> MakeManager();
    // The analysed sentences of the pool, in pool order.
    virtual void References(VamloMgr::UttList& utts, VamloMgr::AlignList& aligns);

private:
    // "<home>Temp/<user>/" + the FileName of the element; false when it is not a bare name.
    bool RecordingPath(const CString& folder, pugi::xml_node sounds, CString& path) const;

    IMovieWindow& m_window;
    CFlashSender* m_pSender;
    CFlashOwvPool* m_pPool;
    CDictionary* m_pDictionary;
    CPhonemeDB* m_pPhonemeDB;
    std::mutex m_lock;
    std::vector<std::thread> m_workers;
};

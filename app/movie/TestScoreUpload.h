// The movie's UPLOAD_TEST_SCORE: the diagnosis statistics of the last live
// result and the movie's own <Doc> element, posted to the learning server with
// the page's upload template on a worker (the command worker does not wait).
// No reply goes to the movie.
//
// The <Doc> fragment must parse as one XML element, or nothing is sent. It is
// placed as markup where the template or the page's AutoData says "<Doc/>";
// the request filler percent-encodes the filled values.
//
// Threads: UpLoadTestScore runs on the command worker. Posts run one after
// another on one upload worker (started when a post waits and none runs);
// at most kMaxWaitingPosts wait behind the running one, so a flood of messages
// holds neither threads nor memory. Each post ends within kPostDeadlineMs, and
// at once (within a second or so) when the web manager's downloads are stopped
// (CWebManager::StopDownloads, which closing calls): the posts still waiting
// are then dropped, unsent. The destructor waits for the worker: a stopped one
// ends within a second or so. SetWebAction may come from any thread. The web
// manager outlives this object.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/CString.h"

class CRTMultiUttAlignment;
class CFlashOwvPool;
class CWebManager;

class CTestScoreUpload {
public:
    CTestScoreUpload() = default;
    virtual ~CTestScoreUpload();
    CTestScoreUpload(const CTestScoreUpload&) = delete;
    CTestScoreUpload& operator=(const CTestScoreUpload&) = delete;

    // The page's statistics action: its AutoData text and its upload template
    // (any thread; a lesson page hands them over from the UI thread).
    void SetWebAction(const CString& autoData, const CString& webServiceUrl);
    // Phoneme display codes (0 KK, 1 DJ, 2 BPMF, 3 Pinyin) of English, Chinese, Japanese.
    void SetPhonemeDisplays(const std::array<int, 3>& displays) { m_displays = displays; }

    // True when a post was queued.
    bool UpLoadTestScore(const CString& message, CRTMultiUttAlignment& aligner, CFlashOwvPool& pool,
                         CWebManager& web);
    // Queues a finished request for the upload worker; false (logged) when
    // kMaxWaitingPosts already wait or the worker cannot start.
    bool Post(CWebManager& web, const CString& request);
    // Waits for the posts queued so far (for none once the web manager's downloads are stopped).
    void Join();

    static constexpr std::size_t kMaxWaitingPosts = 16;
    // One post, its pauses and attempts included, ends within this.
    static constexpr int kPostDeadlineMs = 10000;

    // The movie's data: from "<Doc>" up to "</FlashGame>"; false when a marker
    // is missing or the text is not exactly one XML element.
    static bool MovieDoc(const CString& message, CString& doc);
    // The request: "#AUTO_DATA#" by the AutoData with "<Doc/>" replaced by the
    // movie's data, "#CLIENT_DATA#" by "<ClientData>" + statistics + "</ClientData>",
    // both percent-encoded; a "<Doc/>" of the template itself by the encoded data.
    static CString BuildRequest(const CString& webServiceUrl, const CString& autoData, const CString& doc,
                                const CString& statistics);

private:
    void RunPosts();

    std::array<int, 3> m_displays{0, 2, 4};
    std::mutex m_lock;  // guards the five below
    CString m_strWebActionAutoData;
    CString m_strWebServiceURL;
    std::deque<std::pair<CWebManager*, CString>> m_waiting;
    bool m_bPosting = false;  // the worker runs and will take what waits
    std::thread m_worker;
};

// CZorvanLessonPages: the main window's side of the lesson pages. What
// happens before and after each navigation of the content browser (the
// navigation guard, the client-information and voice-file links, the skip
// question), the reading of each completed page (its data island, the session
// and its keep-alive timer, the server key, the course-list report, the
// learner's recording folders, the teacher browser), the fall-back to
// another server and the server dialog.
//
// Owned by CZorvanDlg, whose browser-event operations
// (OnBeforeNavigate2ExplorerContentBrowser, OnDocumentCompleteExplorerContentBrowser,
// ShowServerDlg, ...) forward here. UI thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/CString.h"

class CZorvanDlg;
class wxTimer;

class CZorvanLessonPages {
public:
    explicit CZorvanLessonPages(CZorvanDlg& dialog);
    ~CZorvanLessonPages();
    CZorvanLessonPages(const CZorvanLessonPages&) = delete;
    CZorvanLessonPages& operator=(const CZorvanLessonPages&) = delete;

    // Makes the keep-alive and navigation-delay timers.
    void CreateTimers();
    void DeleteTimers();

    // NAVIGATING: false cancels the navigation.
    bool BeforeNavigate(const CString& strURL);
    // Whether the first page has completed (the buttons follow the pages from then on).
    bool MainPageShown() const { return g_bMainDlgOK != 0; }
    void NavigateComplete(const void* document);
    void DocumentComplete(const void* document, const CString& strURL, std::string_view pageUtf8,
                          std::string_view contentType);
    void NavigateError(const CString& strURL, int nStatus);

    int GetKeepAliveMs() const { return m_nKeepAliveMs; }
    // Shutdown: while the keep-alive runs, the server forgets the session's record and the timer stops.
    void EndSession();
    // Command 516: the server dialog; 1 when the learner chose a server.
    int ShowServerDlg();
    // The page shown is the error page of a server that did not answer.
    bool ServerUnanswered() const { return m_bServerUnanswered != 0; }

private:
    void ServerFallback(const CString& url, int parsed);
    // The log line and the page's status line of a page whose data island cannot be read.
    void ReportUnreadableIsland(const CString& url, int parsed);
    // The page's status line naming the server that did not answer and what
    // to do; the server button is enabled.
    void ReportServerUnanswered(const CString& url);
    void StartKeepAlive();
    void PlaceTeacherBrowser();
    void CreateUserWaveFolders();
    // Once per run: the installed-content report on the installation's day.
    void CheckCourseList(const CString& url);

    CZorvanDlg& m_dlg;
    std::atomic<int> m_bNavigationGuard{0};
    CString m_strTeacherIntroURL;
    const void* g_lpDisp = nullptr;  // the top-level document of the navigation under way
    int g_bMainDlgOK = 0;            // a page has completed in this run
    int m_bIsFirstServerStart = 1;
    int m_nSelectServerCount = 0;
    int m_bNavigationError = 0;
    int m_nNavigationStatus = 0;  // the HTTP status of the last failed navigation (0: none)
    int m_bServerUnanswered = 0;  // the page completed is the error page of a server that did not answer
    int m_nServerDialogCode = 0;  // shown with the server dialog's prompt
    int m_bAlternativeHostTried = 0;
    int m_bFirstSession = 1;
    int m_bCourseListCheck = 1;
    CString m_strPrevCompletedURL;
    std::int64_t m_nPrevCompletedMs = 0;
    CString m_strLastCompletedURL;
    std::int64_t m_nLastCompletedMs = 0;
    int m_nKeepAliveMs = 0;
    std::unique_ptr<wxTimer> m_pKeepAliveTimer;
    std::unique_ptr<wxTimer> m_pNavigateTimer;
};

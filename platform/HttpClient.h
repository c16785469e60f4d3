// The HTTP client: one synchronous request on the calling thread, on libcurl.
//
// Every request: HTTP and HTTPS only, also for redirects (at most 10 followed);
// no "Expect: 100-continue"; no signals (safe in worker threads); connecting
// gives up after 10 s; a transfer aborts when it runs slower than
// minBytesPerSec for rateWindowSec (by default 30 s without progress) or,
// when maxTransferSec (or maxTransferMs) is set, lasts longer than that in all; a
// request whose stop flag is raised ends at its next progress tick (libcurl ticks
// about once a second even while nothing arrives, so within a second or so);
// loopback addresses are never reached through a proxy. The body length is what
// libcurl counts in bytes; no caller sets Content-Length.
//
// HttpGlobalInit initialises libcurl once per process (start-up calls it; every
// request calls it too, so a forgotten call costs nothing). Requests may run on
// any thread at the same time; each owns its own handle.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/CString.h"

namespace platform {

void HttpGlobalInit();

// The check that keeps transfers off the window's thread, for test builds
// (the window tests and KELO_REFUSE_WINDOW_THREAD_TRANSFERS set for the
// program): once a thread called RefuseTransfersOnThisThread(), every request
// made on it stops the process (abort) with a message naming its URL, unless a
// TransfersAllowedHere lives on that thread (a test's stand-in browser
// fetching its page). One thread at a time; false clears it. Off by default.
void RefuseTransfersOnThisThread(bool refused = true);
class TransfersAllowedHere {
public:
    TransfersAllowedHere();
    ~TransfersAllowedHere();
    TransfersAllowedHere(const TransfersAllowedHere&) = delete;
    TransfersAllowedHere& operator=(const TransfersAllowedHere&) = delete;
};

struct HttpRequest {
    enum class Method { Get, Post };
    Method method = Method::Get;
    std::string url;
    std::string body;                  // sent as given with a POST (bytes)
    std::vector<std::string> headers;  // "Name: value" lines added to the request
    std::string userAgent;             // empty: libcurl sends none
    bool noProxy = false;              // true: never through a proxy, whatever the environment says
    std::size_t maxReplyBytes = 4u << 20;  // a longer reply body aborts the transfer
    long minBytesPerSec = 1;               // slower than this over rateWindowSec aborts the transfer
    long rateWindowSec = 30;
    long maxTransferSec = 0;               // the whole request's deadline, connecting included; 0: none
    long maxTransferMs = 0;                // the same in milliseconds; when set it stands for maxTransferSec
    // The owner's stop (it outlives the request): once true, the request ends
    // unfinished (HttpReply::stopped), and one started after that never begins.
    const std::atomic<bool>* stop = nullptr;
};

struct HttpReply {
    bool transferred = false;  // a final reply arrived and was read whole
    bool tooLarge = false;     // the body passed maxReplyBytes
    bool stopped = false;      // the request's stop flag ended it
    long status = 0;           // the final HTTP status (after redirects), 0 when none came
    std::string contentType;   // the final Content-Type header's value
    std::string body;          // the final reply's body bytes
    std::string error;         // libcurl's words when !transferred
};

// Sends the request and reads the reply. Returns reply.transferred.
bool HttpPerform(const HttpRequest& request, HttpReply& reply);

// Sends a GET and writes the final reply's body into the file at path (created
// or replaced). True when the transfer ended with a status of 200 to 299;
// otherwise false and the file holds what was written (an error page too),
// except when the body passed request.maxReplyBytes: then the transfer stops,
// the file is removed, errorOut says the bound and *tooLargeOut is true.
// statusOut, errorOut and tooLargeOut may be null; statusOut receives the
// final status, 0 when none came.
bool HttpDownloadToFile(const HttpRequest& request, const std::string& path, long* statusOut,
                        std::string* errorOut, bool* tooLargeOut = nullptr);

// As HttpDownloadToFile, into a stream the caller opened (and closes): the
// body is written at its position; nothing is removed on failure.
bool HttpDownloadToStream(const HttpRequest& request, std::FILE* file, long* statusOut, std::string* errorOut,
                          bool* tooLargeOut = nullptr);

}  // namespace platform

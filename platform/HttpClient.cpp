/*
 * Runs blocking HTTP requests on libcurl and delivers the body to a string or a stdio stream. The
 * public calls prepare a Sink and hand it to Perform, which sets up a handle, runs it and fills
 * the reply; meanwhile libcurl calls WriteBody with data and, if there is a stop flag, Progress to
 * poll it. HttpDownloadToFile wraps the stream variant and adds opening, closing and removal of
 * the file. Requests share no handle; common to them are the one-time libcurl set-up and the
 * thread check.
 */
#include "platform/HttpClient.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace platform {
namespace {

// The thread whose transfers are refused (none by default), and this thread's allowances.
std::atomic<std::thread::id> g_refusedThread{};
// A count instead of a flag, so that nested TransfersAllowedHere objects work; the refusal returns
// when the last one on the thread is gone.
thread_local int t_allowances = 0;

void CheckTransferThread(const std::string& url) {
    // A default-constructed thread id equals that of no running thread, so nothing is refused
    // until a thread registers itself.
    if (t_allowances > 0 || g_refusedThread.load() != std::this_thread::get_id()) return;
    std::fprintf(stderr,
                 "A transfer on the window's thread (%s): the window's transfers run beside it "
                 "(app/web/TransferRunner.h). Stopped.\n",
                 url.c_str());
    std::fflush(stderr);
    std::abort();
}

constexpr long kConnectTimeoutSec = 10;
constexpr long kMaxRedirects = 10;

// Hosts never reached through a proxy, joined with what the environment lists.
std::string NoProxyList() {
    // CURLOPT_NOPROXY replaces libcurl's own reading of the environment, so those entries are
    // appended here. With no_proxy set to "intranet" the list ends in "::1,intranet"; if both
    // spellings are set, both are added.
    std::string list = "localhost,127.0.0.1,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            list += ',';
            list += value;
        }
    }
    return list;
}

// Carries one transfer's destination and limits through libcurl's void pointers. A null file means
// that body must be set; maxBytes 0 means no bound.
struct Sink {
    const std::atomic<bool>* stop = nullptr;
    std::string* body = nullptr;  // collect here, or
    std::FILE* file = nullptr;    // write here
    std::size_t maxBytes = 0;
    std::size_t writtenBytes = 0;
    bool tooLarge = false;
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t bytes = size * count;
    // Compares with the room left: with a bound of 100 and 90 written, 10 more bytes pass and 11
    // are refused. The subtraction cannot wrap, since writtenBytes grows only after this test. A
    // refused chunk is dropped whole.
    if (sink->maxBytes && bytes > sink->maxBytes - sink->writtenBytes) {
        sink->tooLarge = true;
        return 0;  // aborts the transfer
    }
    if (sink->file) {
        // A short count makes libcurl end the transfer with a write error.
        if (std::fwrite(data, 1, bytes, sink->file) != bytes) return 0;
    } else {
        sink->body->append(data, bytes);
    }
    sink->writtenBytes += bytes;
    return bytes;
}

// libcurl's progress tick: a non-zero answer ends the transfer.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* sink = static_cast<const Sink*>(user);
    return sink->stop && sink->stop->load() ? 1 : 0;
}

bool Stopped(const HttpRequest& request) { return request.stop && request.stop->load(); }

// Runs one request into the sink; fills status, type, transferred and error.
void Perform(const HttpRequest& request, Sink& sink, HttpReply& reply) {
    // The thread check comes first, so even a request that is already stopped aborts the process
    // on a refused thread.
    CheckTransferThread(request.url);
    HttpGlobalInit();
    // Clears whatever an earlier request left in the reply, so callers must store their own
    // results after Perform returns.
    reply = HttpReply();
    if (Stopped(request)) {
        reply.stopped = true;
        reply.error = "stopped before it began";
        return;
    }
    sink.stop = request.stop;
    CURL* curl = curl_easy_init();
    if (!curl) {
        reply.error = "curl_easy_init failed";
        return;
    }
    char errorText[CURL_ERROR_SIZE] = {};
    // A header name with nothing after the colon tells libcurl to leave that header out. The list
    // must live until the transfer is over, so it is freed at the end.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    for (const std::string& h : request.headers) headers = curl_slist_append(headers, h.c_str());
    const std::string noProxy = NoProxyList();

    // libcurl keeps this pointer, so errorText has to outlive the use of the handle.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSec);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, request.minBytesPerSec);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, request.rateWindowSec);
    // The millisecond limit takes precedence when positive; otherwise the limit in seconds
    // applies, where 0 means none.
    if (request.maxTransferMs > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.maxTransferMs);
    else
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, request.maxTransferSec);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // An empty proxy string switches proxies off even if the environment names one.
    if (request.noProxy)
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    else
        curl_easy_setopt(curl, CURLOPT_NOPROXY, noProxy.c_str());
    if (!request.userAgent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str());
    if (request.method == HttpRequest::Method::Post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl does not copy this body; it stays valid because request outlives the blocking
        // call. The explicit size lets the body contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    if (request.stop) {
        // libcurl leaves the progress callback off by default, so it has to be enabled for the
        // stop flag to be seen.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
    }

    const CURLcode result = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    const char* type = nullptr;
    // The string belongs to the handle and must be copied before curl_easy_cleanup.
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) reply.contentType = type;
    reply.tooLarge = sink.tooLarge;
    // Only Progress ends a transfer with this code; a body over the bound shows up as a write
    // error, with tooLarge telling it apart.
    reply.stopped = result == CURLE_ABORTED_BY_CALLBACK;
    reply.transferred = result == CURLE_OK;
    if (reply.stopped)
        reply.error = "stopped by its owner";
    else if (!reply.transferred)
        reply.error = errorText[0] ? errorText : curl_easy_strerror(result);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

}  // namespace

void RefuseTransfersOnThisThread(bool refused) {
    // There is a single slot: a second thread registering replaces the first, and passing false
    // clears it from any thread.
    g_refusedThread = refused ? std::this_thread::get_id() : std::thread::id();
}

TransfersAllowedHere::TransfersAllowedHere() { ++t_allowances; }
TransfersAllowedHere::~TransfersAllowedHere() { --t_allowances; }

void HttpGlobalInit() {
    static std::once_flag once;
    // Threads arriving during the first call wait until it has finished, so none uses libcurl half
    // initialised.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool HttpPerform(const HttpRequest& request, HttpReply& reply) {
    std::string body;
    Sink sink;
    sink.body = &body;
    sink.maxBytes = request.maxReplyBytes;
    Perform(request, sink, reply);
    // Moved in after Perform, which resets the reply. After a failure this holds the part that
    // arrived; a 404 page counts as transferred, so callers check status themselves.
    reply.body = std::move(body);
    return reply.transferred;
}

bool HttpDownloadToStream(const HttpRequest& request, std::FILE* file, long* statusOut, std::string* errorOut,
                          bool* tooLargeOut) {
    HttpReply reply;
    Sink sink;
    sink.file = file;
    sink.maxBytes = request.maxReplyBytes;
    Perform(request, sink, reply);
    // Flushing brings out write errors still hidden in stdio's buffer before success is decided.
    const bool flushed = std::fflush(file) == 0;
    if (statusOut) *statusOut = reply.status;
    if (tooLargeOut) *tooLargeOut = reply.tooLarge;
    if (errorOut) {
        if (reply.tooLarge)
            *errorOut = "the file is larger than the bound of " + std::to_string(request.maxReplyBytes) + " bytes";
        else
            *errorOut = flushed ? reply.error : "cannot write the file";
    }
    return !reply.tooLarge && reply.transferred && flushed && reply.status >= 200 && reply.status <= 299;
}

bool HttpDownloadToFile(const HttpRequest& request, const std::string& path, long* statusOut,
                        std::string* errorOut, bool* tooLargeOut) {
    if (tooLargeOut) *tooLargeOut = false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        if (statusOut) *statusOut = 0;
        if (errorOut) *errorOut = "cannot create " + path;
        return false;
    }
    // Kept locally because tooLargeOut may be null while the removal below still depends on it.
    bool tooLarge = false;
    bool downloaded = HttpDownloadToStream(request, file, statusOut, errorOut, &tooLarge);
    // fclose can report a late write error; it replaces the message only if the download had
    // succeeded so far, which keeps the first cause.
    if (std::fclose(file) != 0 && downloaded) {
        downloaded = false;
        if (errorOut) *errorOut = "cannot write " + path;
    }
    if (tooLargeOut) *tooLargeOut = tooLarge;
    // Runs after fclose and adds to the message about the bound that HttpDownloadToStream has
    // already set.
    if (tooLarge) {
        std::remove(path.c_str());
        if (errorOut) *errorOut += "; nothing was kept";
    }
    return downloaded;
}

}  // namespace platform

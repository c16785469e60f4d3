/*
 * Carries one update offer from its first checks to the finished run of the updater.
 * AutoUpdateRoutine refuses unsuitable offers, downloads the program and then its signature, and
 * compares the size. Only after the signature over name, version and content checks does it start
 * the program and wait for it. The temporary file is removed on each way out after the download,
 * and the outcome is returned as an UpdateResult. Callbacks in UpdateHooks are optional, and a
 * shared stop flag can end the transfers.
 */
#include "app/shell/AutoUpdate.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/web/WebLog.h"
#include "app/web/WebManager.h"
#include "platform/HttpClient.h"

// Handed to posix_spawn, so the updater inherits this process's environment.
extern char** environ;

namespace update {
namespace {

// Raw Ed25519 lengths. Decoded text of another length is refused before OpenSSL sees it.
constexpr std::size_t kPublicKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;
// A signature file is a line of base64 (88 characters) and perhaps a line end.
constexpr std::size_t kMaxSignatureFileBytes = 256;

// Decodes standard base64 (padding required, surrounding white space
// ignored); false for anything else.
bool DecodeBase64(std::string_view text, std::vector<unsigned char>& out) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    if (text.empty() || text.size() % 4 != 0) return false;
    // EVP_DecodeBlock writes three bytes for each four characters, padding included, so the buffer
    // needs the full size first.
    out.assign(text.size() / 4 * 3, 0);
    const int decoded = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (decoded < 0) return false;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t padding = 0;
    if (text.back() == '=') ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    // A 64-byte signature is 88 characters ending in two "=": 66 bytes are decoded and 2 taken
    // off. A 32-byte key is 44 characters with one "=": 33 less 1.
    out.resize(static_cast<std::size_t>(decoded) - padding);
    return true;
}

// Where a URL's path ends (its query or fragment begins).
std::size_t PathEnd(const std::string& url) { return std::min(url.find_first_of("?#"), url.size()); }

// A URL with a fresh "random_number" field in its query, so no cache on the way answers.
std::string WithRandomNumber(const std::string& url) {
    static std::mt19937 random(static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
    static std::mutex lock;
    // Each call changes the shared generator's state, so calls from several threads take turns.
    std::lock_guard<std::mutex> guard(lock);
    const std::size_t fragment = std::min(url.find('#'), url.size());
    // "u.exe?a=1#x" continues with "&" and "u.exe" with "?". A "?" inside the fragment does not
    // count as a query. The fragment itself is dropped.
    const char separator = url.find('?') < fragment ? '&' : '?';
    return url.substr(0, fragment) + separator + "random_number=" + std::to_string(random() % 32768);
}

// The signature's URL: ".sig" after the updater's path, its query kept.
std::string SignatureUrl(const std::string& url) {
    // "u.exe?k=1" gives "u.exe.sig?k=1"; appending to the whole URL would change the query instead
    // of the path.
    const std::size_t end = PathEnd(url);
    return url.substr(0, end) + ".sig" + url.substr(end);
}

// The updater's name: the last segment of the URL's path.
std::string UpdaterName(const std::string& url) {
    const std::string path = url.substr(0, PathEnd(url));
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    return path.substr(path.rfind('/') + 1);
}

// TooLarge is kept apart from Failed because AutoUpdateRoutine shows an error for the first and
// only logs the second.
enum class Fetched { Ok, Failed, TooLarge };

// A GET of the URL (with a fresh random number) with the lesson downloads' bounds.
platform::HttpRequest UpdateRequest(const std::string& url, std::size_t maxBytes, const std::atomic<bool>* stop) {
    platform::HttpRequest request;
    request.url = WithRandomNumber(url);
    request.maxReplyBytes = maxBytes;
    request.minBytesPerSec = CWebManager::kDownloadMinBytesPerSec;
    request.rateWindowSec = CWebManager::kDownloadRateWindowSec;
    request.maxTransferSec = CWebManager::kDownloadMaxSec;
    // Only the pointer is stored, so the flag must outlive the transfer.
    request.stop = stop;
    return request;
}

// GETs the URL into body, stopping past maxBytes.
Fetched Fetch(const std::string& url, std::size_t maxBytes, const std::atomic<bool>* stop, std::string& body) {
    const platform::HttpRequest request = UpdateRequest(url, maxBytes, stop);
    platform::HttpReply reply;
    platform::HttpPerform(request, reply);
    if (reply.tooLarge) return Fetched::TooLarge;
    if (!reply.transferred || reply.status < 200 || reply.status > 299) return Fetched::Failed;
    // The caller's body changes only on success.
    body = std::move(reply.body);
    return Fetched::Ok;
}

// GETs the URL (with a fresh random number) into a new file at path that only
// the user may read, write and run, stopping past maxBytes.
Fetched FetchToExecutable(const std::string& url, const std::string& path, std::size_t maxBytes,
                          const std::atomic<bool>* stop) {
    ::unlink(path.c_str());
    // The old file is unlinked first because O_EXCL refuses an existing name. The umask can clear
    // bits of the mode given to open, so fchmod sets 0700 again.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    if (fd < 0 || ::fchmod(fd, 0700) != 0) {
        if (fd >= 0) ::close(fd);
        return Fetched::Failed;
    }
    // From here the stream owns the descriptor, and fclose closes both.
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        return Fetched::Failed;
    }
    const platform::HttpRequest request = UpdateRequest(url, maxBytes, stop);
    bool tooLarge = false;
    const bool downloaded = platform::HttpDownloadToStream(request, file, nullptr, nullptr, &tooLarge);
    // Closing flushes the last buffered bytes, so a write error may appear only here. It is done
    // before the results are tested, so each outcome closes the file. A partial file stays for the
    // caller to remove.
    const bool closed = std::fclose(file) == 0;
    if (tooLarge) return Fetched::TooLarge;
    return downloaded && closed ? Fetched::Ok : Fetched::Failed;
}

// The size of the file at path; -1 when it cannot be read.
std::int64_t FileBytes(const std::string& path) {
    struct stat info {};
    // The -1 can never equal an accepted offer, whose size is at least 1.
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

// Checks the signature of the updater file as SignedUpdateData lays it out.
// The file is mapped, not read, right after the signed text's head, so the
// bytes checked are one run of memory without a copy of the file.
bool VerifyUpdateFile(const std::string& path, std::string_view name, WORD version, const CString& signatureBase64,
                      const CString& publicKeyBase64) {
    const std::string head = SignedUpdateData(name, version, {});
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < 0) {
        ::close(fd);
        return false;
    }
    const std::size_t fileBytes = static_cast<std::size_t>(info.st_size);
    const std::size_t pageBytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Rounds the head up to whole pages, because MAP_FIXED needs a page boundary for the file.
    // With 4096-byte pages a 30-byte head gets 4096 bytes of room and occupies the last 30, ending
    // where the file begins.
    const std::size_t headRoomBytes = (head.size() + pageBytes - 1) / pageBytes * pageBytes;
    const std::size_t mappedBytes = headRoomBytes + fileBytes;
    // Reserves the whole range first, so the fixed mapping below replaces only pages of this area.
    // One munmap then releases both parts.
    void* area = ::mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    bool checked = false;
    if (area != MAP_FAILED) {
        char* const start = static_cast<char*>(area) + headRoomBytes;
        // mmap rejects a length of zero, so an empty file is checked as the head alone. If mapping
        // fails, checked stays false.
        if (fileBytes == 0 ||
            ::mmap(start, fileBytes, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) != MAP_FAILED) {
            std::memcpy(start - head.size(), head.data(), head.size());
            checked = VerifyUpdateSignature(std::string_view(start - head.size(), head.size() + fileBytes),
                                            signatureBase64, publicKeyBase64);
        }
        ::munmap(area, mappedBytes);
    }
    ::close(fd);
    return checked;
}

// Runs {path, "-R"} and waits for it; the process's exit status, or -1 when it
// could not be started (errno-like code in *error).
bool RunAndWait(const std::string& path, int* error) {
    // argv needs writable characters, hence the local copies; they live until the child has ended.
    std::string arg0 = path, arg1 = "-R";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself and does not report through errno.
    const int spawned = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
    if (spawned != 0) {
        *error = spawned;
        return false;
    }
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR waits again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that exec could not start ends with 127 at once.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        *error = 127;
        return false;
    }
    // Any other ending counts as run, including a nonzero exit status or death by a signal.
    return true;
}

void Sleep(const UpdateHooks& hooks, int ms) {
    if (hooks.sleep)
        hooks.sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// The folder must bring its own trailing separator: "/tmp/" and version 12 give
// "/tmp/update12.exe".
CString UpdateFilePath(const UpdateJob& job) {
    CString path;
    path.Format("%supdate%d.exe", job.strTempFolder.GetString(), static_cast<int>(job.nVersion));
    return path;
}

bool UpdateKeyIsSet(const CString& publicKeyBase64) {
    std::vector<unsigned char> key;
    // Tests form and length only; whether the key matches a signature shows later.
    if (DecodeBase64(publicKeyBase64.str(), key) && key.size() == kPublicKeyBytes) return true;
    web::WebLog(1, "<AutoUpdate> No update public key is set: updates are neither offered nor fetched");
    return false;
}

// The accepted size later becomes the download's byte limit, so zero and negative values must be
// stopped before the cast to an unsigned type.
bool OfferSizeFits(std::int64_t sizeBytes) {
    if (sizeBytes > 0 && sizeBytes <= kMaxUpdateBytes) return true;
    web::WebLog(1, "<AutoUpdate> The offered size %lld is outside 1 to %lld bytes: refused",
                static_cast<long long>(sizeBytes), static_cast<long long>(kMaxUpdateBytes));
    return false;
}

bool OfferIsNewer(int offeredVersion, int runningVersion) {
    // An equal version is refused too: 12 offered to a running 12 returns false.
    if (offeredVersion > runningVersion) return true;
    web::WebLog(1, "<AutoUpdate> The offered version %d is not newer than the running version %d: refused",
                offeredVersion, runningVersion);
    return false;
}

// For name "u.exe" and version 12, a fixed first line is followed by the lines "u.exe" and "12",
// then the raw bytes. The signer must produce exactly this layout. A signature made for another
// name or version therefore does not match.
std::string SignedUpdateData(std::string_view name, WORD version, std::string_view bytes) {
    std::string data = "Kelo update\n";
    data.append(name);
    data += "\n" + std::to_string(version) + "\n";
    data.append(bytes);
    return data;
}

bool VerifyUpdateSignature(std::string_view data, const CString& signatureBase64, const CString& publicKeyBase64) {
    std::vector<unsigned char> key, signature;
    if (!DecodeBase64(publicKeyBase64.str(), key) || key.size() != kPublicKeyBytes) return false;
    if (!DecodeBase64(signatureBase64.str(), signature) || signature.size() != kSignatureBytes) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 takes no separate digest, hence the null type. OpenSSL verifies it in one call over
    // the complete data, which is why VerifyUpdateFile arranges head and file contiguously.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // A mismatch gives 0 and other errors may be negative, so only 1 is accepted.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

UpdateResult AutoUpdateRoutine(const UpdateJob& job, const UpdateHooks& hooks) {
    // These two refusals come before any notice, file or request, and return without an error
    // message to the user.
    if (!OfferIsNewer(job.nVersion, job.nRunningVersion)) return UpdateResult::NotNewer;
    if (!UpdateKeyIsSet(job.strPublicKey)) return UpdateResult::NoKey;
    const std::string path = UpdateFilePath(job).str();
    // Common ending for a refused update: logs the reason, removes the file, shows the download
    // error. It may run before anything was downloaded, when unlink at most removes a leftover of
    // the same name.
    const auto reject = [&](const char* why) {
        web::WebLog(1, "<AutoUpdateRoutine> %s", why);
        ::unlink(path.c_str());
        if (hooks.showError) hooks.showError(kUpdateDownloadFailedString);
        return UpdateResult::Rejected;
    };
    if (!OfferSizeFits(job.nFileSizeBytes)) return reject("The offered size cannot be fetched");

    if (hooks.showNotice) hooks.showNotice();
    // Waits until the notice reports itself open, for at most kNoticePolls sleeps; without a
    // noticeOpen hook there is no wait.
    for (int poll = 0; poll < kNoticePolls && hooks.noticeOpen && !hooks.noticeOpen(); ++poll)
        Sleep(hooks, kNoticePollMs);
    // The offered size is the limit: for an offer of 1000 bytes, a longer reply ends as TooLarge.
    const Fetched downloaded =
        FetchToExecutable(job.strURL.str(), path, static_cast<std::size_t>(job.nFileSizeBytes), job.stop);
    std::string signature;
    // The signature is requested only once the program has arrived whole.
    const bool signatureCame =
        downloaded == Fetched::Ok &&
        Fetch(SignatureUrl(job.strURL.str()), kMaxSignatureFileBytes, job.stop, signature) == Fetched::Ok;
    if (hooks.closeNotice) hooks.closeNotice();
    // Tested before the download's result, so a stop is reported as Stopped whatever the transfers
    // returned.
    if (job.stop && job.stop->load()) {
        ::unlink(path.c_str());
        web::WebLog(1, "<AutoUpdateRoutine> The program is closing: the update from %s is dropped",
                    job.strURL.GetString());
        return UpdateResult::Stopped;
    }
    if (downloaded == Fetched::Failed) {
        ::unlink(path.c_str());
        web::WebLog(1, "<AutoUpdateRoutine> Can't download update file from %s ...", job.strURL.GetString());
        return UpdateResult::DownloadFailed;
    }

    // The limit catches only replies that are too long; comparing the size on disk also catches
    // short ones, such as 900 bytes of an offered 1000.
    if (downloaded == Fetched::TooLarge || FileBytes(path) != job.nFileSizeBytes)
        return reject("Download file size is different than original");
    if (!signatureCame) return reject("The update's signature could not be downloaded");
    // The name comes from the program's URL without its query, so the signer must have used that
    // same last path segment.
    if (!VerifyUpdateFile(path, UpdaterName(job.strURL.str()), job.nVersion, CString(signature.c_str()),
                          job.strPublicKey))
        return reject("The update's signature does not check");

    int error = 0;
    // Blocks until the updater exits; only then is its file removed.
    if (!RunAndWait(path, &error)) {
        web::WebLog(1, "<AutoUpdateRoutine> CreateProcess failed (%d)", error);
        ::unlink(path.c_str());
        if (hooks.showError) hooks.showError(kUpdaterNotStartedString);
        return UpdateResult::StartFailed;
    }
    ::unlink(path.c_str());
    web::WebLog(1, "<AutoUpdateRoutine> End");
    return UpdateResult::Ran;
}

}  // namespace update

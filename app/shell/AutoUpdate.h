// The automatic update: a lesson page's offer ("AutoUpdateInfo") that the
// learner accepted becomes a job; the update routine downloads the updater,
// checks it and runs it with "-R", then deletes it.
//
// An offer whose version is not newer than the running one is refused with a
// log line before anything is fetched (an old signed updater cannot be
// replayed); so is any offer while no public key is set (nothing could be
// trusted), and the learner is not asked. An offered size above
// kMaxUpdateBytes is refused before the download. An updater runs only when its size equals the offered size and a
// detached Ed25519 signature checks against the machine's public key (the
// machine-scope value "UpdatePublicKey", base64 of 32 bytes). The signature
// covers the updater's name (the last segment of the download URL's path), the
// offered version and the bytes, as SignedUpdateData lays them out, so it
// vouches for no other name or version. It (64 bytes, base64) lies beside the
// updater: the download URL with ".sig" appended to its path, before any
// query. Both are fetched with a fresh "random_number" ("?" or, after a query,
// "&") so no cache answers. The updater is written straight into a new file
// that only the user may read, write and run, never held in memory; the
// download stops once it passes the offered size. With a missing or bad
// signature or a wrong size the file is deleted, string 107 is shown and
// nothing runs; an updater that cannot be started shows 108. Each fetch has the
// lesson downloads' bounds (CWebManager: a minimum rate over a window and an
// overall deadline) and ends when the job's stop is raised.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/CString.h"
#include "platform/Types.h"

namespace update {

struct UpdateJob {
    CString strURL;             // the updater's download URL
    CString strProgramFolder;   // where the program lies (for the log)
    WORD nVersion = 0;          // the offered version
    WORD nRunningVersion = 0;   // the running program's version (its build number)
    std::int32_t nFileSizeBytes = 0;  // the offered size; 0 or less is no offer
    CString strTempFolder;      // the program's private temporary folder, ending in '/'
    CString strPublicKey;       // base64 of the 32-byte Ed25519 public key; empty: none
    // The program's closing (it outlives the routine; null: none): once raised,
    // the downloads end within a second or so and nothing is started.
    const std::atomic<bool>* stop = nullptr;
};

struct UpdateHooks {
    // Shows the downloading notice (command 508 on the UI thread).
    std::function<void()> showNotice;
    // True once the notice is open.
    std::function<bool()> noticeOpen;
    // Closes the notice (command 300 to it through its safe handle).
    std::function<void()> closeNotice;
    // Shows the message of the string id (107, 108) with the message title.
    std::function<void(UINT stringId)> showError;
    // Waits; the default sleeps the calling thread.
    std::function<void(int ms)> sleep;
};

enum class UpdateResult {
    NotNewer,        // the offer is not newer than the running program: nothing fetched
    NoKey,           // no public key is set: nothing fetched or shown
    Ran,             // the updater ran and ended
    DownloadFailed,  // no file came
    Rejected,        // size, key or signature wrong: string 107
    StartFailed,     // the updater could not be started: string 108
    Stopped,         // the program closed first: the file is deleted, nothing shown or started
};

// The message strings of the routine's failures.
inline constexpr UINT kUpdateDownloadFailedString = 107;
inline constexpr UINT kUpdaterNotStartedString = 108;
// The largest updater offered that is fetched at all.
inline constexpr std::int64_t kMaxUpdateBytes = 256 << 20;
// Polls for the notice: every 50 ms, at most 100 times.
inline constexpr int kNoticePollMs = 50;
inline constexpr int kNoticePolls = 100;

// "update<version>.exe" in the job's temporary folder.
CString UpdateFilePath(const UpdateJob& job);

// True when the offered version is newer than the running one; otherwise
// false, logged with both versions.
bool OfferIsNewer(int offeredVersion, int runningVersion);

// True when the key is base64 of an Ed25519 public key; otherwise false,
// logged: no update can be trusted, so none is offered or fetched.
bool UpdateKeyIsSet(const CString& publicKeyBase64);

// True when 0 < sizeBytes <= kMaxUpdateBytes; otherwise false, logged.
bool OfferSizeFits(std::int64_t sizeBytes);

// What the update's signature signs: "Kelo update", the updater's name and the
// version in decimal, each followed by a line feed, then the updater's bytes.
std::string SignedUpdateData(std::string_view name, WORD version, std::string_view bytes);

// True when signatureBase64 is a valid Ed25519 signature of data under the
// key publicKeyBase64. Malformed base64, wrong lengths: false.
bool VerifyUpdateSignature(std::string_view data, const CString& signatureBase64, const CString& publicKeyBase64);

UpdateResult AutoUpdateRoutine(const UpdateJob& job, const UpdateHooks& hooks);

}  // namespace update

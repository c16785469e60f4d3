// The automatic update: a lesson page's offer ("AutoUpdateInfo") that the
// learner accepted becomes a job; the update routine downloads the updater,
// checks it and runs it with "-R", then deletes it.
//
// An updater runs only when its size equals the offered size and a detached
// Ed25519 signature over its bytes checks against the machine's public key
// (the machine-scope value "UpdatePublicKey", base64 of 32 bytes). The
// signature (64 bytes, base64) lies beside the updater: the download URL with
// ".sig" appended. Both are fetched with a fresh "random_number" so no cache
// answers. A download stops once it passes the offered size. Without a key,
// with a missing or bad signature or a wrong size the file is deleted, string
// 107 is shown and nothing runs; an updater that cannot be started shows 108.
//
// The updater is written to the job's folder (the program's private temporary
// folder), made 0700 and started with posix_spawn as {path, "-R"}, without a
// shell; the routine waits until it ends.
//
// AutoUpdateRoutine runs on a worker thread: it reaches the window only
// through its hooks, which must be safe to call from that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/CString.h"
#include "platform/Types.h"

namespace update {

struct UpdateJob {
    CString strURL;             // the updater's download URL
    CString strProgramFolder;   // where the program lies (for the log)
    WORD nVersion = 0;          // the offered version
    std::int32_t nFileSizeBytes = 0;  // the offered size; 0 or less is no offer
    CString strTempFolder;      // the program's private temporary folder, ending in '/'
    CString strPublicKey;       // base64 of the 32-byte Ed25519 public key; empty: none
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
    Ran,             // the updater ran and ended
    DownloadFailed,  // no file came
    Rejected,        // size, key or signature wrong: string 107
    StartFailed,     // the updater could not be started: string 108
};

// The message strings of the routine's failures.
inline constexpr UINT kUpdateDownloadFailedString = 107;
inline constexpr UINT kUpdaterNotStartedString = 108;
// Polls for the notice: every 50 ms, at most 100 times.
inline constexpr int kNoticePollMs = 50;
inline constexpr int kNoticePolls = 100;

// "update<version>.exe" in the job's temporary folder.
CString UpdateFilePath(const UpdateJob& job);

// True when signatureBase64 is a valid Ed25519 signature of data under the
// key publicKeyBase64. Malformed base64, wrong lengths: false.
bool VerifyUpdateSignature(std::string_view data, const CString& signatureBase64, const CString& publicKeyBase64);

UpdateResult AutoUpdateRoutine(const UpdateJob& job, const UpdateHooks& hooks);

}  // namespace update

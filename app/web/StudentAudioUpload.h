// The upload of an oral contest's recorded answers: each answer becomes an
// MP3 voice file in the temporary folder, all of them go to the page's upload
// address in one multipart POST, and they are packed into a zip archive named
// after the learner that stays in the temporary folder, or is moved to the
// failed-upload path (its folder made when missing) when the server refuses
// the upload; the result says which file then holds the answers.
//
// The request body, for each answer: CR LF, "--" + boundary, CR LF, the part
// header, the voice file's bytes; then a final CR LF, "--" + boundary, CR LF
// and no closing "--". No credentials go with the request; the reply is read up
// to kMaxReplyBytes. The archive is encrypted (traditional PKWARE) with the
// machine-scope setting "ContestArchivePassword"; when that is empty the
// archive is written unencrypted and the log says so.
//
// Results reach the learner through message boxes, which the upload only
// words: the result keeps them and the caller shows them (ShowResultBoxes)
// once its notice is gone, on the thread that shows windows. Runs on the
// caller's thread; nothing here touches a window. The job is the caller's;
// the answers are read only.
//
// The exchange with the server ends within kUploadMaxSec in all (connecting
// included), when the reply runs slower than a byte a second for 30 s, and
// within a second or so of the job's stop being raised: the upload then counts
// as failed (a stopped one shows no box and keeps no archive aside).
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "app/web/Profiles.h"
#include "platform/CString.h"

namespace web {

inline constexpr const char* kContestBoundary = "---KeloContestAudioFiles---13085614";
inline constexpr std::size_t kMaxUploadReplyBytes = 64u << 10;
inline constexpr const char* kSavingCaption = "Saving Student Audio";
inline constexpr const char* kUploadingCaption = "Uploading Student's Audio Files";
// The whole exchange with the server, connecting and the reply included: the answers of a
// contest (a few hundred KiB) go up far faster even on a slow line.
inline constexpr long kUploadMaxSec = 300;

// What one upload needs, copied from the main window when it starts.
struct StudentAudioUploadJob {
    std::vector<ORALCONTEST> records;
    CString strAccountID;         // the learner's account id
    CString strUserName;          // the learner's user name
    CString strTempFolder;        // the home folder's temporary folder, ending in '/'
    CString strUploadUrl;         // the page's upload address
    CString strFailedUploadPath;  // where the archive goes when the server refuses
    // The owner's stop (it outlives the upload; null: none): once raised, the exchange ends.
    const std::atomic<bool>* stop = nullptr;
};

// A message box the upload has for the learner.
struct UploadResultBox {
    CString text;
    CString caption;
};

struct StudentAudioUploadResult {
    // 0 after a completed exchange, -1 (0xFFFFFFFF as an exit code) when there
    // were no answers, or the code of a failed conversion or save.
    int code = 0;
    bool uploaded = false;  // the server answered with a text beginning "1"
    bool stopped = false;   // the job's stop ended the exchange
    CString strArchive;     // the archive's path in the temporary folder
    // After a refusal: the file that holds the answers, strFailedUploadPath once
    // the archive was moved there, strArchive when it could not be; empty when
    // no archive of all the answers was written.
    CString strKept;
    std::vector<UploadResultBox> boxes;  // in the order they are to be shown
};

// Runs the upload of job.records; with none, sends nothing and gives -1.
// Shows nothing: the boxes are in the result.
StudentAudioUploadResult UploadStudentAudio(const StudentAudioUploadJob& job);

// Shows the result's boxes one after another through the platform's box (MB_OK).
void ShowResultBoxes(const StudentAudioUploadResult& result);

// The machine-scope setting "ContestArchivePassword" (empty when missing).
CString ContestArchivePassword();

// File names made from the learner's values: one component inside the temporary folder.
CString ContestArchiveName(const CString& userName);        // user name + ".zip"
CString ContestVoiceFileName(const CString& accountId, int i);  // account id, "_", i, ".mp3.MP3"
// The form field of answer i: account id, "_", sentence index, with '"', CR
// and LF written as %22, %0D and %0A.
CString ContestFieldName(const CString& accountId, int sentenceIndex);
// The part header of a field: the disposition line, the content type line and an empty line.
std::string ContestPartHeader(const CString& fieldName);

}  // namespace web

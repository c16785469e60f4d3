/*
 * Uploads a learner's recorded answers as one multipart POST and keeps a zip of them in case the
 * server refuses. UploadStudentAudio takes each record through a temporary MP3 file, then adds its
 * bytes to both the request body and the archive. Only after the loop is the archive closed and
 * the request sent. The reply then decides whether the archive is moved to the failed-upload path.
 * Messages for the learner are collected in the result, and ShowResultBoxes opens them later.
 */
#include "app/web/StudentAudioUpload.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "audio/ErrorReport.h"
#include "audio/VoiceFormatConverter.h"
#include "audio/VoiceMP3.h"
#include "audio/VoiceWave.h"
#include "engine/frontend/StandardFrame.h"
#include "platform/FileReplace.h"
#include "platform/HttpClient.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/SafeFileName.h"
#include "platform/Settings.h"
#include "platform/ZipWriter.h"

namespace web {
namespace {

constexpr DWORD kAnswerRateHz = kStandardRateHz;

// The leading line break belongs to the delimiter in multipart format, so it does not become part
// of the audio bytes before it.
std::string Delimiter() { return std::string("\r\n--") + kContestBoundary + "\r\n"; }

bool ReadFileBytes(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Encodes one answer as an MP3 voice file at path: 1 or the failing step's code,
// with the box the learner is to see.
int SaveAnswerAsMp3(const ORALCONTEST& record, const CString& path, std::vector<UploadResultBox>& boxes) {
    COWave wave;
    wave.BuildFormat(1, kAnswerRateHz, 16);
    // The length is a count of samples, not bytes. With one channel, each 16-bit sample is one
    // frame.
    wave.SetBufferFrames(reinterpret_cast<BYTE*>(const_cast<std::int16_t*>(record.samples.data())),
                         static_cast<DWORD>(record.samples.size()), true);
    // The answer goes up as a voice file: the header, then the MP3 stream (its first bytes
    // scrambled, as a voice file holds an MP3 stream).
    wave.EnableHeader();
    COMP3 mp3;
    int result = COVoiceFormatConverter().Convert(&wave, &mp3);
    if (result < 0) {
        boxes.push_back({"Error: Cannot convert student's audio to MP3. ", kSavingCaption});
        return result;
    }
    result = mp3.Save(path);
    if (result < 0) {
        boxes.push_back({"Error: Cannot save student's audio as MP3. ", kSavingCaption});
        return result;
    }
    return 1;
}

// The reply's text, or the reason there is none to judge; false when the
// exchange failed before a reply of 200 to 299 arrived.
bool JudgeableReply(const platform::HttpReply& reply, std::string& text) {
    // Both refusals still fill text, because the caller shows it to the learner. A 404, for
    // example, gives "HTTP status 404", a line break and the reply's body.
    if (!reply.transferred) {
        text = reply.tooLarge ? "The reply is longer than " + std::to_string(kMaxUploadReplyBytes) + " bytes."
                              : reply.error;
        return false;
    }
    if (reply.status < 200 || reply.status > 299) {
        text = "HTTP status " + std::to_string(reply.status) + "\n" + reply.body;
        return false;
    }
    text = reply.body;
    return true;
}

// Moves the refused upload's archive to the failed-upload path, making its
// folder first (a desktop folder need not exist). The path that then holds the
// archive: the failed-upload path, or the archive's own when the move failed.
CString KeepRefusedArchive(const CString& archive, const CString& failedUploadPath) {
    const CString folder = platform::FolderOfPath(failedUploadPath);
    // A failure here is only logged; the move below decides where the archive ends up.
    if (!folder.IsEmpty() && !platform::CreateFolders(folder.GetString()))
        dLog(5, "doUploadStudentAudio: cannot make the folder %s", folder.GetString());
    const std::string moved = platform::MoveFileTo(archive.str(), failedUploadPath.str());
    // An empty string from MoveFileTo means success; otherwise it holds the reason for the
    // failure.
    if (moved.empty()) return failedUploadPath;
    dLog(5, "doUploadStudentAudio: cannot move %s to %s: %s; it stays where it is", archive.GetString(),
         failedUploadPath.GetString(), moved.c_str());
    return archive;
}

}  // namespace

CString ContestArchivePassword() {
    CString password;
    platform::GetSettingString(HKEY_LOCAL_MACHINE, kKeloRegistryKey, "ContestArchivePassword", password);
    return password;
}

CString ContestArchiveName(const CString& userName) {
    return platform::SafeFileName(userName.str() + ".zip").c_str();
}

// i is the record's position in the job, whereas ContestFieldName takes the sentence index.
// Account "A7" at position 0 gives "A7_0.mp3.MP3" before SafeFileName.
CString ContestVoiceFileName(const CString& accountId, int i) {
    return platform::SafeFileName(accountId.str() + "_" + std::to_string(i) + ".mp3.MP3").c_str();
}

// The name is placed between quotes in a header line, where a raw quote would end the name and a
// line break would end the header. Account a"b with sentence 3 gives a%22b_3.
CString ContestFieldName(const CString& accountId, int sentenceIndex) {
    std::string name;
    for (const char c : accountId.str() + "_" + std::to_string(sentenceIndex)) {
        if (c == '"')
            name += "%22";
        else if (c == '\r')
            name += "%0D";
        else if (c == '\n')
            name += "%0A";
        else
            name += c;
    }
    return name.c_str();
}

// The empty line at the end closes the part's headers, so the audio bytes must follow directly.
std::string ContestPartHeader(const CString& fieldName) {
    return "Content-Disposition: form-data; name=\"" + fieldName.str() + "\"; filename=\"" + fieldName.str() +
           ".MP3\"\r\nContent-Type: audio/mpeg\r\n\r\n";
}

StudentAudioUploadResult UploadStudentAudio(const StudentAudioUploadJob& job) {
    dLog(5, "doUploadStudentAudio");
    StudentAudioUploadResult result;
    // Without answers nothing is created or sent, and no box is queued; the code -1 is the only
    // sign.
    if (job.records.empty()) {
        result.code = -1;
        return result;
    }
    platform::HttpRequest request;
    request.method = platform::HttpRequest::Method::Post;
    request.url = job.strUploadUrl.str();
    request.headers.push_back(std::string("Content-Type: multipart/form-data; boundary=") + kContestBoundary);
    request.maxReplyBytes = kMaxUploadReplyBytes;
    request.maxTransferSec = kUploadMaxSec;
    request.stop = job.stop;
    // The body opens with a delimiter and each part appends the next one, so the loop needs no
    // special case for the first part.
    request.body = Delimiter();

    // No separator is inserted, so strTempFolder must already end in one.
    result.strArchive = job.strTempFolder + ContestArchiveName(job.strUserName);
    const CString password = ContestArchivePassword();
    if (password.IsEmpty()) dLog(5, "doUploadStudentAudio: no archive password is set; the archive is not encrypted.");
    platform::ZipWriter archive;
    // The archive is a fallback, so its failures are logged and the upload goes on. archiving
    // stays fixed and tells whether Add and Close may be called; archived drops to false at the
    // first failure and decides whether there is something worth keeping.
    const bool archiving = archive.Create(result.strArchive.str(), password.str());
    if (!archiving) dLog(5, "doUploadStudentAudio: %s", archive.Error().c_str());
    // Whether the archive in the temporary folder holds every answer of this upload.
    bool archived = archiving;

    for (std::size_t i = 0; i < job.records.size(); ++i) {
        const ORALCONTEST& record = job.records[i];
        const CString voiceName = ContestVoiceFileName(job.strAccountID, static_cast<int>(i));
        const CString voicePath = job.strTempFolder + voiceName;
        const int saved = SaveAnswerAsMp3(record, voicePath, result.boxes);
        // One answer that cannot be encoded gives up the whole upload. The request goes out only
        // after the loop, so the server never receives a partial set.
        if (saved < 0) {
            result.code = saved;
            return result;
        }
        std::string voiceBytes;
        const bool read = ReadFileBytes(voicePath.str(), voiceBytes);
        std::error_code ignored;
        // Removed before read is checked, so the temporary file goes away on the failure path too.
        // A failed removal is ignored because the bytes are already in memory.
        std::filesystem::remove(voicePath.str(), ignored);
        if (!read) {
            result.boxes.push_back({"Error: Cannot save student's audio as MP3. ", kSavingCaption});
            result.code = COMP3::ERR_FILE_EXCEPTION;
            return result;
        }
        request.body += ContestPartHeader(ContestFieldName(job.strAccountID, record.nSentenceIndex));
        request.body += voiceBytes;
        request.body += Delimiter();
        if (archiving && !archive.Add(voiceName.str(), voiceBytes)) {
            dLog(5, "doUploadStudentAudio: %s", archive.Error().c_str());
            archived = false;
        }
    }
    // Closed before the request is sent, so the file is finished when a refusal moves it or a stop
    // leaves it behind.
    if (archiving && !archive.Close()) {
        dLog(5, "doUploadStudentAudio: %s", archive.Error().c_str());
        archived = false;
    }

    platform::HttpReply reply;
    platform::HttpPerform(request, reply);
    // The job's flag is tested as well, since it may be set after the transfer has already ended.
    // In that case the reply is not judged and uploaded is not set.
    if (reply.stopped || (job.stop && job.stop->load())) {
        // The program is closing: nobody is left to read a box.
        dLog(5, "doUploadStudentAudio: stopped; the archive stays at %s", result.strArchive.GetString());
        result.stopped = true;
        return result;
    }
    std::string text;
    // Success needs a status from 200 to 299 and a body whose first character is "1". "1" and "10"
    // pass; an empty body or " 1" counts as a refusal even with status 200.
    result.uploaded = JudgeableReply(reply, text) && !text.empty() && text[0] == '1';
    if (result.uploaded) {
        result.boxes.push_back({"Your audio files are uploaded successfully.\n", kUploadingCaption});
    } else {
        result.boxes.push_back(
            {CString("Fail to upload audio files. Response from Server:\n") + text.c_str(), kUploadingCaption});
        if (archived)
            result.strKept = KeepRefusedArchive(result.strArchive, job.strFailedUploadPath);
        else
            dLog(5, "doUploadStudentAudio: no archive of the answers was written; nothing is kept.");
    }
    dLog(5, "doUploadStudentAudio done.");
    // 0 means that the exchange was carried through, also when the server refused or could not be
    // reached; uploaded tells the outcome.
    result.code = 0;
    return result;
}

// Opens the boxes one after another in the order they were queued.
void ShowResultBoxes(const StudentAudioUploadResult& result) {
    for (const UploadResultBox& box : result.boxes) platform::MessageBox(box.text, box.caption, MB_OK);
}

}  // namespace web

// Keep-recording and the contest-answer upload of a lesson movie: the
// movie records the learner without pause (START_KEEP_RECORDING), stops and
// saves the recording under a bare file name of its choice in the learner's
// folder "<home>Temp/<user>/" (STOP_KEEP_RECORDING), and may ask for recorded
// contest answers to be uploaded (UPLOAD_STUDENT_AUDIO). No reply goes to the
// movie.
//
// Threads: the commands run on the bridge's command worker, one at a time;
// the window changes go through IMovieWindow (posted to the UI thread). The
// level meter and the window must outlive this object.
#pragma once

#include <atomic>
#include <vector>

#include "app/movie/FlashRecProgress.h"
#include "app/movie/MovieWindow.h"
#include "audio/WaveIn.h"
#include "platform/CString.h"

class COralContestStore;

class CKeepRecorder {
public:
    CKeepRecorder(IMovieWindow& window, CFlashRecProgress& meter) : m_window(window), m_meter(meter) {}
    virtual ~CKeepRecorder();
    CKeepRecorder(const CKeepRecorder&) = delete;
    CKeepRecorder& operator=(const CKeepRecorder&) = delete;

    // START_KEEP_RECORDING: 22,050 Hz, 16-bit mono from the default input in
    // 4,096-byte blocks; false (logged) when the format, the open or the start fails.
    bool StartKeepRecord(const CString& message);
    // STOP_KEEP_RECORDING: stops and saves the recording; false (logged) when
    // nothing was saved: no keep-recording running, a name that is not a bare
    // file name, or a failed save.
    bool StopKeepRecord(const CString& message);
    bool IsKeepRecording() const { return m_bKeepRecording; }
    // The capture device (tests read its store).
    CWaveIn& GetWaveIn() { return m_WaveIn; }
    // The settle pause (tests shorten it).

    // UPLOAD_STUDENT_AUDIO: copies of the first answer recorded for each
    // listed sentence, uploaded under "<desktop>/<user>@Kelo_<time>"; when the
    // upload is refused, string 105 names the file that holds the answers, or
    // string 110 says none does. False when it failed or had nothing.
    bool UploadStudentAudio(const CString& message, const COralContestStore& answers);

    // The value between the message's last two double quotes, trimmed; false
    // when there is none or it is not a bare file name (a folder part, "." or "..").
    static bool KeepRecFileName(const CString& message, CString& name);
    // True for one path component that names a file in the folder it is joined to.
    static bool IsBareFileName(const std::string& name);
    // "<home>Temp/<user>/", the user name made one safe path component.
    static CString RecordingsFolder(const CString& homeFolder, const CString& userName);
    // The sentence indexes of an upload request: from the first digit, the
    // longest run of digits, spaces and commas, split at spaces and commas;
    // an index of many digits is held at the 32-bit limit.
    static std::vector<int> ParseAnswerIndexes(const CString& message);
    // The local time as minutes, hours, day, seconds, month and four-digit year.
    static CString UploadTimeText();

private:
    IMovieWindow& m_window;
    CFlashRecProgress& m_meter;
    CWaveIn m_WaveIn;
    std::atomic<bool> m_bKeepRecording{false};
};

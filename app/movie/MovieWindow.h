// What the movie's live commands change in the main window: the score texts,
// the result buttons, the learner panel, the level bar and the draw mode. The
// main window implements it by posting each call to its UI thread, so a
// worker (the aligner's, the command worker, the analysis worker) calls it
// and goes on; tests use a recording one.
#pragma once

#include <array>
#include <vector>

#include "app/web/Profiles.h"
#include "platform/CString.h"

// How an answer upload ended, for the learner's notice of a refusal.
struct AnswerUploadOutcome {
    // False when the server refused the answers or there was no address to
    // send them to; true otherwise (any other failure the upload has shown itself).
    bool accepted = true;
    // After a refusal: the file that holds the answers, the upload name when
    // they were kept under it; empty when none does.
    CString keptFile;
    // The page gave no address to send the answers to (nothing was tried).
    bool noAddress = false;
};

class IMovieWindow {
public:
    virtual ~IMovieWindow() = default;

    // The five score texts empty and the five result buttons disabled.
    virtual void ClearScores() = 0;
    // Score texts: overall, pronunciation, pitch, timing, intensity.
    virtual void ShowScores(const std::array<CString, 5>& texts) = 0;
    virtual void EnableResultButtons(bool enable) = 0;
    // After a graded live utterance: recording background off, draw mode 0.
    virtual void EndRecordingLook() = 0;
    // The real-time aligner's output drawn in the learner panel.
    virtual void ShowLiveResult() = 0;
    // The learner panel's wave emptied.
    virtual void ResetStudentWave() = 0;

    // Keep-recording: draw mode 7, the level bar at 0 in its keep-recording
    // place, the recording background on; and back (draw mode 0, the bar in
    // its normal place, the background off).
    virtual void BeginKeepRecordingLook() = 0;
    virtual void EndKeepRecordingLook() = 0;
    // After a part-B analysis: the bar at 0 in its keep-recording place, draw mode 0.
    virtual void EndAnalysisLook() = 0;
    // The level bar, 0 to 100.
    virtual void SetLevelBar(int level) = 0;

    // The page's session number (the island's session checksum, decimal text).
    virtual CString SessionNumber() = 0;
    // The learner's user name from the page.
    virtual CString UserName() = 0;
    // The home folder (ends with a separator).
    virtual CString HomeFolder() = 0;

    // The contest answers to upload, kept under the name (desktop path, no
    // extension) when the server refuses them: runs the upload notice on the
    // UI thread and returns once it has closed.
    virtual AnswerUploadOutcome UploadAnswers(const std::vector<ORALCONTEST>& answers, const CString& uploadName) = 0;
    // A message box (OK) with the application's title, through the
    // non-blocking hook.
    virtual void ShowMessage(const CString& text) = 0;
    // String id of the resource library, formatted by the caller.
    virtual CString LoadString(unsigned id) = 0;
};

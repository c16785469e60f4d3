// An IMovieWindow that records each call as one line ("ShowScores 90, 80,..."),
// for tests of the movie's live commands. Calls may come from any thread.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/movie/MovieWindow.h"

// Most calls become lines in calls through Add. The level bar and the answer upload are kept in
// fields of their own, and the plain queries leave no trace. The settings among the public fields
// are read without the common lock, so set them before other threads use the window.
class RecordingWindow : public IMovieWindow {
public:
    void ClearScores() override { Add("ClearScores"); }
    // The brackets keep an empty text visible: one text "0" and four empty ones give "ShowScores
    // [0] [] [] [] []".
    void ShowScores(const std::array<CString, 5>& texts) override {
        std::string line = "ShowScores";
        for (const CString& t : texts) line += " [" + t.str() + "]";
        Add(line);
    }
    void EnableResultButtons(bool enable) override { Add(enable ? "EnableButtons" : "DisableButtons"); }
    void EndRecordingLook() override { Add("EndRecordingLook"); }
    void ShowLiveResult() override { Add("ShowLiveResult"); }
    void ResetStudentWave() override { Add("ResetStudentWave"); }
    void BeginKeepRecordingLook() override { Add("BeginKeepRecordingLook"); }
    void EndKeepRecordingLook() override { Add("EndKeepRecordingLook"); }
    void EndAnalysisLook() override { Add("EndAnalysisLook"); }
    // Levels go to their own list, so they do not shift the positions of the lines that tests
    // compare in calls.
    void SetLevelBar(int level) override {
        std::lock_guard<std::mutex> hold(m_lock);
        levels.push_back(level);
    }
    CString SessionNumber() override { return session; }
    CString UserName() override { return user; }
    CString HomeFolder() override { return home; }
    // Leaves no line in calls. It stores the answers and the name, replacing those of an earlier
    // upload, and then answers as set: a default outcome when accepted, otherwise false with the
    // kept file, which is the upload name unless keptFile is set.
    AnswerUploadOutcome UploadAnswers(const std::vector<ORALCONTEST>& answers, const CString& name) override {
        std::lock_guard<std::mutex> hold(m_lock);
        uploaded = answers;
        uploadName = name;
        if (uploadResult) return {};
        return {false, keptFile.value_or(name)};
    }
    void ShowMessage(const CString& text) override { Add("ShowMessage " + text.str()); }
    CString LoadString(unsigned id) override {
        return id == 105 ? CString("Kept as %s") : id == 110 ? CString("Not kept") : CString("????");
    }

    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> hold(m_lock);
        return calls;
    }
    std::vector<int> Levels() {
        std::lock_guard<std::mutex> hold(m_lock);
        return levels;
    }

    CString session = "12";
    CString user = "learner";
    CString home;
    bool uploadResult = true;         // the server accepts the answers
    std::optional<CString> keptFile;  // after a refusal, where the answers are (unset: under the upload name)
    // Written under m_lock but read by tests directly, so read it and uploadName once the upload
    // call has returned.
    std::vector<ORALCONTEST> uploaded;
    CString uploadName;

private:
    void Add(const std::string& line) {
        std::lock_guard<std::mutex> hold(m_lock);
        calls.push_back(line);
    }
    // Not recursive: SetLevelBar and UploadAnswers hold it themselves and therefore must not call
    // Add.
    std::mutex m_lock;
    std::vector<std::string> calls;
    std::vector<int> levels;
};

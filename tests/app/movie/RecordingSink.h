// A command sink that records each call as one line of text ("AddCandidate 3"),
// for tests of the bridge. Calls may come from the bridge's threads; tests wait
// for them with WaitFor. PlayRecordings and PreloadSentences answer as set.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "app/movie/MovieCommandSink.h"

// The recorded lines go through Add, which holds lock_, so the bridge's threads and the test can
// use the sink together. playResult and playThrows are plain fields without a lock and have to be
// set before a call can arrive on another thread.
class RecordingSink : public IMovieCommandSink {
public:
    void StartAutoRecord(bool allowed) override { Add(std::string("StartAutoRecord ") + (allowed ? "1" : "0")); }
    void StopAutoRecord() override { Add("StopAutoRecord"); }
    void ClearScores() override { Add("ClearScores"); }
    // The line with the URLs is recorded before the answer is worked out, so a failed preload is
    // recorded as well. The first URL that contains "missing" decides the answer: for "a",
    // "missing1", "b" it is {false, 1, -1}.
    PreloadResult PreloadSentences(const std::vector<CString>& urls) override {
        std::string line = "Preload";
        for (const CString& url : urls) line += " " + url.str();
        Add(line);
        PreloadResult result;
        result.ok = true;
        for (std::size_t i = 0; i < urls.size(); ++i) {
            // Find gives the position, or -1 when there is none, so a match at position 0 counts
            // too.
            if (urls[i].Find("missing") >= 0) {
                result = {false, static_cast<int>(i), -1};  // a load failure
                break;
            }
        }
        return result;
    }
    void DropSentences() override { Add("DropSentences"); }
    // Add returns nothing, so the comma lets one statement record the call and then answer true.
    bool AddCandidate(int index) override { return Add("AddCandidate " + std::to_string(index)), true; }
    void RemoveCandidate(int index) override { Add("RemoveCandidate " + std::to_string(index)); }
    void ClearCandidates() override { Add("ClearCandidates"); }
    void AdjustMaxPauseToCandidates() override { Add("AdjustMaxPause"); }
    void ShowSentence(int index, int mode) override {
        Add("ShowSentence " + std::to_string(index) + " " + std::to_string(mode));
    }
    PlayResult PlayRecordings(const std::vector<std::int32_t>& indexes) override {
        // The throw comes before Add, so a call that fails this way leaves no line, and waiting
        // for one would run into the timeout.
        if (playThrows) throw std::bad_alloc();
        std::string line = "Play";
        for (const std::int32_t i : indexes) line += " " + std::to_string(i);
        Add(line);
        return playResult;
    }
    void SetChineseScript(int v) override { Add("ChineseScript " + std::to_string(v)); }
    void SetEnglishSentenceFormat(int v) override { Add("EnglishSentenceFormat " + std::to_string(v)); }
    void SetEnglishPhonemeDisplay(int v) override { Add("EnglishPhonemeDisplay " + std::to_string(v)); }
    void SetChinesePhonemeDisplay(int v) override { Add("ChinesePhonemeDisplay " + std::to_string(v)); }
    void UploadTestScore(const CString& m) override { Add("UploadTestScore " + m.str()); }
    void UploadStudentAudio(const CString& m) override { Add("UploadStudentAudio " + m.str()); }
    void StartKeepRecord(const CString& m) override { Add("StartKeepRecord " + m.str()); }
    void StopKeepRecord(const CString& m) override { Add("StopKeepRecord " + m.str()); }
    void AnalyseKeepRecordAudio(const CString& m) override { Add("Analyse " + m.str()); }
    // Progress queries are not recorded, so a test that counts or compares lines is not disturbed
    // by them. Part 0 answers 0.75 and the other parts 0.
    double AnalysisProgress(int part) override { return part == 0 ? 0.75 : 0.0; }
    void CloseApp() override { Add("CloseApp"); }
    void OnDisconnected() override { Add("OnDisconnected"); }
    void SelectTeacher(const CString& id) override { Add("SelectTeacher " + id.str()); }

    // Waits until at least `count` calls were recorded; a copy of them.
    std::vector<std::string> WaitFor(std::size_t count, int timeoutMs = 5000) {
        std::unique_lock<std::mutex> hold(lock_);
        // The condition is tested before the first wait, so calls recorded earlier count, and
        // again after each wake-up. A timeout is not reported: the caller gets the shorter list,
        // and its comparison has to show the failure.
        changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return calls_.size() >= count; });
        return calls_;
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> hold(lock_);
        return calls_;
    }
    // Starts the count again from zero, so a later WaitFor counts just the calls made after this.
    void Forget() {
        std::lock_guard<std::mutex> hold(lock_);
        calls_.clear();
    }

    // The answer of PlayRecordings when it does not throw. It stays in force until a test sets
    // another.
    PlayResult playResult = PlayResult::kPlayed;
    bool playThrows = false;  // as an allocation that fails

private:
    // The line is stored before the notification and under the same lock the waiting test uses, so
    // a waiter that wakes finds it in calls_.
    void Add(const std::string& call) {
        std::lock_guard<std::mutex> hold(lock_);
        calls_.push_back(call);
        changed_.notify_all();
    }

    // Guards calls_. The readers hand out copies made under it, so a test can go through its list
    // while more calls arrive.
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
};

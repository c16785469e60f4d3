// The main window's side of automatic recording: the sink through which the
// end-point detector, the real-time aligner and the reference pool reach the
// window from their workers (app/performers/AutoRecSink.h). Each command is
// posted to the UI thread and carried out there: commands 504 and 505 go to
// the window's command handler, the result buttons are switched, the hint
// timers 678 (speech hint, 10 s, then the noisy hint) and 679 (silence hint,
// 5 s, then the pardon hint) are started and killed, hints are hidden and the
// pop-sound notice is shown. Hints and the notice appear centred on the
// content area without taking the focus, and not while the window is
// minimised. Commands that arrive after the window is gone are dropped.
#pragma once

#include <atomic>
#include <memory>

#include "app/performers/AutoRecSink.h"

class CZorvanDlg;
class wxTimer;

class CZorvanAutoRec {
public:
    CZorvanAutoRec(CZorvanDlg& dialog, std::shared_ptr<std::atomic<bool>> alive);
    ~CZorvanAutoRec();
    CZorvanAutoRec(const CZorvanAutoRec&) = delete;
    CZorvanAutoRec& operator=(const CZorvanAutoRec&) = delete;

    // The sink the workers post to (any thread).
    CAutoRecSink& Sink();
    // Carries out one command (UI thread).
    void Execute(CAutoRecSink::Kind kind, int id, int value);
    bool IsHintTimerRunning(int id) const;
    // Stops both hint timers (UI thread).
    void KillHintTimers();

private:
    class PostingSink;
    class HintTimer;
    HintTimer* TimerOf(int id) const;
    // Stops a hint timer and tells the sink (UI thread).
    void StopHintTimer(int id);
    void OnHintTimer(int id);

    CZorvanDlg& m_dialog;
    std::unique_ptr<PostingSink> m_pSink;
    std::unique_ptr<HintTimer> m_speechHint;   // timer 678
    std::unique_ptr<HintTimer> m_silenceHint;  // timer 679
};

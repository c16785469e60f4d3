// What automatic recording tells the main dialog. The detector, the aligner and the reference
// pool run on workers and never touch a window: they post commands to this sink, which the main
// dialog implements by posting them to its own thread (unit tests record them).
#pragma once

class CAutoRecSink {
public:
    enum Kind : int {
        POST_COMMAND = 0,          // id: a WM_COMMAND code (504 analysis cursor on, 505 off)
        ENABLE_RIGHT_BUTTON = 1,   // the right-hand button on
        DISABLE_RIGHT_BUTTON = 2,  // and off
        START_TIMER = 3,           // id: the timer (678 speech hint, 679 silence hint), value: ms
        KILL_TIMER = 4,            // id: the timer
        HIDE_HINT = 5,             // id: the hint pop-up of that timer
        SHOW_POP_NOTICE = 6,       // the pop-sound notice, centred in the main dialog
    };
    enum : int {
        CMD_ANALYSIS_CURSOR_ON = 504,
        CMD_ANALYSIS_CURSOR_OFF = 505,
        TIMER_SPEECH_HINT = 678,
        TIMER_SILENCE_HINT = 679,
        SPEECH_HINT_MS = 10000,
        SILENCE_HINT_MS = 5000,
    };

    virtual ~CAutoRecSink() = default;
    // Posts one command; returns at once.
    virtual void Post(Kind kind, int id = 0, int value = 0) = 0;
    // Whether a hint timer runs, or a start of it is on its way (any thread): the detector
    // starts a timer that is not running on every silent or spoken frame, so that one the
    // window stopped (a hint shown, STARTREC's clean start) runs again.
    virtual bool IsTimerRunning(int id) const = 0;
};

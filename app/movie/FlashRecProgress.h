// CFlashRecProgress: the level meter of recording. A thread walks the blocks of
// a capture device's recorded-block store, measures each through the store's
// locked per-block call, and moves the main window's level bar (through the
// bar callback, which the main window posts to its UI thread). The bar rises
// at once and falls slowly.
//
// Threads: DoReadBuffer, Stop, ClearProgress and the setters run on any one
// thread at a time (the command worker, the UI thread); the meter thread only
// reads the store and calls the bar; when the recording ends under it, the bar
// goes to 0 and the meter stops. The destructor stops the thread and waits
// for it. The capture device must outlive a running meter.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>

#include "audio/WaveIn.h"
#include "platform/Sync.h"

class CFlashRecProgress {
public:
    // The samples of one measurement.
    static constexpr std::size_t kGroupSamples = 1024;
    // The meter releases the blocks it has read every this many blocks.
    static constexpr DWORD kReleaseBlocks = 20;

    CFlashRecProgress() = default;
    virtual ~CFlashRecProgress();
    CFlashRecProgress(const CFlashRecProgress&) = delete;
    CFlashRecProgress& operator=(const CFlashRecProgress&) = delete;

    // The level bar: called with 0 to 100. Set before the meter starts.
    void SetProgress(std::function<void(int level)> bar) { m_bar = std::move(bar); }
    // Whether the meter may move the bar (the main window's choice).
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }

    // Starts the meter on the device's store; false when its thread cannot
    // start. A meter already running is stopped first.
    bool DoReadBuffer(CWaveIn& waveIn);
    // Clears the run flag; the thread ends after the block it is reading (at
    // the latest when the store ends). The bar goes to 0.
    void Stop();
    // Stop, then wait until the thread has ended.
    void StopAndWait();
    // Whether a meter thread reads a recording; false once its recording has ended.
    bool IsRunning() const { return m_bRun; }

    // Measures 16-bit samples in groups of kGroupSamples (a group only while
    // the count exceeds its end) and moves the bar.
    void ShowRawEnergy(const short* pnSamples, std::size_t nNumSamples);
    // The largest absolute sample × 100 / 32767, at most 100.
    static int ComputeNormalizedRawEnergy(const short* pnSamples, std::size_t nNumSamples);
    // The bar to 0 when the meter may draw.
    void ClearProgress();
    int GetLevel() const { return m_nLevel; }

private:
    void ReadBuffer(CWaveIn* waveIn);
    void MoveBar(int level);
    // Ends a run, by Stop or when the recording ends: the run flag goes down
    // and the bar shows no level.
    void EndRun();

    std::function<void(int)> m_bar;
    std::atomic<bool> m_bEnabled{false};
    std::atomic<bool> m_bRun{false};
    std::atomic<int> m_nLevel{0};
    std::thread m_thread;
};

// Wave playback. CWaveOut plays a byte range of a PCM wave forwards or
// backwards; a worker polls the queued block every 10 ms (no device callback)
// and clears the playing flag when the device has finished it. COWaveOut, the
// player of the program, takes the range in sample frames and logs its steps.
//
// The playing flag always falls: a device that has not handed the block back
// by the range's own length (times its loops, pauses not counted) plus
// kEndSlackMs is stopped by the worker, which logs it. A caller that waits for
// myIsPlaying to turn 0 therefore never waits for ever on a lost end.
//
// Operations return true when done and keep the last device result for
// GetError; Open returns the device result itself (0 = opened). Players hold
// a device and a worker and cannot be copied.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "audio/Wave.h"
#include "audio/WaveDevice.h"
#include "platform/Sync.h"
#include "platform/audio/WaveStream.h"

class COWave;

class CWaveOut {
public:
    // How long past the sound's own length the worker waits for the device.
    static constexpr DWORD kEndSlackMs = 5000;

    CWaveOut();
    CWaveOut(const CWave& wave, const CWaveDevice& device);
    virtual ~CWaveOut();
    CWaveOut(const CWaveOut&) = delete;
    CWaveOut& operator=(const CWaveOut&) = delete;

    // The player's wave becomes a copy of it (a sound still playing is stopped first).
    void SetWave(const CWave& wave);
    void SetDevice(const CWaveDevice& device);

    DWORD Open();
    // Plays bytes [start, end) of the wave; direction 0 forwards, any other
    // backwards. A start of 0xFFFFFFFF means 0; an end of 0xFFFFFFFF or beyond
    // the wave means its end.
    bool Play(int direction, DWORD start, DWORD end);
    // As Play, as one block that the device repeats `loops` times when loops >= 1.
    bool FullPlay(int direction, int loops, DWORD start, DWORD end);
    bool Stop();
    bool Pause();
    bool Continue();
    bool Close();
    // Sets the device's rate to (low byte of rate) / 256 of normal speed.
    bool SetPlaybackRate(WORD rate);
    DWORD GetPosition(ETimeSegment unit);
    bool EnableTimeSegment();
    CString GetError() const;
    int myIsPlaying() const { return m_bPlaying.load(); }
    // Whether any of the headers carries the device's done mark.
    bool IsPlaying();

private:
    bool InitPlay(int direction, DWORD start, DWORD end);
    bool AddNewHeader();
    // The next header, pointed at the rest of the range.
    platform::WaveHeader& NextHeader();
    // Prepares and writes a header; the range is then all queued.
    bool WriteHeader(platform::WaveHeader& header);
    bool StopSound();
    void RestoreOrder();
    void myCallBackProc();
    void CheckRountine();
    void StartWorker();
    bool IsError(platform::MMRESULT result);
    // The moment by which the device must have played `bytes` of the wave `passes` times.
    void ArmEndDeadline(DWORD bytes, DWORD passes);
    bool IsPastEndDeadline() const;

    // Guards the device handle, the headers and the wave against the worker.
    platform::Mutex m_mutex;
    int m_bReverse = 0;
    DWORD m_nEnd = 0;
    DWORD m_nCurrent = 0;
    std::unique_ptr<platform::WaveOutStream> m_pDevice;
    DWORD m_nLastError = 0;
    int m_nHeaderIndex = 2;
    platform::WaveHeader m_headers[3];
    CWave m_wave;
    CWaveDevice m_device;
    std::thread m_worker;
    std::atomic<int> m_bPlaying{0};
    std::atomic<int> m_bExit{0};
    platform::Event m_wake{false, false};
    // Under m_mutex: the end deadline of the sound playing, and when it was paused.
    std::chrono::steady_clock::time_point m_endDeadline{};
    std::chrono::steady_clock::time_point m_pausedAt{};
    bool m_bPaused = false;
};

class COWaveOut : public CWaveOut {
public:
    COWaveOut() = default;

    // Takes the wave and its block align.
    void SetOWVWave(const COWave& wave);
    // Plays sample frames [start, end) (products in 32-bit arithmetic).
    bool PlayOWVWave(int direction, DWORD start, DWORD end);

private:
    DWORD m_nBlockAlign = 0;
};

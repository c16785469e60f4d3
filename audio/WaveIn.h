// Wave capture. A worker polls two queued input blocks every 20 ms (no device
// callback) and moves each filled block into the recorded-block store, where
// live readers follow the recording; after Stop the blocks join into a wave.
//
// Operations return true when done and keep the last device result for
// GetError; Open returns the device result itself (0 = opened).
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "audio/GuardedBufferVector.h"
#include "audio/Wave.h"
#include "audio/WaveDevice.h"
#include "platform/Sync.h"
#include "platform/audio/WaveStream.h"

class CWaveIn {
public:
    CWaveIn();
    CWaveIn(const WAVEFORMATEX& format, const CWaveDevice& device);
    virtual ~CWaveIn();
    CWaveIn(const CWaveIn&) = delete;
    CWaveIn& operator=(const CWaveIn&) = delete;

    // Channels, rate and bits of the format, for the capture and the store.
    void SetWaveFormat(const WAVEFORMATEX& format);
    void SetDevice(const CWaveDevice& device);

    DWORD Open();
    bool Record(DWORD blockSize = 4096);
    bool Stop();
    // Ends a recording without losing its tail: the device stops and hands
    // back the block it was filling, every filled block goes into the store in
    // the order it was filled, and the store ends. When it returns, the last
    // captured sample is in the store; then Close. True also when nothing was
    // recording; false when the device would not stop (the store ends all the
    // same).
    bool Drain();
    // Drain, then Close: true when both went well. On false too the store has
    // ended, so no reader is left waiting on it.
    bool DrainAndClose();
    bool Pause();
    bool Continue();
    bool Close();

    // All blocks of the store joined into one wave (throws CMemoryException).
    CWave MakeWave();
    // The samples from `from` up to, not including, `to` (both on this
    // capture's store, `from` not after `to`); false otherwise. The range
    // holds whole frames: from the frame holding `from` up to the frame
    // holding `to`. `out` takes the capture's format; any wave, a COWave
    // included, holds exactly the joined bytes.
    bool MakeWave(const CGuardedBufferVectorIterator& from, const CGuardedBufferVectorIterator& to,
                  CWave& out);

    CGuardedBufferVector& GetBufferVector() { return m_store; }
    DWORD GetPosition(ETimeSegment unit);
    CString GetError() const;
    // The recording flag.
    int IsRecording() const { return m_bRecording.load(); }
    // Whether the block queued last is still being filled.
    bool IsRecording();
    bool FreeBuffers() { return FreeListOfBuffer(); }

private:
    bool AddNewHeader();
    bool AddNewBuffer(const platform::WaveHeader& header);
    int myCallBackProc();
    // Moves a filled block into the store; `requeue` gives it back to the
    // device for the next samples. False when the device refused it.
    bool TakeBlock(int index, bool requeue);
    void CheckRountine();
    bool FreeListOfBuffer();
    void FreeListOfHeader();
    bool IsError(platform::MMRESULT result);
    DWORD GetNumSamples();
    void AbandonRecord();

    // Guards the device handle and the headers against the worker, and the
    // store while it is emptied.
    platform::Mutex m_mutex;
    std::unique_ptr<platform::WaveInStream> m_pDevice;
    CGuardedBufferVector m_store;
    DWORD m_nLastError = 0;
    int m_nHeaderIndex = 1;  // the header queued last; the other fills first
    DWORD m_nBlockSize = 0;
    platform::WaveHeader m_headers[2];
    std::unique_ptr<BYTE[]> m_headerData[2];
    CWave m_wave;
    CWaveDevice m_device;
    std::thread m_worker;
    std::atomic<int> m_bRecording{0};
    std::atomic<int> m_bExit{0};
    platform::Event m_wake{false, false};
};

/*
 * Plays a range of a wave as a single queued block and watches for its end from a polling thread.
 * A play call stops the previous sound, sets the range, reversing the wave's own bytes for
 * backward play, queues the block, arms a deadline and raises the playing flag. The worker, or
 * StopSound, later takes the block back, restores the byte order and drops the flag. Open must
 * come first, since playing fails without a device. Public calls hold m_mutex while calling others
 * that lock it again, so the code depends on a mutex its owner can re-enter.
 */
#include "audio/WaveOut.h"

#include <algorithm>
#include <cstdint>

#include "audio/ErrorReport.h"
#include "audio/VoiceWave.h"

using platform::SingleLock;
using platform::WaveHeader;
using Clock = std::chrono::steady_clock;

CWaveOut::CWaveOut() = default;

CWaveOut::CWaveOut(const CWave& wave, const CWaveDevice& device) : m_wave(wave), m_device(device) {}

CWaveOut::~CWaveOut() {
    Close();
    // The flag is set before the wake so that the worker sees it as soon as its wait ends. The
    // join runs without m_mutex, which the worker may still need for its last pass, and must
    // finish before the members it uses are destroyed.
    m_bExit = 1;
    m_wake.Set();
    if (m_worker.joinable()) m_worker.join();
}

bool CWaveOut::IsError(platform::MMRESULT result) {
    m_nLastError = result;
    return result != platform::kMmOk;
}

void CWaveOut::SetWave(const CWave& wave) {
    SingleLock lock(m_mutex);
    // The device reads the wave's own bytes: stop it before they change.
    if (m_pDevice && m_bPlaying) StopSound();
    m_wave = wave;
}

void CWaveOut::SetDevice(const CWaveDevice& device) { m_device = device; }

DWORD CWaveOut::Open() {
    SingleLock lock(m_mutex);
    // An open device keeps the format it was opened with; a wave of another format needs Close
    // before this call.
    if (m_pDevice) return platform::kMmOk;
    return platform::Audio().OpenOutput(m_device.GetDevice(), ToPcmFormat(m_wave.GetFormat()), m_pDevice);
}

bool CWaveOut::InitPlay(int direction, DWORD start, DWORD end) {
    if (!StopSound()) return false;
    const DWORD size = m_wave.GetBufferSize();
    if (start == 0xFFFFFFFF) start = 0;
    if (end == 0xFFFFFFFF || end > size) end = size;
    if (direction == 0) {
        m_bReverse = 0;
        m_nCurrent = std::min(start, end);  // an empty range queues nothing
        m_nEnd = end;
    } else {
        // The range is mirrored into the reversed wave, whose whole frames
        // keep their positions only up to the last whole frame.
        const DWORD align = std::max<DWORD>(m_wave.GetFormat().nBlockAlign, 1);
        // Example with 10 bytes and a block align of 4: whole is 8, and the range [0, 4) becomes
        // [4, 8) of the reversed wave, where the first frame now lies.
        const DWORD whole = size / align * align;
        end = std::min(end, whole);
        // IsError stores the code for GetError and yields true, so this returns false. It runs
        // before the reversal, leaving the wave untouched.
        if (start > end) return !IsError(platform::kMmInvalidParam);
        m_wave.GetReverseBuffer();
        m_bReverse = 1;
        m_nCurrent = whole - end;
        m_nEnd = whole - start;
    }
    // NextHeader steps on before use, so the block lands in header 0, the one myCallBackProc
    // polls.
    m_nHeaderIndex = 2;
    return true;
}

WaveHeader& CWaveOut::NextHeader() {
    m_nHeaderIndex = (m_nHeaderIndex + 1) % 3;
    WaveHeader& header = m_headers[m_nHeaderIndex];
    header.Clear();
    header.data = m_wave.GetBuffer() + m_nCurrent;
    header.bufferLength = m_nEnd - m_nCurrent;
    header.user = reinterpret_cast<std::uintptr_t>(this);
    return header;
}

bool CWaveOut::WriteHeader(WaveHeader& header) {
    if (IsError(m_pDevice->Prepare(header)) || IsError(m_pDevice->Queue(header))) {
        m_pDevice->Unprepare(header);
        return false;
    }
    // One block covers the rest of the range, so later AddNewHeader calls find nothing left and
    // succeed without queueing.
    m_nCurrent = m_nEnd;
    return true;
}

bool CWaveOut::AddNewHeader() {
    if (m_nCurrent >= m_nEnd) return true;
    const int previous = m_nHeaderIndex;
    if (WriteHeader(NextHeader())) return true;
    m_nHeaderIndex = previous;
    return false;
}

bool CWaveOut::Play(int direction, DWORD start, DWORD end) {
    SingleLock lock(m_mutex);
    if (!InitPlay(direction, start, end)) return false;
    if (m_nCurrent >= m_nEnd) {
        // Nothing to play: no block will come back, so nothing is playing.
        RestoreOrder();
        return true;
    }
    // Taken before queueing, because WriteHeader moves m_nCurrent to m_nEnd and the difference
    // would then be 0.
    const DWORD bytes = m_nEnd - m_nCurrent;
    for (int i = 0; i < 3; ++i)
        if (!AddNewHeader()) {
            RestoreOrder();
            return false;
        }
    ArmEndDeadline(bytes, 1);
    m_bPlaying = 1;
    StartWorker();
    return true;
}

bool CWaveOut::FullPlay(int direction, int loops, DWORD start, DWORD end) {
    SingleLock lock(m_mutex);
    if (!InitPlay(direction, start, end)) return false;
    // Unlike Play, an empty range counts as a failure here.
    if (m_nCurrent >= m_nEnd) {
        RestoreOrder();
        return false;
    }
    WaveHeader& header = NextHeader();
    // Both loop marks on one block make it repeat by itself. With loops of 0 or less it carries no
    // marks and plays once.
    if (loops >= 1) {
        header.flags = platform::kHeaderBeginLoop | platform::kHeaderEndLoop;
        header.loops = DWORD(loops);
    }
    const DWORD bytes = header.bufferLength;
    if (!WriteHeader(header)) {
        header.Clear();
        RestoreOrder();
        return false;
    }
    ArmEndDeadline(bytes, loops >= 1 ? DWORD(loops) : 1);
    m_bPlaying = 1;
    StartWorker();
    return true;
}

void CWaveOut::ArmEndDeadline(DWORD bytes, DWORD passes) {
    const WAVEFORMATEX format = m_wave.GetFormat();
    const std::uint64_t bytesPerSec =
        std::max<std::uint64_t>(1, std::uint64_t(format.nSamplesPerSec) * std::max<WORD>(format.nBlockAlign, 1));
    // At 44100 Hz with a block align of 4, 352800 bytes played once give 2001 ms, so the deadline
    // falls 7001 ms from now. The 64-bit product matters because bytes * 1000 outgrows 32 bits
    // from about 4.3 million bytes.
    const std::uint64_t soundMs = std::uint64_t(bytes) * passes * 1000 / bytesPerSec + 1;
    m_endDeadline = Clock::now() + std::chrono::milliseconds(soundMs + kEndSlackMs);
    m_bPaused = false;
}

bool CWaveOut::IsPastEndDeadline() const { return !m_bPaused && Clock::now() > m_endDeadline; }

void CWaveOut::StartWorker() {
    if (!m_worker.joinable()) m_worker = std::thread([this] { CheckRountine(); });
}

void CWaveOut::RestoreOrder() {
    // A second reversal undoes the first, so the flag must let it run just once per reversed
    // sound.
    if (!m_bReverse) return;
    m_wave.GetReverseBuffer();
    m_bReverse = 0;
}

bool CWaveOut::StopSound() {
    SingleLock lock(m_mutex);
    if (!m_pDevice) return false;
    m_nCurrent = m_nEnd;
    // The device hands its block back before the headers are cleared and the
    // wave's order restored.
    const bool reset = !IsError(m_pDevice->Reset());
    for (WaveHeader& header : m_headers) {
        if (!header.data) continue;
        m_pDevice->Unprepare(header);
        header.Clear();
    }
    RestoreOrder();
    // Dropped even when the reset failed, and only after the byte order is back: myIsPlaying reads
    // it without the lock.
    m_bPlaying = 0;
    return reset;
}

bool CWaveOut::Stop() { return StopSound(); }

bool CWaveOut::Pause() {
    SingleLock lock(m_mutex);
    if (!m_pDevice) return true;
    // A repeated Pause keeps the first moment: paused at 10 s and again at 12 s, a Continue at 15
    // s moves the deadline by 5 s.
    if (!m_bPaused) m_pausedAt = Clock::now();
    m_bPaused = true;
    return !IsError(m_pDevice->Pause());
}

bool CWaveOut::Continue() {
    SingleLock lock(m_mutex);
    if (!m_pDevice) return true;
    // The time spent paused does not count against the end deadline.
    if (m_bPaused) m_endDeadline += Clock::now() - m_pausedAt;
    m_bPaused = false;
    return !IsError(m_pDevice->Restart());
}

bool CWaveOut::Close() {
    SingleLock lock(m_mutex);
    if (!m_pDevice) return true;
    const bool stopped = StopSound();
    // If the device refuses to close, it is kept so that Close can be tried again. The worker
    // thread outlives a close and serves later sounds.
    if (IsError(m_pDevice->CheckClose())) return false;
    m_pDevice.reset();
    m_bPlaying = 0;
    return stopped;
}

bool CWaveOut::SetPlaybackRate(WORD rate) {
    SingleLock lock(m_mutex);
    if (!m_pDevice || !m_device.CanChangePlaybackRate()) return false;
    // A rate of 128 passes 32768, half of normal speed; the high byte of rate is ignored.
    return !IsError(m_pDevice->SetPlaybackRate(DWORD(rate & 0xFF) * 256));
}

DWORD CWaveOut::GetPosition(ETimeSegment unit) {
    SingleLock lock(m_mutex);
    return CWaveTimeSegment().GetPosition(m_pDevice.get(), unit);
}

bool CWaveOut::EnableTimeSegment() {
    SingleLock lock(m_mutex);
    return CWaveTimeSegment::TimeEnable(m_pDevice.get());
}

CString CWaveOut::GetError() const {
    CString text;
    if (m_nLastError == platform::kMmOk || !platform::AudioErrorText(m_nLastError, text)) return CString();
    return text;
}

bool CWaveOut::IsPlaying() {
    SingleLock lock(m_mutex);
    for (const WaveHeader& header : m_headers)
        if (header.IsDone()) return true;
    return false;
}

void CWaveOut::myCallBackProc() {
    SingleLock lock(m_mutex);
    if (!m_pDevice) {
        m_bPlaying = 0;
        return;
    }
    WaveHeader& header = m_headers[0];
    if (!header.IsDone()) {
        // An unfinished block is left alone until the deadline passes; while paused, it cannot
        // pass.
        if (!IsPastEndDeadline()) return;
        // The device never handed the sound back: whoever waits for its end is let go.
        CErrorReport::LogInformation(CErrorReport::LOG_ERROR,
                                     "<CWaveOut> the device did not finish a sound of %lu bytes within %lu ms of "
                                     "its end: playback stopped",
                                     static_cast<unsigned long>(header.bufferLength),
                                     static_cast<unsigned long>(kEndSlackMs));
        StopSound();
        return;
    }
    m_pDevice->Unprepare(header);
    header.Clear();
    RestoreOrder();
    m_bPlaying = 0;
}

void CWaveOut::CheckRountine() {
    while (!m_bExit) {
        if (m_bPlaying) myCallBackProc();
        m_wake.Wait(10);
    }
}

void COWaveOut::SetOWVWave(const COWave& wave) {
    m_nBlockAlign = wave.GetFormat().nBlockAlign;
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_DEBUG, "COWaveOut::SetOWVWave()",
                                       "Start setting wave object.");
    SetWave(wave);
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_DEBUG, "COWaveOut::SetOWVWave()",
                                       "Complete setting wave object.");
}

bool COWaveOut::PlayOWVWave(int direction, DWORD start, DWORD end) {
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_DEBUG, "COWaveOut::PlayWave()", "Start Playing.");
    // With a block align of 4, frames [100, 200) become bytes [400, 800). SetOWVWave must run
    // first: until then the align is 0 and every range comes out empty.
    return Play(direction, m_nBlockAlign * start, m_nBlockAlign * end);
}

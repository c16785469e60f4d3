/*
 * Turns recorded audio into a moving level bar on a thread of its own. DoReadBuffer ends an
 * earlier run, raises the run flag and starts ReadBuffer, which hands the blocks it gets to
 * ShowRawEnergy for measuring, smoothing and drawing. The run flag and the level are atomics
 * shared with the calling threads, and lowering the flag is how a run is stopped early.
 */
#include "app/movie/FlashRecProgress.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "audio/ErrorReport.h"

CFlashRecProgress::~CFlashRecProgress() {
    m_bEnabled = false;
    StopAndWait();
}

int CFlashRecProgress::ComputeNormalizedRawEnergy(const short* pnSamples, std::size_t nNumSamples) {
    int peak = 0;
    // Widened to int first, because the absolute value of -32768 does not fit a short. A peak of
    // 16384 gives 1638400 / 32767 = 50.
    for (std::size_t i = 0; i < nNumSamples; ++i) peak = std::max(peak, std::abs(static_cast<int>(pnSamples[i])));
    return std::min(100, peak * 100 / 32767);
}

void CFlashRecProgress::MoveBar(int level) {
    if (m_bar) m_bar(level);
}

void CFlashRecProgress::ShowRawEnergy(const short* pnSamples, std::size_t nNumSamples) {
    for (std::size_t start = 0; start + kGroupSamples < nNumSamples; start += kGroupSamples) {
        int level = ComputeNormalizedRawEnergy(pnSamples + start, kGroupSamples);
        const int shown = m_nLevel;
        // From 90, silence gives 60, 40, 26 and so on; the integer division rounds down, so the
        // level does reach 0.
        if (level < shown) level = (2 * shown + level) / 3;
        m_nLevel = level;
        if (m_bEnabled && m_bRun) MoveBar(level);
    }
}

void CFlashRecProgress::ClearProgress() {
    if (m_bEnabled) MoveBar(0);
}

bool CFlashRecProgress::DoReadBuffer(CWaveIn& waveIn) {
    // A meter whose recording has ended is still joinable, and assigning over a joinable
    // std::thread would terminate the program.
    StopAndWait();
    m_bRun = true;
    try {
        m_thread = std::thread([this, &waveIn] { ReadBuffer(&waveIn); });
    } catch (const std::system_error&) {
        m_bRun = false;
        dLog(CErrorReport::LOG_ERROR, "CFlashRecProgress - DoReadBuffer: the meter thread does not start");
        return false;
    }
    return true;
}

void CFlashRecProgress::Stop() { EndRun(); }

void CFlashRecProgress::EndRun() {
    m_bRun = false;
    m_nLevel = 0;
    ClearProgress();
}

void CFlashRecProgress::StopAndWait() {
    m_bRun = false;
    // A thread cannot join itself, so a call from the meter thread only lowers the flag.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void CFlashRecProgress::ReadBuffer(CWaveIn* waveIn) {
    CGuardedBufferVector& store = waveIn->GetBufferVector();
    m_nLevel = 0;
    DWORD releaseMark = kReleaseBlocks;
    for (DWORD i = 0; m_bRun && !store.NoMoreBufferToAdd(); ++i) {
        // Waits for block i while recording goes on.
        if (!store.GetAt(i)) {
            if (i < store.GetNumBuffers()) continue;  // a recycled slot
            // For i = 0 the unsigned decrement wraps, and the loop's ++i brings it back to 0.
            --i;                                      // woken before the block existed: ask again
            continue;
        }
        store.CallOnBlockLocked(i, [this](CWaveBuffer& block) {
            ShowRawEnergy(reinterpret_cast<const short*>(block.GetBuffer()), block.GetBytesCount() / sizeof(short));
        });
        if (i == releaseMark) {
            store.SetRecycleEnd(1, i);
            releaseMark += kReleaseBlocks;
        }
    }
    // The recording ended under the meter (stopped, or suspended after a graded attempt):
    // the bar shows no level until a meter runs again.
    if (m_bRun) EndRun();
    dLog(CErrorReport::LOG_DEBUG, "ReadBuff returning after processing %u buffers",
         static_cast<unsigned>(store.GetNumBuffers()));
}

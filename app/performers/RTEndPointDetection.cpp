/*
 * Finds utterances by feeding overlapping sample windows from a block store to an end-pointer and
 * turning its tags into a start and an end position. InitEndPointDetection has to succeed first;
 * after that each DoEndPointDetection call continues from m_pIter, which moves on by one step per
 * full frame. m_nNextBlockToPrepare runs alongside m_pIter, and the two must be reset or moved
 * together, or blocks are no longer prepared. Along the way the silent and spoken frames drive the
 * hint timers of the sink, and raw samples may be collected for WriteRecordedSamples.
 */
#include "app/performers/RTEndPointDetection.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "audio/ErrorReport.h"
#include "audio/Wave.h"
#include "platform/Exceptions.h"
#include "platform/Paths.h"

namespace {

constexpr DWORD kKeptRateHz = kStandardRateHz;

// Taken from the steady clock, so a change of the system time cannot disturb the differences
// between two readings.
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

unsigned long CRTEndPointDetection::CBufSegment::GetNumSamples() const {
    if (!Valid() || m_Start.GetBufferVector() != m_End.GetBufferVector()) return 0;
    const CWaveBuffer* block = m_Start.GetWaveBuffer();
    const unsigned size = m_Start.GetDataSize();
    if (block == nullptr || size == 0) return 0;
    // The start block's size stands for every block in between, so the count relies on blocks of
    // equal size.
    const unsigned long perBlock = block->GetBytesCount() / size;
    const DWORD b1 = m_Start.GetGlobalIndex();
    const DWORD b2 = m_End.GetGlobalIndex();
    const long s1 = m_Start.GetLocalIndex();
    const long s2 = m_End.GetLocalIndex();
    if (b1 < b2) {
        // Whole blocks in between, plus the end block up to and including s2, plus the rest of the
        // start block. With 1000 samples per block, a start at block 2 index 900 and an end at
        // block 4 index 99 give 1000 + 100 + 100 = 1200. A start index past the block's last
        // sample adds nothing for that block.
        unsigned long n = (b2 - b1 - 1) * perBlock + static_cast<unsigned long>(s2) + 1;
        if (s1 < static_cast<long>(perBlock)) n += perBlock - static_cast<unsigned long>(s1);
        return n;
    }
    if (b1 == b2 && s2 >= s1) return static_cast<unsigned long>(s2 - s1 + 1);
    return 0;
}

int CRTEndPointDetection::InitEndPointDetection(CGuardedBufferVector* vecBuffers, int nAvgSampleValue,
                                                int nSensitivity, int nPauseType, bool bSaveAllSamples,
                                                const CString& strAutoRecWavFilename) {
    dLog(3,
         "Enters InitEndPointDetection, nAvgSampleValue=%d, nSensitivity=%d, nPauseType=%d, bSaveAllSamples=%d, "
         "AutoRecFile=%s\n",
         nAvgSampleValue, nSensitivity, nPauseType, int(bSaveAllSamples), strAutoRecWavFilename.GetString());
    // Dropped before any check, so that after a failed call ExtractFirstSpeechSegment finds one of
    // the two missing and returns false.
    m_pEndPointer.reset();
    m_pIter.reset();
    if (vecBuffers == nullptr) return -2;
    // These three values serve every sensitivity other than 0 and 1; 0 replaces the first two, 1
    // the first and the last.
    int zcHz = 3000;
    float eighth = 10.0f;
    float last = 1.0f;
    if (nSensitivity == 0) {
        zcHz = 600;
        eighth = 180.0f;
    } else if (nSensitivity == 1) {
        zcHz = 1500;
        last = 1.3f;
    }
    // Only a pause still at 0 is filled in. One set before by AdjustMaxiPause or by an earlier
    // start stays, and nPauseType then has no effect here.
    if (m_nNewMaxiPauseMSec == 0) m_nNewMaxiPauseMSec = nPauseType == 0 ? 600 : 900;
    try {
        m_pEndPointer = std::make_unique<endpointer>(int(vecBuffers->GetNumSamplesPerSecond()), kWindow, kStep,
                                                     int(m_nNewMaxiPauseMSec), 100, zcHz, 40.0f, eighth, 160.0f,
                                                     2000.0f, 3.0f, 6, 50, 50, 30, 20, 60, 50, 600, 300, 1, 6.0f, last);
    } catch (const std::exception&) {
        return -1;
    }
    m_pBuffers = vecBuffers;
    m_pIter.reset(vecBuffers->GetIterator());
    if (!m_pIter) return -2;
    m_nNextBlockToPrepare = 0;
    m_nAvgSampleValue = nAvgSampleValue;
    // The flag starts out true and is also left true by a stop; without this the extraction loop
    // would end before its first frame.
    m_bStopEP = false;
    m_KeptSamples.clear();
    // Keeping needs both the flag and a name. From here on a non-empty m_strKeepFile alone is the
    // sign that samples are collected.
    if (bSaveAllSamples && !strAutoRecWavFilename.IsEmpty()) {
        m_strKeepFile = strAutoRecWavFilename;
        m_KeptSamples.reserve(kKeptReserve);
    } else {
        m_strKeepFile.Empty();
    }
    return 0;
}

bool CRTEndPointDetection::AdjustMaxiPause(int nPauseType, int nPause_2) {
    const int base = nPauseType == 0 ? 600 : 900;
    // Type 0 with nPause_2 = 750 gives 750; type 2 with 750 gives 900. A running detection takes
    // the new value over at its next silent frame, not in the middle of an utterance.
    m_nNewMaxiPauseMSec = std::max(base, nPause_2);
    dLog(3, "<CRTEndPointDetection::AdjustMaxiPause> pausetype=%d, m_nNewMaxiPauseMSec set to %d msec", nPauseType,
         int(m_nNewMaxiPauseMSec));
    return true;
}

bool CRTEndPointDetection::GetNewIterator() {
    if (m_pBuffers == nullptr) return false;
    m_pIter.reset(m_pBuffers->GetIterator());
    // Back to 0 with the iterator: blocks are prepared only when their index equals this counter,
    // so an old value would leave the first blocks of the store unprepared.
    m_nNextBlockToPrepare = 0;
    return m_pIter != nullptr;
}

bool CRTEndPointDetection::SetBufferIteratorToLast() {
    if (!m_pIter || !m_pIter->SetToLast()) return false;
    // Landing in block 41 makes 42 the next block to prepare. If the counter stayed behind, no
    // later block would ever equal it.
    m_nNextBlockToPrepare = m_pIter->GetGlobalIndex() + 1;
    return true;
}

bool CRTEndPointDetection::AdjustSamplesIfNecessary(CGuardedBufferVectorIterator& position) {
    // The equality test is what limits the work to once per block, since the counter moves on
    // below. A local index under 0 means that the position has not reached a sample of the block
    // yet, and only 16-bit samples are handled.
    if (m_pBuffers == nullptr || !position.Valid() || position.GetGlobalIndex() != m_nNextBlockToPrepare ||
        position.GetLocalIndex() < 0 || position.GetDataSize() != sizeof(short))
        return false;
    const bool keep = !m_strKeepFile.IsEmpty();
    m_pBuffers->CallOnBlockLocked(m_nNextBlockToPrepare, [&](CWaveBuffer& block) {
        auto* samples = reinterpret_cast<short*>(block.GetBuffer());
        const DWORD count = block.GetBytesCount() / sizeof(short);
        if (count == 0) return;
        // Copied before the mean is taken out, so the kept samples are the ones recorded.
        if (keep) m_KeptSamples.insert(m_KeptSamples.end(), samples, samples + count);
        float sum = 0.0f;
        for (DWORD i = 0; i < count; ++i) sum += float(samples[i]);
        const float mean = sum / float(count);
        // Samples 110, 90 and 100 have the mean 100 and become 10, -10 and 0. Fractions are cut
        // toward zero by the cast.
        for (DWORD i = 0; i < count; ++i) samples[i] = static_cast<short>(float(samples[i]) - mean);
    });
    ++m_nNextBlockToPrepare;
    return true;
}

// Called for each silent or spoken frame. m_Hints remembers the kind of the last one, so the
// messages for the opposite hint are posted only on a change, not about a hundred times a second.
void CRTEndPointDetection::ShowHints(Hints now) {
    if (m_pSink == nullptr) return;
    const bool silence = now == Hints::Silence;
    const int own = silence ? CAutoRecSink::TIMER_SILENCE_HINT : CAutoRecSink::TIMER_SPEECH_HINT;
    const int other = silence ? CAutoRecSink::TIMER_SPEECH_HINT : CAutoRecSink::TIMER_SILENCE_HINT;
    // The other hint goes once, when silence gives way to speech or speech to silence.
    if (m_Hints != now && m_Hints != Hints::None) {
        m_pSink->Post(CAutoRecSink::KILL_TIMER, other);
        m_pSink->Post(CAutoRecSink::HIDE_HINT, other);
    }
    m_Hints = now;
    // This one's timer runs on every such frame: one that the window stopped (its hint shown,
    // a clean start of the recording) starts again.
    if (!m_pSink->IsTimerRunning(own))
        m_pSink->Post(CAutoRecSink::START_TIMER, own,
                      silence ? CAutoRecSink::SILENCE_HINT_MS : CAutoRecSink::SPEECH_HINT_MS);
}

void CRTEndPointDetection::EndHints() {
    // With no hint begun since the last call there is nothing to take back, and nothing is posted.
    if (m_pSink == nullptr || m_Hints == Hints::None) return;
    for (int id : {CAutoRecSink::TIMER_SPEECH_HINT, CAutoRecSink::TIMER_SILENCE_HINT}) {
        m_pSink->Post(CAutoRecSink::HIDE_HINT, id);
        m_pSink->Post(CAutoRecSink::KILL_TIMER, id);
    }
    m_Hints = Hints::None;
}

bool CRTEndPointDetection::ExtractFirstSpeechSegment(CGuardedBufferVectorIterator& StartIter,
                                                     CGuardedBufferVectorIterator& EndIter) {
    // Both may be written even when the result is false, for instance the start by a silent frame,
    // so callers must go by the return value.
    StartIter.Invalidate();
    EndIter.Invalidate();
    if (!m_pEndPointer || !m_pIter || m_pBuffers == nullptr) return false;
    m_pEndPointer->initendpoint();
    m_pEndPointer->SetMaxiPause(m_nNewMaxiPauseMSec);
    // The block before the reading position: 29 when reading stands in block 30, and 0 at the very
    // start.
    DWORD recycleMark = m_pIter->Valid() && m_pIter->GetGlobalIndex() > 0 ? m_pIter->GetGlobalIndex() - 1 : 0;
    CGuardedBufferVectorIterator frameStart;
    // Stands on the sample before the next frame, because GetNextData steps first and then reads.
    CGuardedBufferVectorIterator nextFrameStart(*m_pIter);
    const CGuardedBufferVectorIterator entry(*m_pIter);
    long c = 0;
    long k = 0;
    long ks = 0;
    bool speech = false;
    bool complete = false;
    long long lastLog = 0;
    short frame[kWindow];
    dLog(3, "<CRTEndPointDetection::ExtractFirstSpeechSegment> KeepRecordedSamples=%d", int(!m_strKeepFile.IsEmpty()));
    // Reads one sample, preparing a block the position has just entered.
    auto next = [this](CGuardedBufferVectorIterator& position, short& value) {
        if (!position.GetNextData(value)) return false;
        // Read again, because the value fetched above dates from before the block's mean was
        // removed.
        if (AdjustSamplesIfNecessary(position)) position.GetData(value);
        return true;
    };
    while (!complete) {
        if (m_bStopEP) {
            dLog(3, "<CRTEndPointDetection::ExtractFirstSpeechSegment> m_bStopEP is true, so stop EP");
            break;
        }
        CGuardedBufferVectorIterator position(nextFrameStart);
        if (!next(position, frame[0])) break;
        frameStart = position;
        int got = 1;
        for (; got < kWindow; ++got) {
            if (!next(position, frame[got])) break;
            // If this frame covers samples 0 to 351, the position is saved at sample 219 and the
            // next frame covers 220 to 571, so neighbouring frames share 132 samples.
            if (got == kStep - 1) nextFrameStart = position;
        }
        // A window that cannot be filled is dropped, and m_pIter stays where the last full frame
        // left it.
        if (got < kWindow) break;
        *m_pIter = nextFrameStart;
        const EPTAG tag = m_pEndPointer->getendpoint(frame);
        const long long now = NowMs();
        // At most one tag is logged every two seconds.
        if (now - lastLog >= 2000) {
            dLog(5, "ExtractFirstSpeechSegment Tag=[%s] (tickcount=%lld)", m_pEndPointer->gettagname(tag), now);
            lastLog = now;
        }
        switch (tag) {
        case EP_RESET:
        case EP_SILENCE:
            // Each silent frame moves the start forward, so an utterance begins with the last
            // silent frame before it; ks is that frame's number.
            StartIter = frameStart;
            EndIter.Invalidate();
            ks = k;
            // The mark moves only in silence and lies before the block of the current start, so an
            // utterance in progress is not covered by it. From an entry in block 30 the first call
            // passes 29, and the next one comes in block 50 or later with 49.
            if (frameStart.GetGlobalIndex() > recycleMark) {
                m_pBuffers->SetRecycleEnd(0, recycleMark);
                recycleMark += 20;
            }
            c = 0;
            speech = false;
            m_pEndPointer->SetMaxiPause(m_nNewMaxiPauseMSec);
            ShowHints(Hints::Silence);
            break;
        case EP_SIGNAL:
            ++c;
            // A signal alone does not count as speech; the hint waits until EP_INUTT or
            // EP_MAYBEEND has confirmed it.
            if (speech) ShowHints(Hints::Speech);
            break;
        case EP_INUTT:
            speech = true;
            ++c;
            ShowHints(Hints::Speech);
            break;
        case EP_MAYBEEND:
            // Only a candidate: EP_NOTEND withdraws it, a later EP_MAYBEEND moves it, and
            // EP_ENDOFUTT lets it stand. The utterance thus ends where its closing pause began,
            // not where the pause was long enough.
            EndIter = frameStart;
            speech = true;
            ++c;
            ShowHints(Hints::Speech);
            break;
        case EP_ENDOFUTT: complete = true; break;
        case EP_NOTEND:
            EndIter.Invalidate();
            ++c;
            break;
        case EP_NOSTARTSILENCE: ++c; break;
        case EP_NONE: break;
        }
        // c counts the frames since the last silent one. At 22,050 Hz the limit of 10,000 steps of
        // 220 samples is reached after just under 100 seconds.
        if (c > kStuckFrames) {
            dLog(3, "<CRTEndPointDetection::ExtractFirstSpeechSegment> maybe stuck in here, so pretend end-of-utt is "
                    "found and break");
            complete = true;
        }
        ++k;
    }
    EndHints();
    // Speech that was under way when the loop ended early still counts as found, so a caller that
    // stops the detection has to check its own flag as well.
    if (!speech) return false;
    // No candidate stands, for example after the frame limit, so the last frame begun marks the
    // end.
    if (!EndIter.Valid()) EndIter = frameStart;
    // When the last silence lies within the first ten frames, the segment starts at the entry
    // position instead: with ks = 7 the seven frames before it are included, with ks = 40 the
    // start stays at frame 40.
    if (ks < 10 || !StartIter.Valid()) {
        StartIter = entry;
        // The entry position may stand before the first sample of its block.
        if (StartIter.GetLocalIndex() < 0) {
            short value = 0;
            StartIter.GetNextData(value);
        }
    }
    return StartIter.Valid() && EndIter.Valid();
}

bool CRTEndPointDetection::DoEndPointDetection(CBufSegment* Segment) {
    if (Segment == nullptr) return false;
    const bool found = ExtractFirstSpeechSegment(Segment->m_Start, Segment->m_End);
    if (found)
        dLog(3, "segment: [%d,%d] - [%d,%d], %f - %f sec, last-buf=%d\n", int(Segment->m_Start.GetGlobalIndex()),
             Segment->m_Start.GetLocalIndex(), int(Segment->m_End.GetGlobalIndex()), Segment->m_End.GetLocalIndex(),
             Segment->m_Start.GetTimeStamp(), Segment->m_End.GetTimeStamp(), int(m_pBuffers->GetNumBuffers()));
    return found;
}

void CRTEndPointDetection::ClearData() {
    // Samples not yet written are lost here, so WriteRecordedSamples has to come first. The
    // maximum pause, the file name and the sink stay; detection needs a new InitEndPointDetection.
    m_KeptSamples.clear();
    m_KeptSamples.shrink_to_fit();
    m_pEndPointer.reset();
    m_pIter.reset();
    m_pBuffers = nullptr;
}

void CRTEndPointDetection::WriteRecordedSamples(const CString& strPath) {
    if (m_strKeepFile.IsEmpty() || m_KeptSamples.empty()) return;
    const CString path = strPath.IsEmpty() ? platform::HomeFolder() + "/Auto_Record.wav" : strPath;
    CWave wave;
    wave.BuildFormat(1, kKeptRateHz, 16);
    try {
        wave.SetBufferFrames(reinterpret_cast<BYTE*>(m_KeptSamples.data()), DWORD(m_KeptSamples.size()), true);
        // A failed save is only logged. The kept samples stay in memory, whether saved or not.
        wave.Save(path.GetString());
    } catch (const CException&) {
        dLog(1, "<CRTEndPointDetection::WriteRecordedSamples> cannot save %s", path.GetString());
        return;
    }
    dLog(3, "<CRTEndPointDetection::WriteRecordedSamples> Saved all recorded samples (%d, %fsec) to %s",
         int(m_KeptSamples.size()), double(m_KeptSamples.size()) / kKeptRateHz, path.GetString());
}

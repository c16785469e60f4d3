#include "audio/WaveIn.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/Exceptions.h"

using platform::SingleLock;

CWaveIn::CWaveIn() { m_store.SetNoMoreBufferToAdd(true); }

CWaveIn::CWaveIn(const WAVEFORMATEX& format, const CWaveDevice& device) : m_device(device) {
    m_store.SetNoMoreBufferToAdd(true);
    SetWaveFormat(format);
}

CWaveIn::~CWaveIn() {
    Close();
    m_store.SetNoMoreBufferToAdd(true);
    FreeListOfBuffer();
    FreeListOfHeader();
    m_bExit = 1;
    m_wake.Set();
    if (m_worker.joinable()) m_worker.join();
}

void CWaveIn::SetWaveFormat(const WAVEFORMATEX& format) {
    m_wave.BuildFormat(format.nChannels, format.nSamplesPerSec, format.wBitsPerSample);
    m_store.SetWaveFormat(format.nChannels, format.nSamplesPerSec, format.wBitsPerSample);
}

void CWaveIn::SetDevice(const CWaveDevice& device) { m_device = device; }

bool CWaveIn::IsError(platform::MMRESULT result) {
    m_nLastError = result;
    return result != platform::kMmOk;
}

DWORD CWaveIn::Open() {
    SingleLock lock(m_mutex);
    if (m_pDevice) return platform::kMmOk;
    return platform::Audio().OpenInput(m_device.GetDevice(), ToPcmFormat(m_wave.GetFormat()), m_pDevice);
}

bool CWaveIn::Record(DWORD blockSize) {
    if (!Stop()) return false;
    FreeListOfBuffer();
    SingleLock lock(m_mutex);
    FreeListOfHeader();
    const WAVEFORMATEX format = m_wave.GetFormat();
    SetWaveFormat(format);
    m_nHeaderIndex = 1;
    m_nBlockSize = blockSize;
    if (!AddNewHeader() || !AddNewHeader() || IsError(m_pDevice->Start())) {
        AbandonRecord();
        return false;
    }
    m_bRecording = 1;
    m_store.SetNoMoreBufferToAdd(false);
    if (!m_worker.joinable()) m_worker = std::thread([this] { CheckRountine(); });
    return true;
}

// A Record that failed half-way: the device gives back what it holds before
// the header buffers go.
void CWaveIn::AbandonRecord() {
    if (m_pDevice) m_pDevice->Reset();
    FreeListOfBuffer();
    FreeListOfHeader();
}

bool CWaveIn::AddNewHeader() {
    m_nHeaderIndex = 1 - m_nHeaderIndex;
    platform::WaveHeader& header = m_headers[m_nHeaderIndex];
    std::unique_ptr<BYTE[]>& data = m_headerData[m_nHeaderIndex];
    if (!data) {
        data.reset(new (std::nothrow) BYTE[std::max<DWORD>(m_nBlockSize, 1)]);
        if (!data) return false;
    }
    std::memset(data.get(), 0, m_nBlockSize);
    header.Clear();
    header.data = data.get();
    header.bufferLength = m_nBlockSize;
    header.user = reinterpret_cast<std::uintptr_t>(this);
    if (!m_pDevice) return !IsError(platform::kMmInvalidHandle);
    if (IsError(m_pDevice->Prepare(header))) return false;
    return !IsError(m_pDevice->Queue(header));
}

bool CWaveIn::AddNewBuffer(const platform::WaveHeader& header) {
    try {
        std::shared_ptr<CWaveBuffer> block = m_store.GetRecycledBuffer();
        if (!block) block = std::make_shared<CWaveBuffer>();
        block->CopyBuffer(header.data, header.bytesRecorded);
        m_store.AddTail(std::move(block));
        return true;
    } catch (...) {
        return false;  // out of memory: this block is lost, recording goes on
    }
}

int CWaveIn::myCallBackProc() {
    SingleLock lock(m_mutex);
    // The flag is read again under the lock: a Stop that came between the
    // worker's look at it and this pass has reset the device, and the blocks
    // it handed back (partly filled) stay out of the store.
    if (!m_pDevice || !m_bRecording) return 0;
    // The header queued first fills first: it goes into the store first. A
    // block the device handed back out of that order is still taken, so the
    // capture never waits on a block that will not come back.
    for (int pass = 0; pass < 2; ++pass) {
        int index = 1 - m_nHeaderIndex;
        if (!m_headers[index].IsDone()) index = m_nHeaderIndex;
        if (!m_headers[index].IsDone()) break;
        if (!TakeBlock(index, true) || !m_bRecording) return 0;
    }
    return 1;
}

bool CWaveIn::TakeBlock(int index, bool requeue) {
    platform::WaveHeader& header = m_headers[index];
    m_pDevice->Unprepare(header);
    if (header.bytesRecorded > 0) AddNewBuffer(header);
    std::memset(header.data, 0, header.bufferLength);
    header.bytesRecorded = 0;
    header.flags = 0;
    header.user = reinterpret_cast<std::uintptr_t>(this);
    if (!requeue) return true;
    m_nHeaderIndex = index;
    return !IsError(m_pDevice->Prepare(header)) && !IsError(m_pDevice->Queue(header));
}

bool CWaveIn::Drain() {
    SingleLock lock(m_mutex);
    if (!m_pDevice || !m_bRecording) return Stop();
    // Stopped, the device hands back the block it was filling, partly filled;
    // the block queued last stays queued when it holds nothing.
    const bool stopped = !IsError(m_pDevice->Stop());
    for (int pass = 0; pass < 2; ++pass) {
        const int index = 1 - m_nHeaderIndex;
        if (!m_headers[index].IsDone()) break;
        TakeBlock(index, false);
        m_nHeaderIndex = index;
    }
    return Stop() && stopped;
}

bool CWaveIn::DrainAndClose() {
    SingleLock lock(m_mutex);
    const bool drained = Drain();
    const bool closed = Close();
    m_store.SetNoMoreBufferToAdd(true);  // also when the device would not stop or close
    return drained && closed;
}

void CWaveIn::CheckRountine() {
    // A pass every 20 ms; a failing pass is tried again after the same pause.
    while (!m_bExit) {
        if (m_bRecording) myCallBackProc();
        if (m_bExit) break;
        m_wake.Wait(20);
    }
}

bool CWaveIn::Stop() {
    SingleLock lock(m_mutex);
    if (!m_pDevice) return true;
    m_bRecording = 0;
    m_store.SetNoMoreBufferToAdd(true);
    return !IsError(m_pDevice->Reset());
}

bool CWaveIn::Pause() {
    SingleLock lock(m_mutex);
    return !m_pDevice || !IsError(m_pDevice->Stop());
}

bool CWaveIn::Continue() {
    SingleLock lock(m_mutex);
    return !m_pDevice || !IsError(m_pDevice->Start());
}

bool CWaveIn::Close() {
    SingleLock lock(m_mutex);
    if (!m_pDevice) return true;
    const bool stopped = Stop();
    if (IsError(m_pDevice->CheckClose())) return false;
    m_pDevice.reset();
    return stopped;
}

bool CWaveIn::FreeListOfBuffer() {
    SingleLock lock(m_mutex);
    m_store.ResetRecyleCounters();
    return m_store.RemoveAllBuffers();
}

void CWaveIn::FreeListOfHeader() {
    for (int i = 0; i < 2; ++i) {
        m_headers[i].Clear();
        m_headerData[i].reset();
    }
}

DWORD CWaveIn::GetNumSamples() {
    std::uint64_t total = 0;
    const DWORD n = m_store.GetNumBuffers();
    for (DWORD i = 0; i < n; ++i)
        if (auto block = m_store.GetAt(i)) total += block->GetBytesCount();
    if (total > 0xFFFFFFFFu) AfxThrowMemoryException();
    return DWORD(total);
}

CWave CWaveIn::MakeWave() {
    const DWORD total = GetNumSamples();
    BYTE* joined = new (std::nothrow) BYTE[std::max<DWORD>(total, 1)]();
    if (!joined) AfxThrowMemoryException();
    DWORD at = 0;
    const DWORD n = m_store.GetNumBuffers();
    for (DWORD i = 0; i < n; ++i) {
        auto block = m_store.GetAt(i);
        if (!block) continue;
        const DWORD bytes = std::min(block->GetBytesCount(), total - at);
        if (bytes) std::memcpy(joined + at, block->GetBuffer(), bytes);
        at += bytes;
    }
    m_wave.SetBufferBytes(joined, total, false);
    return m_wave;
}

bool CWaveIn::MakeWave(const CGuardedBufferVectorIterator& from, const CGuardedBufferVectorIterator& to,
                       CWave& out) {
    CWaveBuffer* first = from.GetWaveBuffer();
    CWaveBuffer* last = to.GetWaveBuffer();
    if (!first || !last || from.GetBufferVector() != &m_store || to.GetBufferVector() != &m_store)
        return false;
    const DWORD g1 = from.GetGlobalIndex(), g2 = to.GetGlobalIndex();
    const int l1 = std::max(from.GetLocalIndex(), 0), l2 = std::max(to.GetLocalIndex(), 0);
    if (g2 < g1 || (g1 == g2 && l2 < l1)) return false;
    // The iterators count single samples, one channel after the other. A range holds whole frames,
    // from the frame holding `from` up to, not including, the frame holding `to`, so that the
    // channels keep their order whatever sample the range starts on.
    const std::uint64_t channels = std::max<WORD>(m_store.GetNumChannels(), 1);
    auto frameStart = [&](const CGuardedBufferVectorIterator& it, int local) {
        const std::uint64_t sampleBytes = std::max(it.GetDataSize(), 1u);
        return std::uint64_t(local) / channels * channels * sampleBytes;
    };
    const std::uint64_t begin1 = frameStart(from, l1), end2 = frameStart(to, l2);
    auto clampTo = [](std::uint64_t offset, const CWaveBuffer* block) {
        return DWORD(std::min<std::uint64_t>(offset, block->GetBytesCount()));
    };

    // The iterators keep their own blocks alive; the blocks between come from the store.
    struct Part {
        std::shared_ptr<CWaveBuffer> keep;
        const CWaveBuffer* block;
        DWORD begin, end;
    };
    std::vector<Part> parts;
    if (g1 == g2) {
        if (first != last) return false;
        parts.push_back({nullptr, first, clampTo(begin1, first), clampTo(end2, first)});
    } else {
        parts.push_back({nullptr, first, clampTo(begin1, first), first->GetBytesCount()});
        for (DWORD g = g1 + 1; g < g2; ++g) {
            std::shared_ptr<CWaveBuffer> block = m_store.GetAt(g);
            if (!block) return false;
            parts.push_back({block, block.get(), 0, block->GetBytesCount()});
        }
        parts.push_back({nullptr, last, 0, clampTo(end2, last)});
    }
    std::uint64_t total = 0;
    for (const Part& part : parts) total += std::max(part.end, part.begin) - part.begin;
    if (total > 0xFFFFFFFFu) return false;
    BYTE* joined = new (std::nothrow) BYTE[std::max<std::uint64_t>(total, 1)];
    if (!joined) AfxThrowMemoryException();
    DWORD at = 0;
    for (const Part& part : parts) {
        if (part.end <= part.begin) continue;
        std::memcpy(joined + at, part.block->GetBuffer() + part.begin, part.end - part.begin);
        at += part.end - part.begin;
    }
    const WAVEFORMATEX format = m_wave.GetFormat();
    out.BuildFormat(format.nChannels, format.nSamplesPerSec, format.wBitsPerSample);
    out.SetBufferBytes(joined, DWORD(total), false);
    return true;
}

DWORD CWaveIn::GetPosition(ETimeSegment unit) {
    SingleLock lock(m_mutex);
    return CWaveTimeSegment().GetPosition(m_pDevice.get(), unit);
}

CString CWaveIn::GetError() const {
    CString text;
    if (m_nLastError == platform::kMmOk || !platform::AudioErrorText(m_nLastError, text))
        return "Unknown Error";
    return text;
}

bool CWaveIn::IsRecording() {
    SingleLock lock(m_mutex);
    const platform::WaveHeader& last = m_headers[m_nHeaderIndex];
    return last.HasFlag(platform::kHeaderInQueue) && !last.IsDone();
}

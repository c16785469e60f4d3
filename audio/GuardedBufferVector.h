// The recorded-block store: the capture worker appends each finished block of
// samples; readers on other threads walk the same blocks sample by sample
// while recording goes on, and wait in the store when they have caught up.
// Ending the store releases every waiting reader.
//
// Blocks are shared: a reader's iterator keeps the block it stands on alive,
// so emptying the store or recycling a block never frees it under a reader.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "audio/Wave.h"
#include "platform/Sync.h"
#include "platform/Types.h"

// A thread-safe, growing list of blocks with a blocking read and an
// end-of-recording flag.
template <class T>
class CGuardedPtrVector {
public:
    using Ptr = std::shared_ptr<T>;

    explicit CGuardedPtrVector(DWORD reserve = 1024) {
        platform::SingleLock lock(m_mutex);
        m_blocks.reserve(reserve);
    }
    virtual ~CGuardedPtrVector() {
        SetNoMoreBufferToAdd(true);
        RemoveAllBuffers();
    }
    CGuardedPtrVector(const CGuardedPtrVector&) = delete;
    CGuardedPtrVector& operator=(const CGuardedPtrVector&) = delete;

    void AddTail(Ptr block) {
        platform::SingleLock lock(m_mutex);
        m_blocks.push_back(std::move(block));
        m_added.Set();
    }

    // The block at index (null for a recycled slot). When the index does not
    // exist yet and the store is not ended, waits once for the next add (or
    // the end flag) and answers from what exists then: readers ask for the
    // next block only.
    Ptr GetAt(DWORD index) {
        platform::SingleLock lock(m_mutex);
        if (index < m_blocks.size()) return m_blocks[index];
        if (m_ended) return nullptr;
        const std::uint64_t signals = m_added.Reset();
        lock.Unlock();
        m_added.WaitSince(signals);
        platform::SingleLock again(m_mutex);
        return index < m_blocks.size() ? m_blocks[index] : nullptr;
    }
    Ptr operator[](DWORD index) { return GetAt(index); }

    // Runs fn(block) on the block at index under the store's lock, so that the consumers that
    // change or measure blocks through this call never touch one at the same time; false when
    // the block is not (or no longer) in the store. fn must not call back into the store.
    template <class Fn>
    bool CallOnBlockLocked(DWORD index, Fn&& fn) {
        platform::SingleLock lock(m_mutex);
        if (!lock.IsLocked() || index >= m_blocks.size() || !m_blocks[index]) return false;
        fn(*m_blocks[index]);
        return true;
    }

    DWORD GetNumBuffers() {
        platform::SingleLock lock(m_mutex);
        return lock.IsLocked() ? DWORD(m_blocks.size()) : 0;
    }
    DWORD GetBeginIndex() {
        platform::SingleLock lock(m_mutex);
        return lock.IsLocked() ? 0 : 0xFFFFFFFF;
    }
    void SetNoMoreBufferToAdd(bool ended) {
        platform::SingleLock lock(m_mutex);
        m_ended = ended;
        m_added.Set();
    }
    bool NoMoreBufferToAdd() {
        platform::SingleLock lock(m_mutex);
        return m_ended;
    }
    // Only an ended store can be emptied; false otherwise.
    bool RemoveAllBuffers() {
        platform::SingleLock lock(m_mutex);
        if (!m_ended) return false;
        m_blocks.clear();
        return true;
    }

protected:
    std::vector<Ptr> m_blocks;
    platform::Mutex m_mutex;
    platform::Event m_added{true, false};
    bool m_ended = false;
};

class CGuardedBufferVectorIterator;

// The store of recorded blocks with their sample format and the two recycle
// limits of the readers.
class CGuardedBufferVector : public CGuardedPtrVector<CWaveBuffer> {
public:
    explicit CGuardedBufferVector(DWORD reserve = 1024) : CGuardedPtrVector(reserve) {}

    void SetWaveFormat(WORD channels, DWORD samplesPerSec, WORD bitsPerSample);
    WORD GetNumChannels() const { return m_nChannels; }
    DWORD GetNumSamplesPerSecond() const { return m_nSamplesPerSec; }
    WORD GetNumBitsPerSample() const { return m_nBitsPerSample; }

    // A reader promises never to read below `limit` again (slot 0 or 1);
    // 0xFFFFFFFF sets no limit.
    void SetRecycleEnd(int slot, DWORD limit);
    void SetRecycleEnd(DWORD limit);
    void ResetRecyleCounters();
    // The next block below both limits, taken out of its slot for reuse, or
    // null. A block that a reader still stands on is not handed out.
    Ptr GetRecycledBuffer();

    // A new iterator on this store, positioned by SetToBegin; the caller deletes it.
    CGuardedBufferVectorIterator* GetIterator();

private:
    std::atomic<WORD> m_nChannels{0};
    std::atomic<DWORD> m_nSamplesPerSec{0};
    std::atomic<WORD> m_nBitsPerSample{0};
    DWORD m_nRecycleCursor = 0;  // producer only
    std::atomic<DWORD> m_nRecycleEnd[2] = {0, 0xFFFFFFFF};
};

// A reading position (block and sample) in a store, read as 8-bit or 16-bit
// samples. The position before the first sample of a block is index -1.
// Iterators are not shared between threads.
class CGuardedBufferVectorIterator {
public:
    // A sample position in a block: the block's bytes and a sample index.
    class CDataPointer {
    public:
        enum DataType_t { DataChar = 0, DataShort = 1 };
        explicit CDataPointer(DataType_t type) : m_type(type) {}
        virtual ~CDataPointer() = default;

        // Sets the position to sample `index` of the block at `base` holding `count` samples.
        virtual void SetPointer(const BYTE* base, int index, int count);
        // The sample's bytes, or null when the position is not on a sample.
        virtual const BYTE* GetPointer() const;
        // The sample, sign-extended; false when the position is not on a sample.
        virtual bool ReadValue(int& value) const = 0;
        virtual void Next() { ++m_index; }
        virtual void Previous() { --m_index; }
        virtual int IndexFrom() const { return m_index; }
        virtual DWORD ElementSize() const = 0;

        DataType_t GetType() const { return m_type; }
        int GetCount() const { return m_count; }
        const BYTE* GetBase() const { return m_base; }

    protected:
        DataType_t m_type;
        const BYTE* m_base = nullptr;
        int m_index = 0;
        int m_count = 0;
    };
    class CCharPointer : public CDataPointer {
    public:
        CCharPointer() : CDataPointer(DataChar) {}
        bool ReadValue(int& value) const override;
        DWORD ElementSize() const override { return 1; }
    };
    class CShortPointer : public CDataPointer {
    public:
        CShortPointer() : CDataPointer(DataShort) {}
        bool ReadValue(int& value) const override;
        DWORD ElementSize() const override { return 2; }
    };

    explicit CGuardedBufferVectorIterator(CGuardedBufferVector* store = nullptr);
    CGuardedBufferVectorIterator(const CGuardedBufferVectorIterator& other);
    CGuardedBufferVectorIterator& operator=(const CGuardedBufferVectorIterator& other);
    virtual ~CGuardedBufferVectorIterator() = default;

    void SetBufferVector(CGuardedBufferVector* store);
    // Just before the first sample of the first block (waits for that block
    // while the store is empty and recording).
    bool SetToBegin();
    // On the last sample of the last block present.
    bool SetToLast();
    void Invalidate();
    bool Valid() const { return m_pAccess != nullptr; }

    bool GetData(int& value) const;
    bool GetData(short& value) const;
    // Moves one sample on (into the next block, waiting for it while recording
    // goes on) and reads it; false, and invalid, at the end of a finished recording.
    bool GetNextData(int& value);
    bool GetNextData(short& value);

    DWORD GetGlobalIndex() const { return m_nGlobalIndex; }
    int GetLocalIndex() const { return Valid() ? m_pAccess->IndexFrom() : -1; }
    CWaveBuffer* GetWaveBuffer() const { return m_pBlock.get(); }
    CGuardedBufferVector* GetBufferVector() const { return m_pStore; }
    unsigned GetDataSize() const { return Valid() ? m_pAccess->ElementSize() : 0; }
    // Seconds from the start of the recording; -1.0 when not valid.
    double GetTimeStamp() const;

    bool operator==(const CGuardedBufferVectorIterator& other) const;
    bool operator<(const CGuardedBufferVectorIterator& other) const;

protected:
    bool AccessBuffer(std::shared_ptr<CWaveBuffer> block);
    void SetCurDataPtr(int type);
    void SetCurDataPtr(const CDataPointer* access);

private:
    void Clear();

    CGuardedBufferVector* m_pStore = nullptr;
    DWORD m_nGlobalIndex = 0;
    std::shared_ptr<CWaveBuffer> m_pBlock;
    CCharPointer m_charAccess;
    CShortPointer m_shortAccess;
    CDataPointer* m_pAccess = nullptr;
};

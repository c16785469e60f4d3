/*
 * Holds sound as a vector of shared blocks and lets iterators read it sample by sample across
 * block borders. An iterator shares ownership of its current block and reads through an 8-bit or a
 * 16-bit accessor chosen from the store's format, so the format has to be set before an iterator
 * is placed. GetNextData steps first and reads after. GetRecycledBuffer hands old blocks back for
 * reuse, in order, once the limits allow it and no iterator holds them.
 */
#include "audio/GuardedBufferVector.h"

#include <algorithm>
#include <cstring>

void CGuardedBufferVector::SetWaveFormat(WORD channels, DWORD samplesPerSec, WORD bitsPerSample) {
    m_nChannels = channels;
    m_nSamplesPerSec = samplesPerSec;
    m_nBitsPerSample = bitsPerSample;
}

void CGuardedBufferVector::SetRecycleEnd(int slot, DWORD limit) {
    if (slot == 0 || slot == 1) m_nRecycleEnd[slot] = limit;
}

void CGuardedBufferVector::SetRecycleEnd(DWORD limit) {
    m_nRecycleEnd[0] = limit;
    m_nRecycleEnd[1] = limit;
}

// The lower limit rules, so slot 0 at 0 stops all recycling, while slot 1 at the maximum sets no
// bound. Raising slot 0 to 5 then releases blocks 0 to 4.
void CGuardedBufferVector::ResetRecyleCounters() {
    m_nRecycleCursor = 0;
    m_nRecycleEnd[0] = 0;
    m_nRecycleEnd[1] = 0xFFFFFFFF;
}

CGuardedBufferVector::Ptr CGuardedBufferVector::GetRecycledBuffer() {
    platform::SingleLock lock(m_mutex);
    const DWORD limit = std::min(m_nRecycleEnd[0].load(), m_nRecycleEnd[1].load());
    if (m_nRecycleCursor >= limit || m_nRecycleCursor >= m_blocks.size()) return nullptr;
    Ptr& slot = m_blocks[m_nRecycleCursor];
    // Iterators copy a block only from the store under this lock or from
    // another iterator's copy, so a count of one means nobody reads it.
    if (slot && slot.use_count() > 1) return nullptr;
    // A block still in use returned above without moving the cursor, so the next call tries it
    // again. Here the entry becomes null but stays in the vector, and later blocks keep their
    // indices.
    Ptr block = std::move(slot);
    slot = nullptr;
    ++m_nRecycleCursor;
    return block;
}

CGuardedBufferVectorIterator* CGuardedBufferVector::GetIterator() {
    // The caller owns the new iterator and has to delete it.
    return new CGuardedBufferVectorIterator(this);
}

// --- sample access

void CGuardedBufferVectorIterator::CDataPointer::SetPointer(const BYTE* base, int index, int count) {
    m_base = base;
    m_index = index;
    m_count = base ? count : 0;
}

const BYTE* CGuardedBufferVectorIterator::CDataPointer::GetPointer() const {
    // Index -1, the place before the first sample, gives null like an index past the end, so the
    // readers fail there.
    if (!m_base || m_index < 0 || m_index >= m_count) return nullptr;
    return m_base + std::size_t(m_index) * ElementSize();
}

bool CGuardedBufferVectorIterator::CCharPointer::ReadValue(int& value) const {
    const BYTE* p = GetPointer();
    if (!p) return false;
    value = static_cast<signed char>(*p);
    return true;
}

bool CGuardedBufferVectorIterator::CShortPointer::ReadValue(int& value) const {
    const BYTE* p = GetPointer();
    if (!p) return false;
    // Low byte first: 0xD0 then 0x8A makes 0x8AD0, which as a signed value is -30000.
    value = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
    return true;
}

// --- iterator

CGuardedBufferVectorIterator::CGuardedBufferVectorIterator(CGuardedBufferVector* store) {
    SetBufferVector(store);
}

CGuardedBufferVectorIterator::CGuardedBufferVectorIterator(const CGuardedBufferVectorIterator& other) {
    *this = other;
}

CGuardedBufferVectorIterator& CGuardedBufferVectorIterator::operator=(
    const CGuardedBufferVectorIterator& other) {
    if (this == &other) return *this;
    m_pStore = other.m_pStore;
    m_nGlobalIndex = other.m_nGlobalIndex;
    m_pBlock = other.m_pBlock;
    // m_pAccess points to an accessor inside its own iterator, so the pointer itself must not be
    // copied: the matching accessor of this object takes over base, index and count.
    SetCurDataPtr(other.m_pAccess);
    return *this;
}

void CGuardedBufferVectorIterator::Clear() {
    m_nGlobalIndex = 0;
    m_pBlock.reset();
    m_pAccess = nullptr;
}

void CGuardedBufferVectorIterator::SetBufferVector(CGuardedBufferVector* store) {
    m_pStore = store;
    SetToBegin();
}

void CGuardedBufferVectorIterator::Invalidate() {
    m_pStore = nullptr;
    SetToBegin();
}

bool CGuardedBufferVectorIterator::AccessBuffer(std::shared_ptr<CWaveBuffer> block) {
    if (!Valid() || !block) {
        m_pBlock.reset();
        m_pAccess = nullptr;
        return false;
    }
    m_pBlock = std::move(block);
    // The division drops an incomplete last sample: 5 bytes of 16-bit data count as 2 samples.
    m_pAccess->SetPointer(m_pBlock->GetBuffer(), 0,
                          int(m_pBlock->GetBytesCount() / m_pAccess->ElementSize()));
    return true;
}

void CGuardedBufferVectorIterator::SetCurDataPtr(int type) {
    if (type == CDataPointer::DataChar)
        m_pAccess = &m_charAccess;
    else if (type == CDataPointer::DataShort)
        m_pAccess = &m_shortAccess;
    if (m_pAccess) m_pAccess->SetPointer(nullptr, 0, 0);
}

void CGuardedBufferVectorIterator::SetCurDataPtr(const CDataPointer* access) {
    if (!access) {
        m_pAccess = nullptr;
        return;
    }
    SetCurDataPtr(access->GetType());
    m_pAccess->SetPointer(access->GetBase(), access->IndexFrom(), access->GetCount());
}

bool CGuardedBufferVectorIterator::SetToBegin() {
    if (!m_pStore) {
        Clear();
        return false;
    }
    m_nGlobalIndex = m_pStore->GetBeginIndex();
    if (m_nGlobalIndex == 0xFFFFFFFF) {
        Clear();
        return false;
    }
    const WORD bits = m_pStore->GetNumBitsPerSample();
    if (bits == 8 || bits == 16) SetCurDataPtr(bits == 8 ? CDataPointer::DataChar : CDataPointer::DataShort);
    if (!AccessBuffer(m_pStore->GetAt(m_nGlobalIndex))) return false;
    // Steps back before the first sample, so that the first GetNextData call returns sample 0 and
    // not sample 1.
    m_pAccess->Previous();
    return true;
}

bool CGuardedBufferVectorIterator::SetToLast() {
    if (!m_pStore) {
        Clear();
        return false;
    }
    const DWORD n = m_pStore->GetNumBuffers();
    m_nGlobalIndex = n;
    if (n == 0) return true;
    m_nGlobalIndex = n - 1;
    const WORD bits = m_pStore->GetNumBitsPerSample();
    if (bits == 8 || bits == 16) SetCurDataPtr(bits == 8 ? CDataPointer::DataChar : CDataPointer::DataShort);
    if (!AccessBuffer(m_pStore->GetAt(m_nGlobalIndex))) return false;
    m_pAccess->SetPointer(m_pAccess->GetBase(), m_pAccess->GetCount() - 1, m_pAccess->GetCount());
    return true;
}

bool CGuardedBufferVectorIterator::GetData(int& value) const {
    return Valid() && m_pAccess->ReadValue(value);
}

bool CGuardedBufferVectorIterator::GetData(short& value) const {
    int wide = 0;
    if (!GetData(wide)) return false;
    value = static_cast<short>(wide);
    return true;
}

bool CGuardedBufferVectorIterator::GetNextData(int& value) {
    if (!Valid()) return false;
    m_pAccess->Next();
    // Empty blocks are stepped over.
    while (m_pAccess->IndexFrom() >= m_pAccess->GetCount()) {
        if (!m_pStore) {
            Clear();
            return false;
        }
        ++m_nGlobalIndex;
        // A new block starts at index 0, which is read without another step. When GetAt gives no
        // block, AccessBuffer drops the accessor, and the iterator must be placed again before it
        // can read.
        if (!AccessBuffer(m_pStore->GetAt(m_nGlobalIndex))) return false;
    }
    return m_pAccess->ReadValue(value);
}

bool CGuardedBufferVectorIterator::GetNextData(short& value) {
    int wide = 0;
    if (!GetNextData(wide)) return false;
    value = static_cast<short>(wide);
    return true;
}

double CGuardedBufferVectorIterator::GetTimeStamp() const {
    if (!Valid() || !m_pStore || !m_pBlock) return -1.0;
    const DWORD rate = m_pStore->GetNumSamplesPerSecond();
    if (rate == 0) return -1.0;
    const DWORD perBlock = m_pBlock->GetBytesCount() / m_pAccess->ElementSize();
    // Takes earlier blocks to be as long as the current one. At 16,000 samples a second, index 800
    // of block 2 with 1,600 samples a block gives (800 + 3,200) / 16,000 = 0.25 seconds.
    return (double(m_pAccess->IndexFrom()) + double(m_nGlobalIndex) * double(perBlock)) / double(rate);
}

bool CGuardedBufferVectorIterator::operator==(const CGuardedBufferVectorIterator& other) const {
    // An iterator without a valid position equals nothing, not even itself.
    return Valid() && other.Valid() && m_pStore == other.m_pStore && m_nGlobalIndex == other.m_nGlobalIndex &&
           m_pBlock == other.m_pBlock && m_pAccess->IndexFrom() == other.m_pAccess->IndexFrom();
}

bool CGuardedBufferVectorIterator::operator<(const CGuardedBufferVectorIterator& other) const {
    // Iterators of different stores are unordered: the result is false both ways, which does not
    // mean they are equal.
    if (!Valid() || !other.Valid() || m_pStore != other.m_pStore) return false;
    if (m_nGlobalIndex != other.m_nGlobalIndex) return m_nGlobalIndex < other.m_nGlobalIndex;
    return m_pBlock == other.m_pBlock && m_pAccess->IndexFrom() < other.m_pAccess->IndexFrom();
}

/*
 * Keeps a mutex-guarded collection of sentence indexes that callers add to, remove from and copy
 * out; every operation reports a failed lock instead of touching the data.
 */
#include "app/performers/FlashRCSet.h"

#include "audio/ErrorReport.h"

bool CFlashRCSet::AddIndexes(const int* pnIndexes, int nNumIndexes) {
    platform::SingleLock lock(m_Mutex);
    if (!lock.IsLocked()) return false;
    for (int i = 0; i < nNumIndexes && pnIndexes != nullptr; ++i) {
        m_Indexes.insert(pnIndexes[i]);
        dLog(5, "CFlashRCSet::AddIndexes [%d]", pnIndexes[i]);
    }
    return true;
}

int CFlashRCSet::RemoveIndexes(const int* pnIndexes, int nNumIndexes) {
    platform::SingleLock lock(m_Mutex);
    if (!lock.IsLocked()) return -1;
    int removed = 0;
    // Sums what erase reports, so an absent index adds nothing; 0 means nothing was removed, -1 no
    // lock.
    for (int i = 0; i < nNumIndexes && pnIndexes != nullptr; ++i) removed += static_cast<int>(m_Indexes.erase(pnIndexes[i]));
    return removed;
}

int CFlashRCSet::RemoveAll() {
    platform::SingleLock lock(m_Mutex);
    if (!lock.IsLocked()) return -1;
    m_Indexes.clear();
    return 0;
}

int CFlashRCSet::GetAllIndexes(int* pnData, int nMaxNumData) {
    platform::SingleLock lock(m_Mutex);
    if (!lock.IsLocked()) return -1;
    int copied = 0;
    // Copying stops silently at nMaxNumData, so a completely filled buffer may not hold every
    // index.
    for (auto it = m_Indexes.begin(); it != m_Indexes.end() && copied < nMaxNumData && pnData != nullptr; ++it)
        pnData[copied++] = *it;
    return copied;
}

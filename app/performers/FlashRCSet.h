// CFlashRCSet: the sentence indexes that the lesson movie currently lets the learner say, the
// candidates of automatic recording. Distinct indexes, kept in ascending order. Each operation
// holds the set's mutex for its whole work; -1 (false for AddIndexes) when it cannot be taken.
#pragma once

#include <set>

#include "platform/Sync.h"

class CFlashRCSet {
public:
    CFlashRCSet() = default;
    virtual ~CFlashRCSet() = default;
    CFlashRCSet(const CFlashRCSet&) = delete;
    CFlashRCSet& operator=(const CFlashRCSet&) = delete;

    // Inserts each index (duplicates are ignored); true.
    bool AddIndexes(const int* pnIndexes, int nNumIndexes);
    // Erases each index; the number that were present.
    int RemoveIndexes(const int* pnIndexes, int nNumIndexes);
    // Empties the set; 0.
    int RemoveAll();
    // Copies at most nMaxNumData indexes, smallest first; the number copied.
    int GetAllIndexes(int* pnData, int nMaxNumData);

private:
    platform::Mutex m_Mutex;
    std::set<int> m_Indexes;
};

/*
 * Resets and fills the session objects of a page. The teacher list is loaded in a fixed order:
 * Clear, SetTeacherCount to make the slots, then AddTeacher for each one, which also keeps the
 * combo box and the selection in step. The oral-contest store guards its records with one mutex
 * and hands out copies, so callers hold no reference into it.
 */
#include "app/web/Profiles.h"

#include "app/web/WebLog.h"

void CSystemProfile::Clear() {
    for (int& state : m_nWebButtonState) state = 0;
    m_nNewSessionID = 0;
}

void CTeacherProfile::Clear() {
    m_pobjTeacherInfoArray.clear();
    m_nTeacherCount = 0;
    m_nSelectedIndex = -1;
    m_nAddedCount = 0;
    m_strSelectedTeacherName.Empty();
    m_strSelectedTeacherID.Empty();
    m_strTeacherURLTemplate.Empty();
    m_nTeacherPerformerType = TYPE_BOTH;
    m_strOWVUrl.Empty();
    m_nPlayTimes = 999;
    // The lines go together with the list, since AddTeacher uses slot numbers as line numbers. The
    // box itself stays attached.
    if (m_pTeacherComboBox) m_pTeacherComboBox->ResetContent();
}

int CTeacherProfile::SetTeacherCount(int nTeacherCount) {
    m_pobjTeacherInfoArray.clear();
    // A negative count becomes 0. The added count is not reset here, so Clear must run before a
    // new list is loaded.
    m_nTeacherCount = nTeacherCount > 0 ? nTeacherCount : 0;
    m_pobjTeacherInfoArray.resize(static_cast<std::size_t>(m_nTeacherCount));
    return 1;
}

int CTeacherProfile::AddTeacher(const CTeacherInfo& objTeacherInfo, bool bSelected) {
    // With a count of 2 the third call ends here. The error codes are negative as int, while a
    // successful call returns at least 1.
    if (m_nAddedCount < 0 || m_nAddedCount >= m_nTeacherCount) {
        web::WebLog(1, "Can not allocate memory for m_pobjTeacherInfoArray in [%s]", "AddTeacher");
        return static_cast<int>(0xF000083Eu);
    }
    CTeacherInfo& entry = m_pobjTeacherInfoArray[static_cast<std::size_t>(m_nAddedCount)];
    entry.m_strTeacherName = objTeacherInfo.m_strTeacherName;
    entry.m_strTeacherID = objTeacherInfo.m_strTeacherID;
    if (m_pTeacherComboBox) {
        const int line = m_pTeacherComboBox->AddString(entry.m_strTeacherName);
        if (line < 0) {
            web::WebLog(1, "Can not add string in Teacher ComboBox with error code [%d] in [%s].", line, "AddTeacher");
            // The added count has not moved yet, so the next call would write the same slot again.
            return static_cast<int>(0xF000083Fu);
        }
    }
    if (bSelected) {
        // Works before the count is raised because SetSelected checks against the slots made, not
        // those filled.
        SetSelected(m_nAddedCount);
        if (m_pTeacherComboBox) {
            // Selects by slot number, so the box must keep its lines in the order they were added.
            const int result = m_pTeacherComboBox->SetCurSel(m_nAddedCount);
            if (result < 0) {
                web::WebLog(1, "Can not set selected index in Teacher ComboBox with error code [%d] in [%s].", result,
                            "AddTeacher");
                return static_cast<int>(0xF000083Fu);
            }
        }
    }
    return ++m_nAddedCount;
}

void CTeacherProfile::SetSelected(int nIndex) {
    // An index out of range leaves the earlier selection as it is.
    if (nIndex < 0 || nIndex >= static_cast<int>(m_pobjTeacherInfoArray.size())) return;
    m_nSelectedIndex = nIndex;
    m_strSelectedTeacherName = m_pobjTeacherInfoArray[static_cast<std::size_t>(nIndex)].m_strTeacherName;
    m_strSelectedTeacherID = m_pobjTeacherInfoArray[static_cast<std::size_t>(nIndex)].m_strTeacherID;
}

const CTeacherInfo* CTeacherProfile::GetTeacher(int index) const {
    // Slots made but not yet filled give null. A pointer returned here is valid until Clear or
    // SetTeacherCount replaces the slots.
    if (index < 0 || index >= m_nAddedCount) return nullptr;
    return &m_pobjTeacherInfoArray[static_cast<std::size_t>(index)];
}

void COralContestStore::Append(ORALCONTEST record) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Moving the record hands over its sample buffer without copying it while the lock is held.
    m_records.push_back(std::move(record));
}

std::vector<ORALCONTEST> COralContestStore::CopyBySentence(int nSentenceIndex) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Full copies, samples included, let the caller work on them after the lock is released. Index
    // -1 gives the answers that matched no sentence.
    std::vector<ORALCONTEST> copies;
    for (const ORALCONTEST& r : m_records)
        if (r.nSentenceIndex == nSentenceIndex) copies.push_back(r);
    return copies;
}

std::size_t COralContestStore::Size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records.size();
}

void COralContestStore::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
}

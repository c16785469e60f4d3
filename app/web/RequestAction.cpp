/*
 * Keeps a fixed number of action slots and fills them in order. SetActionNum makes the slots,
 * AddRequestAction fills the next one, and Clear must come before the array is used again, since
 * it alone resets the fill count.
 */
#include "app/web/RequestAction.h"

#include <cassert>

void CRequestActionArray::CheckThread() const {
#ifndef NDEBUG
    // The first thread to call any checked method, even a getter, becomes the owner; Clear does
    // not release it.
    if (m_owner == std::thread::id()) m_owner = std::this_thread::get_id();
    assert(m_owner == std::this_thread::get_id() && "request actions are used on one thread only");
#endif
}

void CRequestActionArray::SetActionNum(int nActionNum) {
    CheckThread();
    m_pRequestActions.clear();
    m_nActionNum = nActionNum > 0 ? nActionNum : 0;
    m_pRequestActions.resize(static_cast<std::size_t>(m_nActionNum));
}

bool CRequestActionArray::AddRequestAction(const CString& strActionName,
                                           std::unique_ptr<CAutoUpdateInfo> pActionParameter) {
    CheckThread();
    // When no slot is free, the parameter passed in is destroyed on return.
    if (m_nActionCount < 0 || m_nActionCount >= m_nActionNum) return false;
    m_pRequestActions[static_cast<std::size_t>(m_nActionCount++)] =
        CRequestAction(strActionName, std::move(pActionParameter));
    return true;
}

CString CRequestActionArray::GetActionName(int nIndex) const {
    CheckThread();
    // The limit is the number of slots, so one not yet filled gives an empty name.
    if (nIndex < 0 || nIndex >= m_nActionNum) return CString();
    return m_pRequestActions[static_cast<std::size_t>(nIndex)].m_strActionName;
}

const CAutoUpdateInfo* CRequestActionArray::GetActionParameter(int nIndex) const {
    CheckThread();
    if (nIndex < 0 || nIndex >= m_nActionNum) return nullptr;
    // The slot keeps ownership; the pointer is valid until Clear or SetActionNum.
    return m_pRequestActions[static_cast<std::size_t>(nIndex)].m_pActionParameter.get();
}

void CRequestActionArray::Clear() {
    CheckThread();
    m_pRequestActions.clear();
    m_nActionNum = 0;
    m_nActionCount = 0;
}

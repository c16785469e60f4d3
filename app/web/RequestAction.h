// The request actions of a Success reply: each names what the server asks the
// program to do; the only kind is an offer of an automatic update
// ("AutoUpdateInfo", parameter CAutoUpdateInfo). The array owns its actions and
// each action owns its parameter. Used on the UI thread only (a debug check
// asserts it); a worker's POST never touches the array.
#pragma once

#include <memory>
#include <thread>
#include <vector>

#include "platform/CString.h"

struct CAutoUpdateInfo {
    CString strDownloadFlag;  // "none": no update offered
    CString StrDownloadURL;
    int nCurrentVersion = 0;
    int FileSize = 0;
};

class CRequestAction {
public:
    CRequestAction() = default;
    CRequestAction(const CString& name, std::unique_ptr<CAutoUpdateInfo> parameter)
        : m_strActionName(name), m_pActionParameter(std::move(parameter)) {}

    CString m_strActionName;
    std::unique_ptr<CAutoUpdateInfo> m_pActionParameter;  // for "AutoUpdateInfo"
};

class CRequestActionArray {
public:
    // Frees the slots and makes nActionNum empty ones; the fill count stays.
    void SetActionNum(int nActionNum);
    // Fills the next slot; false when every slot is filled.
    bool AddRequestAction(const CString& strActionName, std::unique_ptr<CAutoUpdateInfo> pActionParameter);
    int GetActionNum() const { return m_nActionNum; }
    int GetActionCount() const { return m_nActionCount; }
    CString GetActionName(int nIndex) const;
    const CAutoUpdateInfo* GetActionParameter(int nIndex) const;
    void Clear();

private:
    void CheckThread() const;

    int m_nActionNum = 0;
    std::vector<CRequestAction> m_pRequestActions;
    int m_nActionCount = 0;
#ifndef NDEBUG
    mutable std::thread::id m_owner;
#endif
};

// The session objects that a lesson page's data island describes: the system
// (session) profile, the learner profile, the teacher profile with its teacher
// list, the page's server procedures and client actions, and the store of
// oral-contest answers. The main dialog owns them; the web manager fills them
// after each page on the UI thread. Only the oral-contest store is shared with
// workers (the real-time aligner appends, the movie bridge copies) and locks.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/CString.h"

// Web button states, by index.
enum WebButton { WEB_HOME = 0, WEB_PREV, WEB_NEXT, WEB_PRINT, WEB_REFRESH, WEB_STOP, WEB_AUTORECORD, WEB_SERVER };

class CSystemProfile {
public:
    virtual void Clear();  // button states and the new-session flag to 0; texts and interval kept
    void SetSessionID(const CString& id) { m_strSessionID = id; m_nNewSessionID = 1; }
    CString GetSessionID() const { return m_strSessionID; }
    void SetWebServiceURL(const CString& url) { m_strWebServiceURL = url; }
    CString GetWebServiceURL() const { return m_strWebServiceURL; }
    void SetSessionControlTimeInterval(int minutes) { m_nSessionControlTimeInterval = minutes; }
    int GetSessionControlTimeInterval() const { return m_nSessionControlTimeInterval; }
    void SetWebButtonState(int nIndex, int bValue) { if (nIndex >= 0 && nIndex < 8) m_nWebButtonState[nIndex] = bValue; }
    int GetWebButtonState(int nIndex) const { return nIndex >= 0 && nIndex < 8 ? m_nWebButtonState[nIndex] : 0; }
    int IsNewSessionID() const { return m_nNewSessionID; }
    CString GetMode() const { return m_strMode; }

    CString m_strSessionID;
    CString m_strWebServiceURL;
    int m_nSessionControlTimeInterval = 0;
    int m_nWebButtonState[8] = {};
    int m_nNewSessionID = 0;
    CString m_strUserName;
    CString m_strLessonID;
    CString m_strMode;
    CString m_strContestID;
    CString m_strServerKey;
};

class CStudentProfile {
public:
    void SetStudentAccountID(const CString& id) { m_strAccountID = id; }
    CString GetStudentAccountID() const { return m_strAccountID; }
    void SetStudentUserName(const CString& name) { m_strUserName = name; }
    CString GetStudentUserName() const { return m_strUserName; }
    void SetStudentNickName(const CString& name) { m_strNickName = name; }
    void SetStudentPerformerRecordTimes(int times) { m_nRecordTimes = times; }
    bool CanStudentPerformerRecord() const { return m_nRecordTimes > 0; }
    void SubtractStudentPerformerRecordTimes() { --m_nRecordTimes; }
    void Clear() { m_nRecordTimes = 999; }

    CString m_strAccountID;
    CString m_strUserName;
    CString m_strNickName;
    int m_nRecordTimes = 0;
    int m_nRecordRequired = 0;
    int m_nRecorded = 0;
};

class CTeacherInfo {
public:
    virtual ~CTeacherInfo() = default;
    void SetTeacherName(const CString& name) { m_strTeacherName = name; }
    void SetTeacherID(const CString& id) { m_strTeacherID = id; }
    CString GetTeacherID() const { return m_strTeacherID; }
    CString m_strTeacherName;
    CString m_strTeacherID;
};

// The main dialog's teacher combo box, as the teacher profile uses it.
class ITeacherComboBox {
public:
    virtual ~ITeacherComboBox() = default;
    virtual void ResetContent() = 0;
    virtual int AddString(const CString& text) = 0;  // the new line's index, negative on failure
    virtual int SetCurSel(int index) = 0;            // negative on failure
};

class CTeacherProfile {
public:
    enum PerformerType { TYPE_AUDIO_ONLY = 2, TYPE_TEXT_ONLY = 32, TYPE_BOTH = 34 };

    virtual void Clear();
    void SetTeacherComboBox(ITeacherComboBox* box) { m_pTeacherComboBox = box; }
    int SetTeacherCount(int nTeacherCount);
    int GetTeacherCount() const { return m_nTeacherCount; }
    // The added count after adding, or 0xF000083E / 0xF000083F.
    int AddTeacher(const CTeacherInfo& objTeacherInfo, bool bSelected);
    void SetSelected(int nIndex);
    CString GetCurrentSelectedTeacherID() const { return m_strSelectedTeacherID; }
    CString GetSelectedTeacherName() const { return m_strSelectedTeacherName; }
    int GetSelectedIndex() const { return m_nSelectedIndex; }
    const CTeacherInfo* GetTeacher(int index) const;
    void SetTeacherURLTemplate(const CString& url) { m_strTeacherURLTemplate = url; }
    CString GetTeacherWebContentURL() const { return m_strTeacherURLTemplate; }
    void SetTeacherPerformerType(int type) { m_nTeacherPerformerType = type; }
    int GetTeacherPerformerType() const { return m_nTeacherPerformerType; }
    void SetTeacherPerformerPlayTimes(int times) { m_nPlayTimes = times; }
    int GetTeacherPerformerPlayTimes() const { return m_nPlayTimes; }
    bool CanTeacherPerformerPlayed() const { return m_nPlayTimes > 0; }
    void SubtractTeacherPerformerPlayTimes() { --m_nPlayTimes; }
    void SetDownloadOWVFileURL(const CString& url) { m_strOWVUrl = url; }
    CString GetDownloadOWVFileURL() const { return m_strOWVUrl; }

private:
    std::vector<CTeacherInfo> m_pobjTeacherInfoArray;
    int m_nTeacherCount = 0;
    int m_nSelectedIndex = -1;
    int m_nAddedCount = 0;
    CString m_strSelectedTeacherName;
    CString m_strSelectedTeacherID;
    ITeacherComboBox* m_pTeacherComboBox = nullptr;
    CString m_strTeacherURLTemplate;
    int m_nTeacherPerformerType = 0;
    CString m_strOWVUrl;
    int m_nPlayTimes = 0;
};

class CWebAction {
public:
    virtual ~CWebAction() = default;
    CString GetActionName() const { return m_strName; }
    CString GetActionAutoData() const { return m_strAutoData; }
    CString GetWebServiceURL() const { return m_strWebServiceURL; }
    CString m_strName;
    CString m_strAutoData;
    CString m_strWebServiceURL;
};

struct CClientAction {
    CString m_strName;
};

// One recorded answer of an oral contest: mono 16-bit samples.
struct ORALCONTEST {
    std::vector<std::int16_t> samples;
    int nSentenceIndex = -1;  // the sentence the answer matched, -1 none
};

// The session's oral-contest answers. Any thread.
class COralContestStore {
public:
    void Append(ORALCONTEST record);
    // Copies of the answers matched to the sentence.
    std::vector<ORALCONTEST> CopyBySentence(int nSentenceIndex) const;
    std::size_t Size() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<ORALCONTEST> m_records;
};

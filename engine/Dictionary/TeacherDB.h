// The teachers whose voices the reference recordings carry: CAccent (an
// accent name), CTeacher (one teacher's record) and CTeacherDB (the INI file
// that holds the records, one section per teacher id, searched by id and
// written record by record).
#pragma once

#include "engine/frontend/VamloEngine.h"
#include "platform/CString.h"

class CAccent {
public:
    CAccent() = default;
    CAccent(const CAccent&) = default;
    CAccent& operator=(const CAccent&) = default;
    virtual ~CAccent() = default;

    const CString& GetAccentName() const { return m_strAccentName; }
    void SetAccentName(const char* name) { m_strAccentName = name; }

private:
    CString m_strAccentName;
};

class CTeacher {
public:
    CTeacher() = default;
    CTeacher(const CTeacher&) = default;
    CTeacher& operator=(const CTeacher&) = default;
    virtual ~CTeacher() = default;

    const CString& GetTeacherID() const { return m_strTeacherID; }
    const CString& GetName() const { return m_strName; }
    const CString& GetBioURL() const { return m_strBioURL; }
    const CString& GetNotes() const { return m_strNotes; }
    const CString& GetPlaceOfEducation() const { return m_strPlaceOfEducation; }
    int GetBirthYear() const { return m_nBirthYear; }
    GenderType GetGender() const { return m_Gender; }
    const CAccent* GetAccent() const { return m_pAccent; }
    // The accent's name, or "Unknown" without an accent.
    CString GetAccentName() const;

    // Stored in upper case (single-byte letters; two-byte characters stay).
    void SetTeacherID(CString id);
    void SetName(const char* name) { m_strName = name; }
    void SetBioURL(const char* url) { m_strBioURL = url; }
    void SetNotes(const char* notes) { m_strNotes = notes; }
    void SetPlaceOfEducation(const char* place) { m_strPlaceOfEducation = place; }
    void SetBirthYear(int year) { m_nBirthYear = year; }
    void SetGender(GenderType gender) { m_Gender = gender; }
    // The teacher remembers the accent's address; the accent must outlive it.
    void SetAccent(const CAccent& accent) { m_pAccent = &accent; }

private:
    CString m_strTeacherID;
    CString m_strName;
    int m_nBirthYear = 1900;
    GenderType m_Gender = GENDER_UNKNOWN;
    CString m_strBioURL;
    CString m_strNotes;
    CString m_strPlaceOfEducation;
    const CAccent* m_pAccent = nullptr;
};

class CTeacherDB {
public:
    CTeacherDB() = default;
    CTeacherDB(const CTeacherDB&) = default;
    CTeacherDB& operator=(const CTeacherDB&) = default;
    virtual ~CTeacherDB() = default;

    // 0 when the file at path (or the one already open under that exact
    // path) holds a non-zero "NumOfAttributes"; -1 otherwise, closed.
    int Open(const char* path);
    void Close();
    // False when closed or when the id has no name in the file; the accent
    // of teacher is left as it was.
    bool SearchByID(const CString& id, CTeacher& teacher) const;
    // 0, or -1 when closed, when the record holds text that the file cannot
    // keep (a line break, or "]" in the id) or when the file cannot be written.
    int WriteTeacherInfo(const CTeacher& teacher) const;

    const CString& GetFilename() const { return m_strFilename; }
    unsigned GetNumOfAttributes() const { return m_nNumOfAttributes; }
    bool operator!() const { return m_nNumOfAttributes == 0; }

private:
    CString m_strFilename;
    unsigned m_nNumOfAttributes = 0;
};

/*
 * Looks up and stores teacher records in a profile file, one section per teacher ID. Open must
 * succeed first: it checks the header's attribute count and remembers the path and that count,
 * which together mark the database as open. SearchByID and WriteTeacherInfo then go to the file by
 * that path on each call, and Close forgets both values.
 */
#include "engine/Dictionary/TeacherDB.h"

#include <string>

#include "platform/DoubleByteText.h"
#include "platform/IniFile.h"

namespace {

const char kHeaderSection[] = "Vamlo-TeacherDB";
const char kAttributesKey[] = "NumOfAttributes";
// The keys of a teacher's section.
const char kName[] = "V1";
const char kBirthYear[] = "V2";
const char kGender[] = "V3";
const char kAccent[] = "V4";
const char kBioURL[] = "V5";
const char kPlaceOfEducation[] = "V6";
const char kNotes[] = "V7";
// Values are read through a buffer of this size.
constexpr DWORD kValueBuffer = 256;

}  // namespace

CString CTeacher::GetAccentName() const {
    return m_pAccent != nullptr ? m_pAccent->GetAccentName() : "Unknown";
}

// Works on its own copy of id, so the caller's string keeps its case. WriteTeacherInfo uses the
// stored form as the section name.
void CTeacher::SetTeacherID(CString id) {
    platform::UpperCaseSingleByteLetters(id.str());
    m_strTeacherID = id;
}

int CTeacherDB::Open(const char* path) {
    if (path == nullptr) return -1;
    // Opening the same path again succeeds without reading the file.
    if (m_nNumOfAttributes != 0 && m_strFilename == path) return 0;
    // From here on a failed open leaves the database closed, even if another file was open before;
    // a null path returns earlier and changes nothing.
    Close();
    if (*path == 0) return -1;
    // The default of 0 makes a missing file, section or key fail like a count of zero.
    UINT count = GetPrivateProfileInt(kHeaderSection, kAttributesKey, 0, path);
    if (count == 0) return -1;
    m_strFilename = path;
    m_nNumOfAttributes = count;
    return 0;
}

void CTeacherDB::Close() {
    m_strFilename.Empty();
    m_nNumOfAttributes = 0;
}

bool CTeacherDB::SearchByID(const CString& id, CTeacher& teacher) const {
    if (m_strFilename.IsEmpty()) return false;
    auto read = [&](const char* key) {
        return platform::GetProfileString(id, key, "", m_strFilename, kValueBuffer);
    };
    CString name = read(kName);
    // The name decides whether a record exists. The test comes before the first setter, so teacher
    // is unchanged when the result is false.
    if (name.IsEmpty()) return false;
    teacher.SetName(name);
    teacher.SetTeacherID(id);
    teacher.SetNotes(read(kNotes));
    teacher.SetBioURL(read(kBioURL));
    teacher.SetPlaceOfEducation(read(kPlaceOfEducation));
    teacher.SetBirthYear(static_cast<int>(GetPrivateProfileInt(id, kBirthYear, 0, m_strFilename)));
    teacher.SetGender(ConvertStringToGenderType(read(kGender)));
    return true;
}

int CTeacherDB::WriteTeacherInfo(const CTeacher& teacher) const {
    if (m_strFilename.IsEmpty()) return -1;
    CString year;
    year.Format("%d", teacher.GetBirthYear());
    const CString& id = teacher.GetTeacherID();
    const struct {
        const char* key;
        CString value;
    } values[] = {
        {kName, teacher.GetName()},
        {kBirthYear, year},
        {kGender, ConvertGenderTypeToString(teacher.GetGender())},
        {kAccent, teacher.GetAccentName()},
        {kBioURL, teacher.GetBioURL()},
        {kPlaceOfEducation, teacher.GetPlaceOfEducation()},
        {kNotes, teacher.GetNotes()},
    };
    // Nothing is written unless every part of the record can be.
    if (!platform::IsValidProfileSection(id)) return -1;
    for (const auto& v : values)
        if (!platform::IsValidProfileValue(v.value)) return -1;
    bool ok = true;
    // The header that Open needs, when the file has lost it.
    if (GetPrivateProfileInt(kHeaderSection, kAttributesKey, 0, m_strFilename) == 0) {
        CString count;
        // Restores the count that Open read, which is nonzero while a file is open.
        count.Format("%u", m_nNumOfAttributes);
        ok = WritePrivateProfileString(kHeaderSection, kAttributesKey, count, m_strFilename) != FALSE;
    }
    // The write stands before "&& ok" so that an earlier failure does not skip the remaining
    // values. A result of -1 from here can therefore leave a partly updated section.
    for (const auto& v : values)
        ok = WritePrivateProfileString(id, v.key, v.value, m_strFilename) != FALSE && ok;
    return ok ? 0 : -1;
}

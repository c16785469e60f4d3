/*
 * Stores and loads typed values, strings and whole objects through a file, and keeps the
 * name-to-class table that loading depends on. WriteObject puts the class name and schema ahead of
 * whatever the object's Serialize writes. ReadObject takes that header back, finds the class by
 * name, creates an instance and hands the same archive to its Serialize. Failures leave as
 * CArchiveException through Fail, so code after a failed check does not run.
 */
#include "platform/Archive.h"

#include <bit>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

static_assert(std::endian::native == std::endian::little, "archives are written little-endian");

namespace {

constexpr WORD kNewClassTag = 0xFFFF;
constexpr WORD kNullTag = 0;
constexpr UINT kMaxClassName = 256;

// A function-local static is built on first call, so classes that register during static
// initialisation find the lock and the map ready whatever the order of source files.
std::mutex& registryLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::string, const CRuntimeClass*>& registry() {
    static std::map<std::string, const CRuntimeClass*> classes;
    return classes;
}

}  // namespace

const CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr, nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

void CObject::Serialize(CArchive&) {}

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    // The walk starts at the class itself, so a class counts as derived from itself; a null base
    // matches nothing.
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base) return true;
    return false;
}

void CRuntimeClass::Register(const CRuntimeClass* cls) {
    std::lock_guard<std::mutex> guard(registryLock());
    // Registering a second class under the same name replaces the first.
    registry()[cls->m_lpszClassName] = cls;
}

const CRuntimeClass* CRuntimeClass::FromName(const char* className) {
    std::lock_guard<std::mutex> guard(registryLock());
    auto it = registry().find(className ? className : "");
    return it == registry().end() ? nullptr : it->second;
}

// Only the load bit sets the direction: mode 2 stores, mode 3 loads.
CArchive::CArchive(CFile* file, UINT mode) : m_pFile(file), m_bLoading((mode & load) != 0) {}

void CArchive::Fail(int cause) const {
    throw CArchiveException(cause, m_pFile ? m_pFile->GetFilePath().GetString() : nullptr);
}

UINT CArchive::Read(void* buf, UINT count) {
    if (!m_bLoading) Fail(CArchiveException::writeOnly);
    if (!m_pFile) Fail(CArchiveException::genericException);
    return m_pFile->Read(buf, count);
}

void CArchive::ReadExactly(void* buf, UINT count) {
    // Turns a short read into an exception, so callers never go on with a half-filled value.
    if (Read(buf, count) != count) Fail(CArchiveException::endOfFile);
}

void CArchive::Write(const void* buf, UINT count) {
    if (m_bLoading) Fail(CArchiveException::readOnly);
    if (!m_pFile) Fail(CArchiveException::genericException);
    m_pFile->Write(buf, count);
}

CArchive& CArchive::operator>>(bool& v) {
    BYTE b = 0;
    ReadValue(b);
    v = b != 0;
    return *this;
}

void CArchive::WriteString(const CString& s) {
    WriteValue(static_cast<DWORD>(s.GetLength()));
    Write(s.GetString(), static_cast<UINT>(s.GetLength()));
}

CString CArchive::ReadString() {
    DWORD length = 0;
    ReadValue(length);
    // Read in steps so that a damaged length never sizes an allocation by itself.
    std::string text;
    char chunk[4096];
    while (text.size() < length) {
        // A length of 10000 is read as 4096, 4096 and 1808 bytes.
        UINT want = static_cast<UINT>(std::min<size_t>(sizeof chunk, length - text.size()));
        ReadExactly(chunk, want);
        text.append(chunk, want);
    }
    return CString(std::move(text));
}

void CArchive::WriteObject(const CObject* obj) {
    if (!obj) {
        WriteValue(kNullTag);
        return;
    }
    const CRuntimeClass* cls = obj->GetRuntimeClass();
    // Checked before the first write, so a refused object leaves no partial record behind.
    if (!cls->IsSerializable()) Fail(CArchiveException::badClass);
    WORD nameLength = static_cast<WORD>(std::strlen(cls->m_lpszClassName));
    WriteValue(kNewClassTag);
    WriteValue(static_cast<WORD>(cls->m_wSchema));
    WriteValue(nameLength);
    Write(cls->m_lpszClassName, nameLength);
    const_cast<CObject*>(obj)->Serialize(*this);
}

CObject* CArchive::ReadObject(const CRuntimeClass* expected) {
    WORD tag = 0;
    ReadValue(tag);
    if (tag == kNullTag) return nullptr;
    if (tag != kNewClassTag) Fail(CArchiveException::badIndex);
    WORD schema = 0, nameLength = 0;
    ReadValue(schema);
    ReadValue(nameLength);
    if (nameLength == 0 || nameLength > kMaxClassName) Fail(CArchiveException::badClass);
    // The extra zeroed byte keeps a name of the full 256 bytes terminated for the lookup.
    char name[kMaxClassName + 1] = {};
    ReadExactly(name, nameLength);
    const CRuntimeClass* cls = CRuntimeClass::FromName(name);
    if (!cls || !cls->IsSerializable() || (expected && !cls->IsDerivedFrom(expected)))
        Fail(CArchiveException::badClass);
    if (schema != static_cast<WORD>(cls->m_wSchema)) Fail(CArchiveException::badSchema);
    std::unique_ptr<CObject> obj(cls->CreateObject());
    if (!obj) Fail(CArchiveException::badClass);
    // Serialize may read nested objects through this archive, each setting its own schema; the
    // outer value is put back on both the normal and the throwing path.
    UINT saved = m_nObjectSchema;
    m_nObjectSchema = schema;
    try {
        obj->Serialize(*this);
    } catch (...) {
        m_nObjectSchema = saved;
        throw;
    }
    m_nObjectSchema = saved;
    // Until here the unique_ptr owns the object, so an exception in Serialize destroys it.
    return obj.release();
}

// The root object class, run-time classes and archives.
//
// A serialisable class declares itself with DECLARE_SERIAL in its body and
// IMPLEMENT_SERIAL(Class, Base, schema) in one source file; that registers its
// run-time class (name, schema, creation function) when the library holding
// it is loaded. CArchive reads and writes little-endian values over a CFile
// and carries objects by class name:
//
//     CArchive ar(&file, CArchive::store);
//     ar << wave.GetRuntimeClass() ...  or  ar.WriteObject(&wave);
//     CObject* p = ar.ReadObject(RUNTIME_CLASS(CWave));   // caller owns p
//
// An object record is: WORD 0xFFFF, WORD schema, WORD name length, the name,
// then what the object's Serialize writes; a null object is WORD 0. Reading
// an unknown or unexpected class throws CArchiveException(badClass), another
// schema CArchiveException(badSchema), a short file CArchiveException(endOfFile).
// The archive keeps no buffer of its own: GetFile() is always current.
#pragma once

#include <memory>

#include "platform/CString.h"
#include "platform/Exceptions.h"
#include "platform/File.h"
#include "platform/Types.h"

class CArchive;
class CObject;

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;  // 0xFFFF for classes that are not serialisable
    CObject* (*m_pfnCreateObject)();
    const CRuntimeClass* m_pBaseClass;

    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
    bool IsDerivedFrom(const CRuntimeClass* base) const;
    bool IsSerializable() const { return m_wSchema != 0xFFFF && m_pfnCreateObject != nullptr; }

    // Registered serialisable classes, by name (exact bytes).
    static const CRuntimeClass* FromName(const char* className);
    static void Register(const CRuntimeClass* cls);
};

class CObject {
public:
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual void Serialize(CArchive& ar);
    virtual void AssertValid() const {}

    bool IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }
    bool IsSerializable() const { return GetRuntimeClass()->IsSerializable(); }

    static const CRuntimeClass classCObject;
    static const CRuntimeClass* GetThisClass() { return &classCObject; }

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                                           \
public:                                                                       \
    static const CRuntimeClass class##class_name;                             \
    static const CRuntimeClass* GetThisClass() { return &class##class_name; } \
    const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_SERIAL(class_name) \
    DECLARE_DYNAMIC(class_name)    \
    static CObject* CreateObject();

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                                     \
    const CRuntimeClass class_name::class##class_name = {#class_name, sizeof(class_name), 0xFFFF, nullptr, \
                                                         RUNTIME_CLASS(base_class_name)};                  \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_SERIAL(class_name, base_class_name, wSchema)                                       \
    CObject* class_name::CreateObject() { return new class_name; }                                   \
    const CRuntimeClass class_name::class##class_name = {#class_name, sizeof(class_name), (wSchema), \
                                                         class_name::CreateObject,                   \
                                                         RUNTIME_CLASS(base_class_name)};            \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }   \
    static const bool kelo_registered_##class_name =                                                 \
        (CRuntimeClass::Register(RUNTIME_CLASS(class_name)), true);

class CArchive {
public:
    enum Mode : UINT { store = 0, load = 1, bNoFlushOnDelete = 2 };

    CArchive(CFile* file, UINT mode);
    ~CArchive() = default;
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsLoading() const { return m_bLoading; }
    bool IsStoring() const { return !m_bLoading; }
    CFile* GetFile() const { return m_pFile; }
    void Flush() {}
    void Close() { m_pFile = nullptr; }
    void Abort() { m_pFile = nullptr; }

    // Raw bytes. Read returns the count read (fewer at the end of the file).
    UINT Read(void* buf, UINT count);
    void Write(const void* buf, UINT count);

    // Objects by class name (see the top of this file).
    void WriteObject(const CObject* obj);
    // Reads an object record; expected, when given, must be the class read or
    // one of its bases. The caller owns the object returned (null for a null record).
    CObject* ReadObject(const CRuntimeClass* expected);
    std::unique_ptr<CObject> ReadObjectOwned(const CRuntimeClass* expected) {
        return std::unique_ptr<CObject>(ReadObject(expected));
    }
    // The schema of the object being read (valid inside its Serialize).
    UINT GetObjectSchema() const { return m_nObjectSchema; }

    // Byte strings: DWORD length then the bytes. Lengths are checked against
    // what the file still holds.
    void WriteString(const CString& s);
    CString ReadString();

    CArchive& operator<<(BYTE v) { return WriteValue(v); }
    CArchive& operator<<(char v) { return WriteValue(v); }
    CArchive& operator<<(std::int8_t v) { return WriteValue(v); }
    CArchive& operator<<(WORD v) { return WriteValue(v); }
    CArchive& operator<<(std::int16_t v) { return WriteValue(v); }
    CArchive& operator<<(DWORD v) { return WriteValue(v); }
    CArchive& operator<<(std::int32_t v) { return WriteValue(v); }
    CArchive& operator<<(std::uint64_t v) { return WriteValue(v); }
    CArchive& operator<<(std::int64_t v) { return WriteValue(v); }
    CArchive& operator<<(float v) { return WriteValue(v); }
    CArchive& operator<<(double v) { return WriteValue(v); }
    CArchive& operator<<(bool v) { return WriteValue(static_cast<BYTE>(v ? 1 : 0)); }
    CArchive& operator<<(const CString& s) {
        WriteString(s);
        return *this;
    }
    CArchive& operator<<(const CObject* obj) {
        WriteObject(obj);
        return *this;
    }

    CArchive& operator>>(BYTE& v) { return ReadValue(v); }
    CArchive& operator>>(char& v) { return ReadValue(v); }
    CArchive& operator>>(std::int8_t& v) { return ReadValue(v); }
    CArchive& operator>>(WORD& v) { return ReadValue(v); }
    CArchive& operator>>(std::int16_t& v) { return ReadValue(v); }
    CArchive& operator>>(DWORD& v) { return ReadValue(v); }
    CArchive& operator>>(std::int32_t& v) { return ReadValue(v); }
    CArchive& operator>>(std::uint64_t& v) { return ReadValue(v); }
    CArchive& operator>>(std::int64_t& v) { return ReadValue(v); }
    CArchive& operator>>(float& v) { return ReadValue(v); }
    CArchive& operator>>(double& v) { return ReadValue(v); }
    CArchive& operator>>(bool& v);
    CArchive& operator>>(CString& s) {
        s = ReadString();
        return *this;
    }

private:
    template <typename T>
    CArchive& WriteValue(T v) {
        Write(&v, sizeof v);
        return *this;
    }
    template <typename T>
    CArchive& ReadValue(T& v) {
        ReadExactly(&v, sizeof v);
        return *this;
    }
    void ReadExactly(void* buf, UINT count);
    [[noreturn]] void Fail(int cause) const;

    CFile* m_pFile;
    bool m_bLoading;
    UINT m_nObjectSchema = 0xFFFFFFFF;
};

// Reads an object of class T (or derived) through its run-time class; throws
// CArchiveException(badClass) when the record holds another class.
template <typename T>
CArchive& operator>>(CArchive& ar, T*& obj) {
    obj = static_cast<T*>(ar.ReadObject(T::GetThisClass()));
    return ar;
}

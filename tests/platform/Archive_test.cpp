/*
 * Stores values, strings and whole objects through an archive into a memory file and reads them
 * back, then checks that altered or shortened bytes end in an archive exception with the expected
 * cause. The bytes travel as a std::string between the two halves, so a test can edit a copy
 * before loading it. Two small serializable classes play the stored type and a mismatching one.
 * Each storing archive lives in an inner block, so it is gone before the file's bytes are taken.
 */
#include "platform/Archive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class CPoint3 : public CObject {
    DECLARE_SERIAL(CPoint3)
public:
    std::int32_t x = 0;
    double y = 0;
    CString name;
    // Both branches must keep the order x, y, name: the loading side takes the values purely by
    // position.
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring())
            ar << x << y << name;
        else
            ar >> x >> y >> name;
    }
};

class COther : public CObject {
    DECLARE_SERIAL(COther)
};

}  // namespace

IMPLEMENT_SERIAL(CPoint3, CObject, 2)
IMPLEMENT_SERIAL(COther, CObject, 1)

namespace {

std::string contents(const CMemFile& f) {
    return std::string(reinterpret_cast<const char*>(f.GetData()), static_cast<size_t>(f.GetLength()));
}

// The copy gives the memory file a writable block that it only borrows. The order of declaration
// matters: archive and file are destroyed before the string, even when the callback throws.
void loadFrom(const std::string& bytes, const std::function<void(CArchive&)>& read) {
    std::string copy = bytes;
    CMemFile f(reinterpret_cast<BYTE*>(copy.data()), static_cast<UINT>(copy.size()));
    CArchive ar(&f, CArchive::load);
    read(ar);
    f.Detach();
}

// Returns -1 when the read finishes without an archive exception; other exception types pass
// through.
int archiveCause(const std::string& bytes, const std::function<void(CArchive&)>& read) {
    try {
        loadFrom(bytes, read);
    } catch (CArchiveException& e) {
        return e.m_cause;
    }
    return -1;
}

}  // namespace

TEST(CArchive, ValuesAndStringsRoundTripLittleEndian) {
    CMemFile f;
    {
        CArchive ar(&f, CArchive::store);
        ar << BYTE{1} << WORD{0x0203} << DWORD{0x04050607} << std::int32_t{-2} << std::int64_t{-3} << 1.5f
           << 2.25 << CString("\xA4\xA4 x") << true;
        EXPECT_THROW(
            {
                BYTE b;
                ar >> b;
            },
            CArchiveException);
    }
    std::string bytes = contents(f);
    EXPECT_EQ(bytes.substr(0, 7), std::string("\x01\x03\x02\x07\x06\x05\x04", 7));
    loadFrom(bytes, [](CArchive& ar) {
        BYTE b;
        WORD w;
        DWORD d;
        std::int32_t i;
        std::int64_t l;
        float fl;
        double db;
        CString s;
        bool flag;
        ar >> b >> w >> d >> i >> l >> fl >> db >> s >> flag;
        EXPECT_EQ(b, 1);
        EXPECT_EQ(w, 0x0203);
        EXPECT_EQ(d, 0x04050607u);
        EXPECT_EQ(i, -2);
        EXPECT_EQ(l, -3);
        EXPECT_EQ(fl, 1.5f);
        EXPECT_EQ(db, 2.25);
        EXPECT_EQ(s, "\xA4\xA4 x");
        EXPECT_TRUE(flag);
        EXPECT_THROW(ar << b, CArchiveException);
    });
}

TEST(CArchive, ObjectsByClassNameWithSchemaCheck) {
    CPoint3 p;
    p.x = 7;
    p.y = -0.5;
    p.name = "pt";
    CMemFile f;
    {
        CArchive ar(&f, CArchive::store);
        ar << static_cast<const CObject*>(&p) << static_cast<const CObject*>(nullptr);
    }
    std::string bytes = contents(f);
    loadFrom(bytes, [](CArchive& ar) {
        CPoint3* q = nullptr;
        ar >> q;
        // The archive creates the object and the caller owns it, so it is held before an assertion
        // can leave the lambda.
        std::unique_ptr<CPoint3> owned(q);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->x, 7);
        EXPECT_EQ(q->y, -0.5);
        EXPECT_EQ(q->name, "pt");
        EXPECT_TRUE(q->IsKindOf(RUNTIME_CLASS(CObject)));
        EXPECT_EQ(ar.ReadObject(nullptr), nullptr);
    });

    auto readPoint = [](CArchive& ar) { delete ar.ReadObject(RUNTIME_CLASS(CPoint3)); };
    auto readOther = [](CArchive& ar) { delete ar.ReadObject(RUNTIME_CLASS(COther)); };
    EXPECT_EQ(archiveCause(bytes, readOther), CArchiveException::badClass);
    std::string schema = bytes;
    // Byte 2 belongs to the stored schema number, which then no longer agrees with the 2 given to
    // IMPLEMENT_SERIAL.
    schema[2] = 1;
    EXPECT_EQ(archiveCause(schema, readPoint), CArchiveException::badSchema);
    std::string unknown = bytes;
    // Byte 6 lies in the stored class name, so the name read back belongs to no registered class.
    unknown[6] = 'Q';
    EXPECT_EQ(archiveCause(unknown, readPoint), CArchiveException::badClass);
    EXPECT_EQ(archiveCause(bytes.substr(0, bytes.size() - 9), readPoint), CArchiveException::endOfFile);
}

TEST(CArchive, DamagedStringLengthIsAnErrorNotAnAllocation) {
    // As a little-endian number the first four bytes are 0xFFFFFFF0, far more than the three
    // letters that follow.
    std::string bytes = std::string("\xF0\xFF\xFF\xFF", 4) + "abc";
    EXPECT_EQ(archiveCause(bytes,
                           [](CArchive& ar) {
                               CString s;
                               ar >> s;
                           }),
              CArchiveException::endOfFile);
}

/*
 * Loads a skin into a table of items and answers queries by id. LoadSkin reads the header, then
 * the records, then the images, and stops at the first failure. The accessors that take an id go
 * through Lookup, which copies one item out under the table's mutex. Copies of a skin share the
 * table, while the header values and the id map belong to each copy.
 */
#include "controls/VamloSkin.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/Paths.h"

// Owns the item bitmaps. Items hold plain handles, so Clear must delete each one before it drops
// the items.
struct CVamloSkin::Table {
    std::mutex mutex;
    std::vector<Item> items;

    ~Table() { Clear(); }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex);
        for (Item& item : items) DeleteObject(item.bitmap);
        items.clear();
    }
};

namespace {

constexpr WORD kImageTypeBits = 0x01 | 0x10;
constexpr size_t kMappedIds = 256;

// Low byte first: the bytes 0x2C 0x01 give 0x012C, or 300.
WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

bool ReadAll(CFile& file, void* buffer, UINT bytes) {
    try {
        return file.Read(buffer, bytes) == bytes;
    } catch (const CFileException&) {
        return false;
    }
}

// A file that cannot tell its length counts as having nothing left, so the size checks in LoadSkin
// refuse it.
ULONGLONG BytesLeft(CFile& file) {
    try {
        ULONGLONG length = file.GetLength(), position = file.GetPosition();
        return length > position ? length - position : 0;
    } catch (const CFileException&) {
        return 0;
    }
}

}  // namespace

CVamloSkin::CVamloSkin() = default;
CVamloSkin::~CVamloSkin() = default;

INT CVamloSkin::LoadSkin(const CString& path) {
    CFile file;
    if (!file.Open(platform::MapPath(path), CFile::modeRead | CFile::typeBinary)) return -1;
    return LoadSkin(file);
}

INT CVamloSkin::LoadSkin(CFile& file) {
    BYTE header[kHeaderBytes];
    if (!ReadAll(file, header, sizeof header)) return -1;
    m_nTotalItems = Word(header);
    m_nDisplayMode = Word(header + 2);
    // The cast restores the sign: 0xFFFF becomes -1.
    m_nOutsideX = static_cast<SHORT>(Word(header + 4));
    m_nOutsideY = static_cast<SHORT>(Word(header + 6));
    m_idMap.fill(0);
    // This object lets go of its earlier skin here, even if the load fails further on; other
    // copies keep the old table.
    m_table.reset();
    if (m_nTotalItems == 0) return 0;

    // The records.
    if (BytesLeft(file) < static_cast<ULONGLONG>(m_nTotalItems) * kRecordBytes) return -1;
    // Held locally until every record is read, so a failure among the records leaves m_table null
    // and the accessors answer as without a skin.
    auto table = std::make_shared<Table>();
    table->items.resize(m_nTotalItems);
    for (size_t i = 0; i < table->items.size(); ++i) {
        BYTE record[kRecordBytes];
        if (!ReadAll(file, record, sizeof record)) return -1;
        Item& item = table->items[i];
        std::memcpy(item.name, record, kNameBytes - 1);
        item.name[kNameBytes - 1] = '\0';  // a name without terminator keeps its first 31 bytes
        item.id = Word(record + 32);
        item.type = Word(record + 34);
        item.width = Word(record + 36);
        item.height = Word(record + 38);
        item.x = Word(record + 40);
        item.y = Word(record + 42);
        item.bitmap = nullptr;
        // A later record overwrites an earlier one: if records 3 and 9 both have id 5, the id
        // leads to record 9.
        if (item.id < kMappedIds && i < kMappedIds) m_idMap[item.id] = static_cast<BYTE>(i);
    }
    // Set before the images are read, so after a bad image the rectangles of all items and the
    // bitmaps decoded so far can still be queried.
    m_table = table;

    // The images, in record order.
    for (Item& item : table->items) {
        if (!(item.type & kImageTypeBits)) continue;
        BYTE lengthBytes[4];
        if (!ReadAll(file, lengthBytes, sizeof lengthBytes)) return -1;
        const DWORD length = static_cast<DWORD>(lengthBytes[0]) | (static_cast<DWORD>(lengthBytes[1]) << 8) |
                             (static_cast<DWORD>(lengthBytes[2]) << 16) | (static_cast<DWORD>(lengthBytes[3]) << 24);
        // Checked before the buffer is allocated, so a damaged length cannot ask for more memory
        // than the file has bytes left.
        if (length > BytesLeft(file)) return -1;
        std::vector<BYTE> image(length);
        if (!ReadAll(file, image.data(), length)) return -1;
        item.bitmap = platform::DecodeImage(image.data(), image.size());
        if (!item.bitmap) return -1;
    }
    return 0;
}

void CVamloSkin::FreeSkin() {
    // Clears the table instead of resetting the pointer, so every copy sees it empty. The item
    // count and id map keep their values.
    if (m_table) m_table->Clear();
}

bool CVamloSkin::Lookup(BYTE id, Item& item) const {
    if (!m_table) return false;
    std::lock_guard<std::mutex> lock(m_table->mutex);
    const size_t index = m_idMap[id];
    // True for every id once FreeSkin has emptied the table, since the map still holds the old
    // indexes.
    if (index >= m_table->items.size()) return false;
    // The bitmap handle is copied, not the bitmap, so it is valid only until the table is cleared.
    item = m_table->items[index];
    return true;
}

HBITMAP CVamloSkin::GetBitmap(BYTE id) const {
    Item item;
    return Lookup(id, item) ? item.bitmap : nullptr;
}

// The WORD is widened to INT, so a stored 65535 stays positive and cannot be mistaken for -1.
INT CVamloSkin::Field(BYTE id, WORD Item::*field) const {
    Item item;
    return Lookup(id, item) ? item.*field : -1;
}

INT CVamloSkin::GetWidth(BYTE id) const { return Field(id, &Item::width); }
INT CVamloSkin::GetHeight(BYTE id) const { return Field(id, &Item::height); }
INT CVamloSkin::GetPosX(BYTE id) const { return Field(id, &Item::x); }
INT CVamloSkin::GetPosY(BYTE id) const { return Field(id, &Item::y); }

WORD CVamloSkin::GetType(BYTE id) const {
    Item item;
    return Lookup(id, item) ? item.type : 999;
}

void CVamloSkin::GetName(BYTE id, char* out) const {
    if (!out) return;
    Item item;
    if (Lookup(id, item)) {
        // Copies all 32 bytes whatever the name's length, so out needs room for kNameBytes.
        std::memcpy(out, item.name, kNameBytes);
    } else {
        *out = '\0';
    }
}

RECT* CVamloSkin::GetItemRect(BYTE id, RECT* out) const {
    Item item;
    // An x of 10 and a width of 50 give a right edge of 60.
    if (out && Lookup(id, item)) *out = RECT{item.x, item.y, item.x + item.width, item.y + item.height};
    return out;
}

SkinButtonInfo* CVamloSkin::GetBtnInfo(BYTE id, SkinButtonInfo* out) const {
    Item item;
    if (out && Lookup(id, item)) *out = SkinButtonInfo{item.bitmap, item.width, item.height, item.x, item.y};
    return out;
}

COLORREF* CVamloSkin::GetItemColor(BYTE id, COLORREF* out) const {
    if (!out) return out;
    Item item;
    // The id is compared with the low byte of the count: with 300 items that is 44, so ids from 44
    // up give 0.
    if (id < (m_nTotalItems & 0xFF) && Lookup(id, item)) {
        *out = static_cast<COLORREF>(item.x) | (static_cast<COLORREF>(item.y) << 8) |
               (static_cast<COLORREF>(item.width) << 16);
    } else {
        *out = 0;
    }
    return out;
}

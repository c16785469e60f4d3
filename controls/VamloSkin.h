// CVamloSkin: one skin file, the table of items (named images, rectangles and
// colours, each found by a one-byte id) that gives the main window its look.
//
// Skin file, little-endian: an 8-byte header (uint16 item count N, uint16
// display mode, int16 outside X, int16 outside Y); N item records of 44 bytes
// (char[32] name, uint16 id, uint16 type, uint16 width, height, x, y; a colour
// item keeps red in x, green in y and blue in width); then, for every record
// whose type has bit 0x01 or 0x10, a uint32 byte length and that many bytes of
// a PNG, BMP, JPEG or GIF image, in record order.
//
// Ids map to the last record that has them; an id no record has maps to the
// first record. Records with an id above 255 are loaded but reach no id, and so
// are records past the 256th (the map holds one-byte indexes).
//
// Copies share the item table; FreeSkin empties it for every copy, and the
// table (with its bitmaps) is freed when the last copy goes. The accessors may
// be called from any thread; LoadSkin and FreeSkin are not run while others
// read. The bitmaps stay the skin's: callers never delete them.
#pragma once

#include <array>
#include <memory>

#include "platform/CString.h"
#include "platform/File.h"
#include "platform/Types.h"
#include "platform/gui/Bitmap.h"

// What GetBtnInfo fills: an item's image (null without one) and rectangle.
struct SkinButtonInfo {
    HBITMAP bitmap;
    INT width;
    INT height;
    INT x;
    INT y;
};

class CVamloSkin {
public:
    // The size of one item record in the file.
    static constexpr size_t kRecordBytes = 44;
    static constexpr size_t kHeaderBytes = 8;
    static constexpr size_t kNameBytes = 32;

    CVamloSkin();
    virtual ~CVamloSkin();
    CVamloSkin(const CVamloSkin&) = default;
    CVamloSkin& operator=(const CVamloSkin&) = default;

    // Loads the skin file (a Windows-style path is mapped). 0 when loaded (also
    // for N = 0), -1 when the file is missing or cut short, an image length runs
    // past the end of the file, or an image cannot be decoded (the items loaded
    // before it stay until FreeSkin).
    INT LoadSkin(const CString& path);
    // The same from a file already open for reading (a disk or memory file),
    // from its current position.
    INT LoadSkin(CFile& file);
    // Deletes every item bitmap and empties the table.
    void FreeSkin();

    WORD GetTotalItems() const { return m_nTotalItems; }
    WORD GetDisplayMode() const { return m_nDisplayMode; }
    SHORT GetOutsideX() const { return m_nOutsideX; }
    SHORT GetOutsideY() const { return m_nOutsideY; }

    // Without a loaded skin: null, -1, 999, empty text, out unchanged.
    HBITMAP GetBitmap(BYTE id) const;
    INT GetWidth(BYTE id) const;
    INT GetHeight(BYTE id) const;
    INT GetPosX(BYTE id) const;
    INT GetPosY(BYTE id) const;
    WORD GetType(BYTE id) const;
    // The item's name (at most 31 bytes and a terminator) into out.
    void GetName(BYTE id, char* out) const;
    // left = x, top = y, right = x + width, bottom = y + height.
    RECT* GetItemRect(BYTE id, RECT* out) const;
    SkinButtonInfo* GetBtnInfo(BYTE id, SkinButtonInfo* out) const;
    // The colour red = x, green = y, blue = width into out; 0 when id is not
    // below the low byte of the item count or no skin is loaded.
    COLORREF* GetItemColor(BYTE id, COLORREF* out) const;

private:
    struct Item {
        char name[kNameBytes];
        WORD id, type, width, height, x, y;
        HBITMAP bitmap;
    };
    struct Table;
    // Copies the item that id maps to; false without a loaded skin.
    bool Lookup(BYTE id, Item& item) const;
    // One of the item's sizes or positions; -1 without a loaded skin.
    INT Field(BYTE id, WORD Item::*field) const;

    WORD m_nTotalItems = 0;
    WORD m_nDisplayMode = 0;
    SHORT m_nOutsideX = 0;
    SHORT m_nOutsideY = 0;
    std::array<BYTE, 256> m_idMap{};
    std::shared_ptr<Table> m_table;
};

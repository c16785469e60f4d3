// Loads a skin file made of arbitrary bytes and asks for every item.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "controls/VamloSkin.h"

// Loads the bytes as a skin through a memory file and, whatever the load returns, asks for the
// name, rectangle, colour and bitmap of all 256 possible item ids before freeing the skin.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<BYTE> bytes(data, data + size);
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CVamloSkin skin;
    skin.LoadSkin(file);
    for (int id = 0; id < 256; ++id) {
        char name[CVamloSkin::kNameBytes];
        skin.GetName(static_cast<BYTE>(id), name);
        RECT rect{};
        skin.GetItemRect(static_cast<BYTE>(id), &rect);
        COLORREF colour = 0;
        skin.GetItemColor(static_cast<BYTE>(id), &colour);
        if (HBITMAP bitmap = skin.GetBitmap(static_cast<BYTE>(id))) {
            // Reading the last pixel shows whether the storage covers the stated width and height.
            volatile std::uint32_t corner = bitmap->Pixel(bitmap->Width() - 1, bitmap->Height() - 1);
            (void)corner;
        }
    }
    skin.FreeSkin();
    return 0;
}

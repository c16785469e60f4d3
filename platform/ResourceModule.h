// A resource module: the user-interface resources of one culture (strings
// now; a bundle adds what its reader needs), looked up by number. The program
// keeps one open and hands it to whoever loads its texts. Lookups may come
// from any thread; an implementation answers them without outside locking.
#pragma once

#include "platform/CString.h"
#include "platform/Types.h"

namespace platform {

class ResourceModule {
public:
    virtual ~ResourceModule() = default;

    // The text of string id in the module's code page; false (text left as it
    // was) when the module has no such string.
    virtual bool LoadString(UINT id, CString& text) = 0;

    // The code page of the module's texts (platform/CodePage.h).
    virtual UINT CodePage() const = 0;
};

}  // namespace platform

// Test helper: a resource module held in memory.
#pragma once

#include <map>

#include "platform/CodePage.h"
#include "platform/ResourceModule.h"

namespace testsupport {

// Answers string lookups from a map given at construction, so a test chooses the ids, texts and
// code page itself.
class MemoryResourceModule : public platform::ResourceModule {
public:
    explicit MemoryResourceModule(std::map<UINT, CString> strings, UINT codePage = platform::CP_WINDOWS_1252)
        : m_strings(std::move(strings)), m_codePage(codePage) {}

    bool LoadString(UINT id, CString& text) override {
        auto found = m_strings.find(id);
        // An unknown id leaves text untouched; an id mapped to an empty string still counts as
        // found.
        if (found == m_strings.end()) return false;
        text = found->second;
        return true;
    }
    UINT CodePage() const override { return m_codePage; }

private:
    std::map<UINT, CString> m_strings;
    UINT m_codePage;
};

}  // namespace testsupport

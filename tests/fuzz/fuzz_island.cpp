// Reads arbitrary bytes as a lesson page: the island found is a part of the
// page, and reading the page into the session objects gives 1 or a
// web-client code with the teacher list within its count.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/web/IslandParser.h"
#include "app/web/IslandReader.h"
#include "tests/support/IslandSession.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    std::string island;
    if (web::FindIsland(page, island) && page.find(island) == std::string_view::npos) __builtin_trap();

    testsupport::IslandSession session;
    web::IslandTargets targets = session.Targets("h");
    const int result = web::ParseIslandPage(page, "text/html", targets);
    if (result != 1 && (static_cast<unsigned>(result) & 0xFFFFF000u) != 0xF0000000u) __builtin_trap();
    if (session.teacher.GetSelectedIndex() >= session.teacher.GetTeacherCount()) __builtin_trap();
    return 0;
}

/*
 * Resolves test paths from key=value lines in a file beside the running program. The public
 * functions look up their key through Entry, which loads the table on first use, and those that
 * take a relative part add it with Join. ProgramPath alone skips the table, since it needs just
 * the program's own folder.
 */
#include "tests/support/TestPaths.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

namespace testsupport {

namespace {

// The paths file's name; the top-level CMakeLists.txt writes it beside the test programs.
constexpr const char* kPathsFile = "kelo-test-paths.txt";

using PathTable = std::map<std::string, std::string, std::less<>>;

std::filesystem::path ProgramFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

PathTable ReadTable() {
    const std::filesystem::path file = ProgramFolder() / kPathsFile;
    std::ifstream in(file);
    if (!in) throw std::runtime_error("test paths: cannot read " + file.string());
    PathTable table;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto equals = line.find('=');
        // Splitting at the first '=' lets a value hold more of them: "source=/a=b" gives key
        // source and value /a=b. A line without one is skipped, and a repeated key keeps its last
        // value.
        if (equals != std::string::npos) table[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return table;
}

const std::string& Entry(std::string_view key) {
    // A local static is initialised once even when several threads arrive together; if ReadTable
    // throws, it stays uninitialised and the next call reads again.
    static const PathTable table = ReadTable();
    const auto found = table.find(key);
    if (found == table.end() || found->second.empty())
        throw std::runtime_error("test paths: no \"" + std::string(key) + "\" in " +
                                 (ProgramFolder() / kPathsFile).string());
    return found->second;
}

std::string Join(const std::string& folder, std::string_view relative) {
    if (relative.empty()) return folder;
    return folder + "/" + std::string(relative);
}

}  // namespace

std::string SourcePath(std::string_view relative) { return Join(Entry("source"), relative); }
std::string BuildPath(std::string_view relative) { return Join(Entry("build"), relative); }
std::string ProgramPath(std::string_view name) { return Join(ProgramFolder().string(), name); }
std::string ScreenshotPath(std::string_view name) { return Join(Entry("screenshots"), name); }
std::string SkinDir() { return Entry("skins"); }
std::string KeloresFile() { return Entry("kelores"); }
std::string DemoDir() { return Entry("demo"); }

}  // namespace testsupport

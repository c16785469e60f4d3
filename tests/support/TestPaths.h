// Where a test finds the checkout and what the build made: read at run time from
// kelo-test-paths.txt beside the running test program (<build>/bin, written when
// the build is configured: the top-level CMakeLists.txt), never compiled in, so a
// test program compiles the same in a clone in any folder and the compiler cache
// serves every clone. A test run directly from the build folder finds the same
// paths as under ctest.
//
// Each call returns a path without a trailing '/'; a missing or unreadable paths
// file, or a key it lacks, throws std::runtime_error naming the file and the key.
// Safe from any thread (the file is read once).
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

// The checkout's folder, or a file or folder in it: SourcePath("data/ORNU-db.hmm").
std::string SourcePath(std::string_view relative = {});
// The build folder (build/release, build/asan), or a file or folder in it.
std::string BuildPath(std::string_view relative = {});
// A program of this build, beside the test programs: ProgramPath("kelo-eval").
std::string ProgramPath(std::string_view name);
// Where window tests save their pictures: ScreenshotPath("raster.png").
std::string ScreenshotPath(std::string_view name);
// The built default skins and program data (standard.qsk, the .qav files).
std::string SkinDir();
// The built resource bundle of the program.
std::string KeloresFile();
// The built demo lessons.
std::string DemoDir();

}  // namespace testsupport

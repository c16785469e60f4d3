// Benchmark: the main window's start to its engine data loaded (aim: under
// 2 s): the dialog made and laid out from the default skin, then its worker
// loading the three dictionaries and three model databases of data/. Needs a
// display: run it under tools/xvfb-test.sh, e.g.
//     tools/xvfb-test.sh 1024x768 build/release/bin/bench_mainwindow
// Settings and cache go to a private temporary folder.
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/init.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/shell/ZorvanDlg.h"
#include "platform/MessageBox.h"
#include "platform/gui/DialogBuilder.h"
#include "platform/gui/ResourceBundle.h"
#include "tests/support/TestPaths.h"

namespace {

// Opens no window of its own; OnInit only has to report success so that StartToolkit can go on.
class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// The static initializer runs once per process and its result is kept, so a failed start is not
// tried again.
bool StartToolkit() {
    static bool started = [] {
        if (!std::getenv("DISPLAY")) return false;
        // The instance must be in place before wxEntryStart, which would otherwise look for an
        // application object of its own.
        wxApp::SetInstance(new BenchApp);
        // Static, because wxWidgets goes on using the argument count and vector after this
        // function has returned.
        static int argc = 1;
        static char name[] = "bench-mainwindow";
        static char* argv[] = {name, nullptr};
        return wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    }();
    return started;
}

void BM_MainWindowStartToEngineDataLoaded(benchmark::State& state) {
    if (!StartToolkit()) {
        state.SkipWithError("needs a display: run under tools/xvfb-test.sh");
        return;
    }
    const std::string scratch = std::filesystem::temp_directory_path() / "kelo-bench-mainwindow";
    std::filesystem::create_directories(scratch + "/settings");
    // Both variables are set before the skin and the dialog exist, so the settings and cache
    // lookups made by those find the scratch folder.
    setenv("KELO_SETTINGS_DIR", (scratch + "/settings").c_str(), 1);
    setenv("XDG_CACHE_HOME", scratch.c_str(), 1);
    const auto bundle = platform::ResourceBundle::Open(testsupport::KeloresFile().c_str());
    if (!bundle) {
        state.SkipWithError("no resource bundle: build the kelores target");
        return;
    }
    // Only a raw pointer is handed over: bundle remains the owner, which is why the pointer is
    // reset below before bundle goes out of scope.
    platform::SetDialogBundle(bundle.get());
    // Each message box is answered with its default button, since nobody is there to press one and
    // a waiting box would stall the run.
    const auto previous = platform::SetMessageBoxHandler(
        [](const CString&, const CString&, UINT type) { return platform::DefaultButton(type); });
    CVamloSkin skin;
    if (skin.LoadSkin((testsupport::SkinDir() + "/standard.qsk").c_str()) != 0) {
        state.SkipWithError("no skin: build the kelo_skins target");
        return;
    }
    MainDialogLaunch launch;
    launch.background = skin.GetBitmap(0);
    launch.width = skin.GetWidth(0);
    launch.height = skin.GetHeight(0);
    const CString data = CString(testsupport::SourcePath("data/").c_str());
    for (auto _ : state) {
        // The clock starts before the constructor, so making and laying out the dialog count as
        // well as the loading.
        const auto started = std::chrono::steady_clock::now();
        auto* dialog = new CZorvanDlg(launch, skin, data);
        dialog->Create();
        while (!dialog->IsEngineDataLoaded()) {
            // Yield lets the window handle its events while the worker loads; the short sleep
            // keeps this loop from taking a whole core, at the cost of about a millisecond in the
            // result.
            wxTheApp->Yield(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        // The time is already recorded, so teardown is not counted. The Yield after it handles
        // events left pending before the next dialog is made.
        dialog->Destroy();
        wxTheApp->Yield(true);
    }
    platform::SetMessageBoxHandler(previous);
    platform::SetDialogBundle(nullptr);
    skin.FreeSkin();
    std::filesystem::remove_all(scratch);
}
BENCHMARK(BM_MainWindowStartToEngineDataLoaded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// Text is laid out by the font libraries, which keep caches for the life of
// the process; the leak checker of the sanitizer build skips them with the
// window tests' suppressions (an LSAN_OPTIONS setting still wins).
extern "C" const char* __lsan_default_options() {
    return "suppressions=" KELO_SOURCE_DIR "/tests/lsan-toolkit.supp";
}

// LeakSanitizer, in this test program: fontconfig keeps the application fonts
// and the configuration it loads for the life of the process, held where the
// sanitizer does not see them (the window tests suppress the same through
// tests/lsan-toolkit.supp). The function is only read by a sanitizer build.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

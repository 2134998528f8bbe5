// Compiled into every test program: leaks of third-party libraries that are
// not ours to free.
#if defined(__SANITIZE_ADDRESS__)
// libx265 keeps a few allocations of every encoder it opened after closing it;
// fontconfig keeps its configuration cache for the life of a Qt process; Qt's
// offscreen platform plugin never frees its screen.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libx265.so\nleak:libfontconfig.so\nleak:libqoffscreen.so\n";
}
#endif

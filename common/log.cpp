/*
 * Formats printf-style messages and writes them to the console streams. LogError and LogInfo both
 * hold one process-wide mutex while they write and flush, so output from different threads does
 * not interleave. LogError first shortens its source path through LogFileStem.
 */
#include "common/log.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace dvr {
namespace {
// A function-local static is built on first use, so logging works even from another file's static
// initialiser.
std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

const char* LogFileStem(const char* file, char* buf, unsigned size) {
  if (!file || size == 0) return "";
  const char* base = std::strrchr(file, '/');
  base = base ? base + 1 : file;
  std::snprintf(buf, size, "%s", base);
  char* dot = std::strrchr(buf, '.');
  // "config/a.b.cpp" gives "a.b"; a leading dot stays, so ".cpp" does not become empty.
  if (dot && dot != buf) *dot = '\0';
  return buf;
}

void LogError(const char* file, int line, const char* fmt, ...) {
  char stem[128];
  LogFileStem(file, stem, sizeof stem);
  std::lock_guard<std::mutex> lock(LogMutex());
  std::fprintf(stderr, "[ error: %s, %d]=>", stem, line);
  std::fflush(stderr);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stdout, fmt, ap);
  va_end(ap);
  std::fputs("\r\n", stdout);
  std::fflush(stdout);
}

void LogInfo(const char* fmt, ...) {
  char small[512];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  std::string big;
  const char* text = small;
  // n excludes the NUL: 511 characters fit in small, 512 need the second pass.
  if (n >= int(sizeof small)) {
    big.resize(size_t(n) + 1);
    // The first vsnprintf used up ap, so it must be restarted.
    va_start(ap, fmt);
    std::vsnprintf(&big[0], big.size(), fmt, ap);
    va_end(ap);
    text = big.c_str();
  }
  // A formatting failure prints just the prefix and a line end.
  if (n < 0) n = 0;
  std::lock_guard<std::mutex> lock(LogMutex());
  std::fputs("[DVR]", stdout);
  std::fwrite(text, 1, size_t(n), stdout);
  // A message that carries its own line end ("...\r\n") keeps it as it is.
  if (n == 0 || text[n - 1] != '\n') std::fputs("\n", stdout);
  std::fflush(stdout);
}
}  // namespace dvr

#include "common/log.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace dvr {
namespace {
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
  std::lock_guard<std::mutex> lock(LogMutex());
  std::fputs("[DVR]", stdout);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stdout, fmt, ap);
  va_end(ap);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}
}  // namespace dvr

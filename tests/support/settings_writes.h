#pragma once
// Every write into the settings file while a test watches, in the order
// made: each pwrite as (offset, length), a whole-file replacement (a rename
// onto the file) as (-1, -1). The test executable's pwrite and rename stand
// in front of the C library's, so only one translation unit of a test
// executable includes this header.
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "config/SystemConfig.h"

namespace dvrtest {

struct SettingsWrites {
  static SettingsWrites& Get() {
    static SettingsWrites w;
    return w;
  }
  void Start() {
    std::lock_guard<std::mutex> l(m);
    std::error_code ec;
    path = std::filesystem::canonical(CSystemConfig::GetInstance()->FilePath(), ec).string();
    writes.clear();
    on = true;
  }
  std::vector<std::pair<long, long>> Stop() {
    std::lock_guard<std::mutex> l(m);
    on = false;
    return writes;
  }
  void Note(int fd, long offset, long length) {
    std::lock_guard<std::mutex> l(m);
    if (!on) return;
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return;
    target[n] = 0;
    if (path == target) writes.emplace_back(offset, length);
  }
  void NoteReplaced(const char* to) {
    std::lock_guard<std::mutex> l(m);
    if (!on || !to) return;
    std::error_code ec;
    const std::filesystem::path p(to);
    const std::string dir = std::filesystem::canonical(p.parent_path().empty() ? "." : p.parent_path(), ec).string();
    if (!ec && dir + "/" + p.filename().string() == path) writes.emplace_back(-1, -1);
  }
  std::mutex m;
  bool on = false;
  std::string path;
  std::vector<std::pair<long, long>> writes;
};

}  // namespace dvrtest

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
  using Fn = ssize_t (*)(int, const void*, size_t, off_t);
  static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "pwrite"));
  dvrtest::SettingsWrites::Get().Note(fd, long(offset), long(n));
  return real(fd, buf, n, offset);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  using Fn = int (*)(const char*, const char*);
  static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "rename"));
  const int rc = real(from, to);
  if (rc == 0) dvrtest::SettingsWrites::Get().NoteReplaced(to);
  return rc;
}

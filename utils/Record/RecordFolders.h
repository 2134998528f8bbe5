#pragma once
// The recorder's folders and names on the card (board paths).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/paths.h"

namespace rec {

inline bool IsDir(const std::string& boardPath) {
  struct stat st;
  return ::stat(plat::Path(boardPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

inline bool Exists(const std::string& boardPath) {
  struct stat st;
  return ::lstat(plat::Path(boardPath).c_str(), &st) == 0;
}

// Creates the folder with mode 0777 when it does not exist.
inline bool MakeFolder(const std::string& boardPath) {
  if (IsDir(boardPath)) return true;
  if (::mkdir(plat::Path(boardPath).c_str(), 0777) == 0) return true;
  return errno == EEXIST && IsDir(boardPath);
}

// "%04d%02d%02d": a day folder's name.
inline std::string DateText(const struct tm& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return buf;
}

inline struct tm Local(time_t when) {
  struct tm t;
  localtime_r(&when, &t);
  return t;
}

}  // namespace rec

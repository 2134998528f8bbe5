/*
 * Maps absolute board paths into a directory on the host. The root is read from DVR_BOARD_ROOT on
 * first use and can be replaced later, under a mutex; with an empty root, paths pass through
 * unchanged.
 */
#include <cstdlib>
#include <mutex>

#include "platform/paths.h"

namespace plat {
namespace {
std::mutex& RootMutex() {
  static std::mutex m;
  return m;
}
std::string& RootRef() {
  static std::string* root = [] {
    const char* env = std::getenv("DVR_BOARD_ROOT");
    return new std::string(env ? env : "");
  }();
  return *root;
}
}  // namespace

std::string BoardRoot() {
  std::lock_guard<std::mutex> lock(RootMutex());
  return RootRef();
}

void SetBoardRoot(const std::string& root) {
  std::lock_guard<std::mutex> lock(RootMutex());
  // Path joins by plain appending: "/tmp/b/" is kept as "/tmp/b", so "/dev/x" becomes
  // "/tmp/b/dev/x".
  std::string r = root;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  RootRef() = r;
}

std::string Path(const std::string& boardPath) {
  std::string root = BoardRoot();
  if (root.empty() || boardPath.empty() || boardPath[0] != '/') return boardPath;
  // Already mapped (a path the application got back from the platform).
  if (boardPath.compare(0, root.size(), root) == 0 &&
      (boardPath.size() == root.size() || boardPath[root.size()] == '/'))
    return boardPath;
  return root + boardPath;
}
}  // namespace plat

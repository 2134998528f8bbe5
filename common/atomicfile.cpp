/*
 * Replace writes the new content to a temporary file through WriteAll, syncs it, renames it over
 * the target and then syncs the folder FolderOf names. Any failure up to the rename removes the
 * temporary file and returns false. The order matters: renaming before the sync could expose a
 * file whose data is not yet on disk.
 */
#include "common/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/log.h"

namespace atomicfile {
namespace {

// A write may take only part of the data, so it continues from where the last one ended. Zero
// bytes succeed at once.
bool WriteAll(int fd, const char* p, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= size_t(n);
  }
  return true;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

bool Replace(const std::string& path, const void* data, size_t size, mode_t mode,
             const std::function<void()>& beforeRename) {
  const std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) {
    DVR_ERROR("open %s failed: %s", tmp.c_str(), std::strerror(errno));
    return false;
  }
  // open's mode applies only to a file it creates, and through the umask.
  ::fchmod(fd, mode);
  bool ok = WriteAll(fd, static_cast<const char*>(data), size) && ::fsync(fd) == 0;
  // Saved because close may overwrite errno before it is logged.
  const int error = errno;
  ::close(fd);
  if (!ok) {
    DVR_ERROR("write %s failed: %s", tmp.c_str(), std::strerror(error));
    ::unlink(tmp.c_str());
    return false;
  }
  if (beforeRename) beforeRename();
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    DVR_ERROR("rename %s failed: %s", tmp.c_str(), std::strerror(errno));
    ::unlink(tmp.c_str());
    return false;
  }
  const std::string folder = FolderOf(path);
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Only logged, since the rename has already taken effect.
  if (dir < 0 || ::fsync(dir) != 0)
    DVR_ERROR("sync of %s failed: %s", folder.c_str(), std::strerror(errno));  // the new file stays
  if (dir >= 0) ::close(dir);
  return true;
}

}  // namespace atomicfile

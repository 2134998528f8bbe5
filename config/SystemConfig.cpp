#include "config/SystemConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/log.h"
#include "platform/paths.h"

namespace {
// The password is kept in the clear (the file's format requires it): the file
// is readable by its owner only.
constexpr mode_t kFileMode = 0600;

bool WriteAll(int fd, const void* data, size_t len, off_t offset) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = ::pwrite(fd, p, len, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= size_t(n);
    offset += n;
  }
  return true;
}

void SyncFolderOf(const std::string& path) {
  std::string dir = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}
}  // namespace

std::string CfgText(const char* field, std::size_t size) { return std::string(field, ::strnlen(field, size)); }

CSystemConfig::CSystemConfig() : CSystemConfig(plat::Path("/mnt/config/vezuvoz")) {}

CSystemConfig::CSystemConfig(std::string filePath) : m_path(std::move(filePath)) { LoadConfig(); }

// Other threads copy the block while the GUI thread stores single fields:
// both sides go field by field with whole-field atomic accesses.
SystemConfigData CSystemConfig::Copy() const {
  SystemConfigData d;
  CfgCopy(d, m_Data);
  return d;
}

void CSystemConfig::Store(const SystemConfigData& d) { CfgCopy(m_Data, d); }

void CSystemConfig::FillDefaults(SystemConfigData* d) {
  std::memset(d, 0, sizeof *d);
  d->m_OsdEnable = 0xFF;
  d->m_OsdEnable2 = 1;
  d->m_VideoClipTime = 4;
  d->m_Language = 7;
  d->m_Resolution = 6;
  d->m_Chroma = 6;
  d->m_Brightness = 5;
  d->m_Contrast = 5;
  d->m_Compress = 1;
  d->m_RecordMode = 1;
  d->m_VideoClipTimeMd = 1;
  d->m_CvbsOut = 1;
  d->m_VideoQuality[0] = 2;
  d->m_VideoQuality[1] = 2;
}

void CSystemConfig::LoadConfig() {
  struct stat st;
  if (::stat(m_path.c_str(), &st) != 0) {
    SetDefaultConfig();
    return;
  }
  // Only a regular file is read: a FIFO would block the open (and start-up)
  // until a writer came. Anything else is replaced like a damaged file.
  int fd = -1;
  if (S_ISREG(st.st_mode)) fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd >= 0 && ::fstat(fd, &st) != 0) st.st_mode = 0;
  if (!S_ISREG(st.st_mode)) {
    DVR_ERROR("%s is not a regular file: default settings", m_path.c_str());
    if (fd >= 0) ::close(fd);
    SetDefaultConfig();
    return;
  }
  if (fd < 0 || st.st_size != kSize) {
    if (fd >= 0) ::close(fd);
    SetDefaultConfig();
    return;
  }
  // It holds the login password in the clear: owner only, whatever mode it
  // was given.
  if ((st.st_mode & 07777) != kFileMode && ::fchmod(fd, kFileMode) != 0)
    DVR_ERROR("chmod %s failed: %s", m_path.c_str(), std::strerror(errno));
  SystemConfigData d;
  size_t got = 0;
  while (got < sizeof d) {
    ssize_t n = ::read(fd, reinterpret_cast<char*>(&d) + got, sizeof d - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(fd);
  if (got != sizeof d) {
    SetDefaultConfig();
    return;
  }
  Store(d);
}

void CSystemConfig::SetDefaultConfig() {
  SystemConfigData d;
  FillDefaults(&d);
  Store(d);
  SaveAllConfig();
}

// A whole-file write goes through a temporary file, fsync and rename, so that
// a power cut leaves the old file or the new one, never a short one.
bool CSystemConfig::SaveAllConfig() {
  std::string tmp = m_path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
  if (fd < 0) {
    DVR_ERROR("open %s failed: %s", tmp.c_str(), std::strerror(errno));
    return false;
  }
  ::fchmod(fd, kFileMode);
  SystemConfigData d = Copy();
  bool ok = WriteAll(fd, &d, sizeof d, 0) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) {
    DVR_ERROR("write %s failed: %s", tmp.c_str(), std::strerror(errno));
    ::unlink(tmp.c_str());
    return false;
  }
  OnTemporaryWritten();
  if (::rename(tmp.c_str(), m_path.c_str()) != 0) {
    DVR_ERROR("rename %s failed: %s", tmp.c_str(), std::strerror(errno));
    ::unlink(tmp.c_str());
    return false;
  }
  SyncFolderOf(m_path);
  return true;
}

bool CSystemConfig::SaveConfig(const void* field, int len) {
  const char* base = reinterpret_cast<const char*>(&m_Data);
  ptrdiff_t offset = static_cast<const char*>(field) - base;
  if (!field || len < 0 || offset < 0 || offset + len > kSize) return false;
  // A missing or damaged file would be replaced by the defaults at the next
  // start, dropping every setting: write the whole block instead.
  struct stat st;
  if (::stat(m_path.c_str(), &st) != 0 || st.st_size != kSize) return SaveAllConfig();
  if (len == 0) return true;
  int fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    DVR_ERROR("open %s failed: %s", m_path.c_str(), std::strerror(errno));
    return false;
  }
  char bytes[kSize];
  std::memcpy(bytes, base + offset, size_t(len));
  bool ok = WriteAll(fd, bytes, size_t(len), off_t(offset)) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) DVR_ERROR("write %s failed: %s", m_path.c_str(), std::strerror(errno));
  return ok;
}

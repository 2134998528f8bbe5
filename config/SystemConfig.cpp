#include "config/SystemConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/atomicfile.h"
#include "common/log.h"
#include "config/ConfigFields.h"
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

// Settings read from an erased or damaged flash: a field holding a value
// that none of its readers gives a meaning takes its default. Mended()
// names the fields changed.
class Mender {
 public:
  explicit Mender(SystemConfigData* d) : m_d(d) { CSystemConfig::FillDefaults(&m_def); }

  void Run() {
    size_t count = 0;
    const ConfigField* fields = ConfigFields(&count);
    for (size_t i = 0; i < count; ++i) {
      const ConfigField& f = fields[i];
      if (!f.mended) continue;
      for (int e = 0; e < f.count; ++e)
        if (!ConfigValueInRange(f, ConfigFieldValue(*m_d, f, e))) {
          SetConfigFieldValue(m_d, f, e, ConfigFieldValue(m_def, f, e));
          Note(f.name);
        }
    }
    Password();
    Mask();
    Plate();
  }
  const std::string& Mended() const { return m_mended; }

 private:
  void Note(const char* name) {
    if (m_mended.find(name) != std::string::npos) return;
    if (!m_mended.empty()) m_mended += ' ';
    m_mended += name;
  }
  // A text longer than its field allows is cut there (a text without its
  // NUL included); the rest of the field becomes zero.
  void Cut(const char* name, char* field, size_t size, size_t keep) {
    if (::strnlen(field, size) <= keep) return;
    std::memset(field + keep, 0, size - keep);
    Note(name);
  }

  // A password the keyboard cannot type would lock the menus for good: it
  // counts as not set.
  void Password() {
    char* pw = m_d->m_Password;
    Cut("m_Password", pw, sizeof m_d->m_Password, size_t(FindConfigField("m_Password")->max));
    for (size_t i = 0; i < sizeof m_d->m_Password && pw[i]; ++i)
      if (!std::strchr(CSystemConfig::kPasswordCharacters, pw[i])) {
        std::memset(pw, 0, sizeof m_d->m_Password);
        Note("m_Password");
        return;
      }
  }

  // A mask row has a bit for each of the 20 grid columns and nothing else.
  void Mask() {
    for (int cam = 0; cam < 2; ++cam)
      for (int row = 0; row < 15; ++row) {
        int32_t& w = m_d->m_MdMask[19 * cam + row];
        if (uint32_t(w) >> 20) {
          w = m_def.m_MdMask[19 * cam + row];
          Note("m_MdMask");
        }
      }
  }

  // Printable UTF-8 text of at most 10 characters, room for its NUL left.
  void Plate() {
    char* plate = m_d->m_PlateNumber;
    const size_t size = sizeof m_d->m_PlateNumber;
    const auto* s = reinterpret_cast<const unsigned char*>(plate);
    const size_t n = ::strnlen(plate, size);
    const size_t most = size_t(FindConfigField("m_PlateNumber")->max);
    size_t at = 0;
    for (size_t chars = 0; at < n && chars < most; ++chars) {
      size_t len = Utf8CharBytes(s + at, n - at);
      if (len == 0) {
        std::memset(plate, 0, size);
        Note("m_PlateNumber");
        return;
      }
      if (at + len >= size) break;
      at += len;
    }
    Cut("m_PlateNumber", plate, size, at);
  }

  SystemConfigData* m_d;
  SystemConfigData m_def;
  std::string m_mended;
};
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

void CSystemConfig::FillDefaults(SystemConfigData* d) { ConfigDefaults(d); }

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
  Mender mend(&d);
  mend.Run();
  Store(d);
  if (!mend.Mended().empty()) {
    DVR_INFO("settings out of range, defaults for: %s", mend.Mended().c_str());
    SaveAllConfig();
  }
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
  SystemConfigData d = Copy();
  return atomicfile::Replace(m_path, &d, sizeof d, kFileMode, [this] { OnTemporaryWritten(); });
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

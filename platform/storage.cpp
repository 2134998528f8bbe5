/*
 * Measures a mounted card and decides whether it holds exFAT. MeasureFs asks the platform first
 * and falls back to statfs. A FUSE mount does not show its real format there, so IsExfatFuseMount
 * looks it up in the mount table from ReadMounts and, if need be, in the device's boot sector.
 */
#include "platform/storage.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/paths.h"

namespace plat {
namespace {
// mountinfo escapes blanks and backslashes as \ooo.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // "\040" gives 4 * 8 = 32, a blank. A backslash without three octal digits after it is copied
    // unchanged.
    if (s[i] == '\\' && i + 3 < s.size()) {
      int v = 0;
      bool ok = true;
      for (int k = 1; k <= 3; ++k) {
        char c = s[i + size_t(k)];
        if (c < '0' || c > '7') ok = false;
        v = v * 8 + (c - '0');
      }
      if (ok) {
        out += char(v);
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool HasExfatBootSector(const std::string& device) {
  int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char sector[11] = {};
  ssize_t n = ::pread(fd, sector, sizeof sector, 0);
  ::close(fd);
  // The name fills bytes 3 to 10 of the sector, hence the 11 bytes read.
  return n == ssize_t(sizeof sector) && std::memcmp(sector + 3, "EXFAT   ", 8) == 0;
}
}  // namespace

std::vector<MountEntry> ReadMounts() {
  std::vector<MountEntry> out;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string id, parent, devno, root, mountPoint, options, field;
    if (!(f >> id >> parent >> devno >> root >> mountPoint >> options)) continue;
    // The number of optional fields varies from line to line; "-" marks their end.
    while (f >> field && field != "-") {
    }
    std::string type, src;
    if (!(f >> type >> src)) continue;
    // Unescaped only after the split, since a decoded blank would break a field in two.
    out.push_back({Unescape(mountPoint), type, Unescape(src)});
  }
  return out;
}

bool IsExfatFuseMount(const std::string& realPath) {
  char resolved[PATH_MAX];
  // The mount table holds resolved paths, so links must be followed before comparing. Only a mount
  // point itself matches, not a folder below it.
  if (!::realpath(realPath.c_str(), resolved)) return false;
  // The last entry for a mount point is the one on top.
  std::string fstype, source;
  for (const MountEntry& m : ReadMounts()) {
    if (m.mountPoint == resolved) {
      fstype = m.fsType;
      source = m.source;
    }
  }
  if (fstype == "fuse.exfat" || fstype == "fuseblk.exfat" || fstype == "exfat") return true;
  // A plain fuseblk does not name its format, so the device itself has to be read.
  return fstype == "fuseblk" && HasExfatBootSector(source);
}

bool MeasureFs(const std::string& boardPath, FsUsage* out) {
  std::string real = Path(boardPath);
  if (MeasurePlatformCard(real, out)) return true;
  struct statfs st;
  if (::statfs(real.c_str(), &st) != 0) return false;
  out->blocks = uint64_t(st.f_blocks);
  out->blockSize = uint64_t(st.f_bsize);
  out->freeBlocks = uint64_t(st.f_bfree);
  out->readOnly = (st.f_flags & ST_RDONLY) != 0;
  unsigned long type = (unsigned long)st.f_type & 0xFFFFFFFFUL;
  // The mount table is read only for a FUSE mount.
  out->exfat = type == kExfatMagic || (type == kFuseMagic && IsExfatFuseMount(real));
  return true;
}

}  // namespace plat

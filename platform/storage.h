#pragma once
// Card file-system seam: size and type of a mounted card.
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct FsUsage {
  uint64_t blocks = 0;
  uint64_t blockSize = 0;
  uint64_t freeBlocks = 0;  // including the blocks reserved for the superuser
  bool exfat = false;
  bool readOnly = false;  // mounted read-only (a write-protected card)
};

// The kernel's exFAT driver, as statfs reports it.
constexpr unsigned long kExfatMagic = 0x2011BAB0UL;
constexpr unsigned long kFuseMagic = 0x65735546UL;

// statfs on a board path; exfat is set for the kernel's exFAT and for an
// exFAT mounted through FUSE. false when the path cannot be measured.
bool MeasureFs(const std::string& boardPath, FsUsage* out);

// A card that the platform measures itself, where statfs cannot (the
// simulated board's folder cards): true with *out filled in; false for any
// other path (on the board: always).
bool MeasurePlatformCard(const std::string& realPath, FsUsage* out);

// The FUSE part of the check, on a real path: the mount there is FUSE with an
// exFAT subtype, or a FUSE block mount whose device holds an exFAT boot sector.
bool IsExfatFuseMount(const std::string& realPath);

// The mounts of this process (/proc/self/mountinfo), in mount order.
struct MountEntry {
  std::string mountPoint, fsType, source;
};
std::vector<MountEntry> ReadMounts();

}  // namespace plat

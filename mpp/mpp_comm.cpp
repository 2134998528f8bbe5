/*
 * Reads kernel-module parameters from sysfs and creates video-buffer pools for camera input, sized
 * from picture, pixel format and alignment.
 */
#include "mpp/mpp_comm.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "platform/devices.h"
#include "platform/mpi/mpi_vb.h"
#include "platform/paths.h"

// Returns the number of bytes read, not the value, or -1. A parameter that cannot be reached
// leaves the default in *out; a failed read leaves 0.
int Mpp_COMM_Get_Mod_Param(const char* module, const char* param, int defaultValue, int* out) {
  static const char* kFn = "Mpp_COMM_Get_Mod_Param";
  if (out) *out = defaultValue;
  if (!module || !param || !out) return -1;
  char path[256];
  std::snprintf(path, sizeof path, "/sys/module/%s/parameters/%s", module, param);
  if (::access(plat::Path(path).c_str(), R_OK) != 0) {
    // Saved first, since logging may change errno.
    int e = errno;
    DVR_INFO("[%s] couldn't access: %s, errno = %d (%s)\n", kFn, path, e, std::strerror(e));
    return -1;
  }
  int fd = plat::Open(path, O_RDONLY);
  if (fd < 0) {
    int e = errno;
    DVR_ERROR("[%s] fail to open %s\n", kFn, path);
    DVR_ERROR("[%s]   errno = %d (%s)\n", kFn, e, std::strerror(e));
    return -1;
  }
  // At most four characters are read, and the fifth byte stays zero to end the string: "60" with a
  // newline gives 60 and returns 3.
  char buf[5] = {0};
  ssize_t n = plat::Read(fd, buf, 4);
  if (n < 0) {
    int e = errno;
    DVR_ERROR("[%s] read faid. errno = %d (%s)\n", kFn, e, std::strerror(e));
    *out = 0;
  } else {
    *out = std::atoi(buf);
  }
  plat::Close(fd);
  return int(n);
}

int Mpp_COMM_GetVbBlkSize(int width, int height, int pixelFormat, int align) {
  if (pixelFormat != 22 && pixelFormat != 23) {
    DVR_ERROR("pixel format[%d] input failed!\n", pixelFormat);
    return -1;
  }
  if (align <= 0) align = 1;
  int w = width == 704 ? 720 : width;
  // Both sides round up: 1920x1080 aligned to 128 becomes 1920x1152, or 3317760 bytes in format
  // 23. The 64-bit product lets the check below catch sizes beyond an int.
  int64_t w2 = (int64_t(w) + align - 1) / align * align;
  int64_t h2 = (int64_t(height) + align - 1) / align * align;
  int64_t size = pixelFormat == 22 ? w2 * h2 * 2 : w2 * h2 * 3 / 2;
  return size > 0x7FFFFFFF ? -1 : int(size);
}

// The pool stays until it is destroyed by id, as the manager's ReleaseKit does.
int Mpp_COMM_CreateViChnPool(int chn, int blkCnt, int width, int height, int pixelFormat, int align) {
  int size = Mpp_COMM_GetVbBlkSize(width, height, pixelFormat, align);
  if (size < 0) return -1;
  char name[32];
  std::snprintf(name, sizeof name, "viM_%d[%d]", chn, blkCnt);
  VB_POOL pool = FY_MPI_VB_CreatePoolEx(FY_U32(size), FY_U32(blkCnt), nullptr, name);
  if (pool == VB_INVALID_POOLID) {
    DVR_ERROR("[VI: %d] Create user VB(u32BlkSize=%d,u32BlkCnt=%d) failed!\n", chn, size, blkCnt);
    return -1;
  }
  return int(pool);
}

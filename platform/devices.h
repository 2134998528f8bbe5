#pragma once
// Device seam: open/ioctl/mmap/read/write/close on device nodes. On the board
// they are libc 1:1; on the simulated board the path is mapped into the
// board's root and a few devices are emulated in-process behind real
// descriptors (see platform/sim/devices_sim.h).
#include <sys/types.h>

#include <cstddef>

namespace plat {
int Open(const char* boardPath, int flags, mode_t mode = 0);
int Ioctl(int fd, unsigned long request, void* arg);
void* Mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
int Munmap(void* addr, size_t length);
ssize_t Read(int fd, void* buf, size_t count);
ssize_t Write(int fd, const void* buf, size_t count);
int Close(int fd);
}  // namespace plat

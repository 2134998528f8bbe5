/*
 * Routes the application's device calls either to an emulator or to the real system call. An
 * emulator is registered under a board path; opening that path ties the new descriptor to it, and
 * later calls find it by descriptor until Close removes the tie. Descriptors without an emulator
 * go straight to the kernel.
 */
#include "platform/sim/devices_sim.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/devices.h"
#include "platform/paths.h"

namespace sim {
namespace {
// Each descriptor shares ownership of its emulator, so replacing or removing a path affects later
// opens only, and open descriptors keep the one they started with.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<DeviceEmulator>> byPath;
  std::map<int, std::shared_ptr<DeviceEmulator>> byFd;
};
Registry& Reg() {
  static Registry* r = new Registry;  // lives as long as any descriptor may
  return *r;
}
std::shared_ptr<DeviceEmulator> ForFd(int fd) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.byFd.find(fd);
  return it == r.byFd.end() ? nullptr : it->second;
}
}  // namespace

// Default for devices without a mapping of their own: maps the node file itself.
void* DeviceEmulator::Mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  return ::mmap(addr, length, prot, flags, fd, offset);
}

ssize_t DeviceEmulator::Write(int fd, const void* buf, size_t count) { return ::write(fd, buf, count); }

void RegisterDevice(const std::string& boardPath, std::shared_ptr<DeviceEmulator> emulator) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (emulator)
    r.byPath[boardPath] = std::move(emulator);
  else
    r.byPath.erase(boardPath);
}

std::shared_ptr<DeviceEmulator> FindDevice(const std::string& boardPath) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.byPath.find(boardPath);
  return it == r.byPath.end() ? nullptr : it->second;
}
}  // namespace sim

namespace plat {

int Open(const char* boardPath, int flags, mode_t mode) {
  if (!boardPath) {
    errno = EFAULT;
    return -1;
  }
  std::shared_ptr<sim::DeviceEmulator> emu = sim::FindDevice(boardPath);
  std::string real = Path(boardPath);
  int fd;
  if (emu) {
    // The node file stands for the device: it is never created by an open.
    fd = ::open(real.c_str(), (flags & ~(O_CREAT | O_TRUNC | O_EXCL)) | O_CLOEXEC);
  } else {
    fd = ::open(real.c_str(), flags | O_CLOEXEC, mode);
  }
  if (fd < 0 || !emu) return fd;
  {
    sim::Registry& r = sim::Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.byFd[fd] = emu;
  }
  // Called after the lock is released and the descriptor is entered, so the emulator may already
  // use the registry or calls on fd.
  emu->OnOpen(fd);
  return fd;
}

int Ioctl(int fd, unsigned long request, void* arg) {
  if (auto emu = sim::ForFd(fd)) return emu->Ioctl(fd, request, arg);
  return ::ioctl(fd, request, arg);
}

void* Mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  if (auto emu = sim::ForFd(fd)) return emu->Mmap(addr, length, prot, flags, fd, offset);
  return ::mmap(addr, length, prot, flags, fd, offset);
}

// Gets no descriptor and so cannot find an emulator: whatever an emulator's Mmap returns must be
// something the kernel can unmap.
int Munmap(void* addr, size_t length) { return ::munmap(addr, length); }

ssize_t Read(int fd, void* buf, size_t count) { return ::read(fd, buf, count); }

ssize_t Write(int fd, const void* buf, size_t count) {
  if (auto emu = sim::ForFd(fd)) return emu->Write(fd, buf, count);
  return ::write(fd, buf, count);
}

int Close(int fd) {
  std::shared_ptr<sim::DeviceEmulator> emu;
  {
    sim::Registry& r = sim::Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.byFd.find(fd);
    if (it != r.byFd.end()) {
      emu = it->second;
      // The entry goes before the real close, since the kernel may hand the same number to another
      // thread's Open right afterwards, and erasing later would remove the new entry. OnClose
      // still sees an open descriptor.
      r.byFd.erase(it);
    }
  }
  if (emu) emu->OnClose(fd);
  return ::close(fd);
}

}  // namespace plat

#pragma once
// Devices the simulated board emulates in-process. Each sits behind a real
// descriptor opened on its node file under the board's dev folder (so the
// device is present exactly when the node exists); ioctl and mmap on that
// descriptor go to the emulator.
#include <sys/types.h>

#include <memory>
#include <string>

namespace sim {

class DeviceEmulator {
 public:
  virtual ~DeviceEmulator() = default;
  virtual void OnOpen(int fd) { (void)fd; }
  virtual void OnClose(int fd) { (void)fd; }
  // -1 with errno on failure, as ioctl.
  virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
  // Default: a real write into the node file.
  virtual ssize_t Write(int fd, const void* buf, size_t count);
  // Default: a real mapping of the node file.
  virtual void* Mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
};

// Registers (or with nullptr removes) the emulator for a board path such as
// "/dev/watchdog". Descriptors already open keep their emulator.
void RegisterDevice(const std::string& boardPath, std::shared_ptr<DeviceEmulator> emulator);
std::shared_ptr<DeviceEmulator> FindDevice(const std::string& boardPath);

}  // namespace sim

// The seams on the board itself: identity paths, libc devices, the shell,
// the kernel's clocks, its hot-plug socket and statfs for the cards. Built
// only with DVR_PLATFORM=board.
#include <fcntl.h>
#include <linux/netlink.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "platform/board.h"
#include "platform/clock.h"
#include "platform/commands.h"
#include "platform/devices.h"
#include "platform/paths.h"
#include "platform/storage.h"
#include "platform/uevent.h"

namespace plat {
std::string Path(const std::string& boardPath) { return boardPath; }
std::string BoardRoot() { return ""; }
void SetBoardRoot(const std::string&) {}

// O_CLOEXEC is added to every open so that programs started through System, Popen or Exec do not
// inherit device descriptors.
int Open(const char* p, int flags, mode_t mode) { return ::open(p, flags | O_CLOEXEC, mode); }
int Ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
void* Mmap(void* a, size_t l, int p, int f, int fd, off_t o) { return ::mmap(a, l, p, f, fd, o); }
int Munmap(void* a, size_t l) { return ::munmap(a, l); }
ssize_t Read(int fd, void* b, size_t n) { return ::read(fd, b, n); }
ssize_t Write(int fd, const void* b, size_t n) { return ::write(fd, b, n); }
int Close(int fd) { return ::close(fd); }

// The result is the raw wait status: a command that exits with 1 gives 256, not 1.
int System(const char* command) { return ::system(command); }
FILE* Popen(const char* command, const char* mode) { return ::popen(command, mode); }
int Pclose(FILE* f) { return ::pclose(f); }

// Forks and executes the program directly, so no shell interprets the arguments. Output is
// appended to *out, which is not cleared first.
int Exec(const std::vector<std::string>& argv, std::string* out) {
  if (argv.empty()) return -1;
  int pipefd[2] = {-1, -1};
  if (out && ::pipe2(pipefd, O_CLOEXEC) != 0) return -1;
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // dup2 leaves descriptor 1 open across the exec, while both original pipe ends close by
    // themselves.
    if (out) ::dup2(pipefd[1], 1);
    // execvp wants a null-terminated array of pointers; the characters still belong to argv.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  // The parent has to drop its write end or read would never report end of file. Reading comes
  // before waiting because a child that fills the pipe would block and never exit.
  if (out) {
    ::close(pipefd[1]);
    char buf[512];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) out->append(buf, size_t(n));
    ::close(pipefd[0]);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  // A child ended by a signal gives -1. A program that could not be executed gives 127, from the
  // child's _exit.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TimeSource& DefaultTimeSource() {
  // Never deleted, so the clock stays usable while static objects are being destroyed at exit.
  static KernelTime* t = new KernelTime;
  return *t;
}
int KernelTime::SetNow(const WallTime& t) {
  timeval tv{time_t(t.sec), suseconds_t(t.usec)};
  return settimeofday(&tv, nullptr);
}

std::unique_ptr<UeventSocket> OpenUeventSocket() {
  int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  if (fd < 0) {
    DVR_ERROR("error getting socket: %s", std::strerror(errno));
    return nullptr;
  }
  int size = UeventSocket::kSocketBuffer;
  // The forced variant may exceed the system's buffer limit but needs privilege; without it the
  // plain option is used, which the kernel caps.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_nl addr{};
  addr.nl_family = AF_NETLINK;
  // This is the socket's netlink address, so a second uevent socket bound the same way in this
  // process would fail while the first is open.
  addr.nl_pid = ::getpid();
  // Multicast group 1 carries the kernel's own uevents.
  addr.nl_groups = 1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    DVR_ERROR("bind failed: %s", std::strerror(errno));
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<UeventSocket>(fd, true);
}

bool MeasurePlatformCard(const std::string&, FsUsage*) { return false; }

void BoardInit() {}
bool BoardPresent(std::string*) { return true; }
void BoardStartServices() {}
int StopRequestFd() { return -1; }
}  // namespace plat

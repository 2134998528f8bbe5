#pragma once
// Hot-plug seam: the socket on which the kernel announces devices coming and
// going ("add@/devices/...", "remove@/devices/..." followed by NUL-separated
// KEY=VALUE fields). On the board: NETLINK_KOBJECT_UEVENT, kernel group,
// messages from the kernel only. On the simulated board: a datagram socket
// of the board on which dvr-sim sends the same messages.
#include <memory>
#include <string>

namespace plat {

class UeventSocket {
 public:
  enum Result {
    kMessage,  // *msg holds one message (its NUL-separated fields, NUL-terminated)
    kWoken,    // Wake() was called
    kLost,     // the kernel dropped events (ENOBUFS): the caller rescans
    kFailed,   // the socket is unusable; further calls return kFailed at once
  };
  // Takes the socket. netlink: only the kernel (port 0) is heard; otherwise
  // (a local datagram socket) only senders running as root or as this user.
  UeventSocket(int fd, bool netlink);
  virtual ~UeventSocket();
  UeventSocket(const UeventSocket&) = delete;
  UeventSocket& operator=(const UeventSocket&) = delete;

  // Blocks until a message, a wake-up or an error.
  virtual Result Receive(std::string* msg);
  // Ends a blocked Receive (and the next one) with kWoken. Thread-safe.
  virtual void Wake();

  // Large enough for any single uevent (the kernel's limit is 2 KiB of fields).
  static constexpr size_t kMessageMax = 16384;
  // Receive buffer of the socket: one insertion sends a burst of events.
  static constexpr int kSocketBuffer = 1 << 20;

 private:
  int m_fd;
  int m_wake;
  bool m_netlink;
  bool m_failed = false;
};

// Opens the board's hot-plug socket; nullptr with the error logged.
std::unique_ptr<UeventSocket> OpenUeventSocket();

}  // namespace plat

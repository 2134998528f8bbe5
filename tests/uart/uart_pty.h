/*
 * Lets a test play the device at the far end of a board's serial port: what it writes to the
 * master arrives at the port as input, and what the module sends is read back here.
 */
#pragma once
// A pseudo-terminal whose slave end the board links as dev/ttySn.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace uarttest {

struct Pty {
  Pty(const dvrtest::ScopedBoard& board, const char* name, bool crTranslation) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0);
    ::grantpt(master);
    ::unlockpt(master);
    char path[128];
    ::ptsname_r(master, path, sizeof path);
    // Keeping this end open means the terminal is not hung up when the module closes its own
    // descriptor, so the test can go on reading and the module can open the port again.
    slave = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);  // held, never read
    struct termios t;
    ::tcgetattr(slave, &t);
    if (crTranslation)
      t.c_iflag |= ICRNL;
    else
      t.c_iflag &= ~ICRNL;
    ::tcsetattr(slave, TCSANOW, &t);
    std::filesystem::create_symlink(path, board / ("dev/" + std::string(name)));
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  void Write(const std::string& bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Reads until n bytes came or timeoutMs passed, then what trails within 30 ms.
  std::string Read(size_t n, int timeoutMs = 3000) const {
    std::string out;
    auto start = std::chrono::steady_clock::now();
    // Waits in slices of 10 ms to check the deadline. The result may be longer than n, which lets
    // callers notice surplus bytes.
    while (out.size() < n && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeoutMs))
      ReadFor(&out, 10);
    ReadFor(&out, 30);
    return out;
  }
  void ReadFor(std::string* out, int ms) const {
    pollfd p{master, POLLIN, 0};
    // The wait starts afresh after each chunk, so reading ends after ms of silence, not ms in
    // total.
    while (::poll(&p, 1, ms) > 0) {
      char buf[4096];
      ssize_t r = ::read(master, buf, sizeof buf);
      if (r <= 0) return;
      out->append(buf, size_t(r));
    }
  }
  int master = -1;
  int slave = -1;
};

}  // namespace uarttest

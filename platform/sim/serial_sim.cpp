/*
 * Emulates the board's two serial ports with pseudo-terminals and lets a control request talk to
 * whatever has the slave end open. CreateSerialPorts must come first: it opens the masters, links
 * the slaves and registers the verb, and StartSerialPorts does nothing without a master. One
 * thread then moves incoming bytes into each port's output buffer and log. SerialVerb writes to
 * the master itself but takes the answer from that buffer, so without the thread it sees nothing
 * come back. The mutex guards the buffers that the two share.
 */
#include "platform/sim/serial_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/log.h"
#include "platform/sim/control.h"

namespace fs = std::filesystem;

namespace sim {
namespace {
// A master of -1 marks a port that was not created. The output buffer grows until the next serial
// verb clears it.
struct Port {
  int master = -1;
  int slave = -1;  // held so the master never sees a hang-up
  std::string output;
  FILE* log = nullptr;
};
struct Ports {
  std::mutex mutex;
  Port port[2];
  std::thread thread;
  int wake[2] = {-1, -1};
};
// Allocated once and never deleted: destroying a std::thread that is still joinable at exit would
// terminate the process.
Ports& P() {
  static Ports* p = new Ports;
  return *p;
}

void Collect() {
  Ports& s = P();
  while (true) {
    // Slot 0 is the wake pipe and port i sits in slot i + 1. poll skips negative descriptors, so a
    // port that was not created stays silent.
    pollfd p[3] = {{s.wake[0], POLLIN, 0}, {s.port[0].master, POLLIN, 0}, {s.port[1].master, POLLIN, 0}};
    int r = ::poll(p, 3, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || p[0].revents) return;
    for (int i = 0; i < 2; ++i) {
      if (!(p[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[512];
      ssize_t n = ::read(s.port[i].master, buf, sizeof buf);
      if (n <= 0) {
        // Cannot happen while the board holds the slave end; do not spin.
        pollfd w{s.wake[0], POLLIN, 0};
        // The wait on the wake pipe doubles as the pause, so a stop request still ends the thread
        // during it.
        if (::poll(&w, 1, 100) > 0) return;
        continue;
      }
      std::lock_guard<std::mutex> lock(s.mutex);
      s.port[i].output.append(buf, size_t(n));
      if (s.port[i].log) {
        std::fwrite(buf, 1, size_t(n), s.port[i].log);
        std::fflush(s.port[i].log);
      }
    }
  }
}

ControlReply SerialVerb(const std::vector<std::string>& args) {
  if (args.size() < 2 || (args[0] != "1" && args[0] != "2"))
    return {2, "usage: serial 1|2 LINE [WAIT_MS]\n"};
  int i = args[0] == "1" ? 0 : 1;
  // atoi gives 0 for text that is no number, so "abc", "0" and "-5" all end up as 1000 ms.
  int waitMs = args.size() > 2 ? std::atoi(args[2].c_str()) : 1000;
  if (waitMs <= 0) waitMs = 1000;
  Ports& s = P();
  if (s.port[i].master < 0) return {1, "the board has no ttyS" + args[0] + "\n"};
  std::string line = UnescapeLine(args[1]);
  {
    // Cleared before the line is sent, so the answer holds no output from before this request.
    std::lock_guard<std::mutex> lock(s.mutex);
    s.port[i].output.clear();
  }
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(s.port[i].master, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {1, std::string("cannot write to the port: ") + std::strerror(errno) + "\n"};
    done += size_t(n);
  }
  auto start = std::chrono::steady_clock::now();
  auto lastChange = start;
  size_t seen = 0;
  std::string got;
  while (true) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto now = std::chrono::steady_clock::now();
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      got = s.port[i].output;
    }
    if (got.size() != seen) {
      seen = got.size();
      lastChange = now;
    }
    if (now - start >= std::chrono::milliseconds(waitMs)) break;
    // Quiet counts only once something has arrived. If the last bytes come 40 ms after the send,
    // the answer ends at about 340 ms; a silent port takes the full waitMs.
    if (seen > 0 && now - lastChange >= std::chrono::milliseconds(300)) break;
  }
  return {0, EscapeBytes(got)};
}
}  // namespace

// A lone backslash at the end and unknown escapes such as \q are kept as they stand.
std::string UnescapeLine(const std::string& t) {
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '\\' || i + 1 == t.size()) {
      out += t[i];
      continue;
    }
    char c = t[++i];
    switch (c) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '0': out += '\0'; break;
      case '\\': out += '\\'; break;
      case 'x':
        // Both hex digits must be present: \x41 becomes the single byte 'A', while \xG1 stays as
        // written. The casts are needed because isxdigit is undefined for negative char values.
        if (i + 2 < t.size() && std::isxdigit((unsigned char)t[i + 1]) && std::isxdigit((unsigned char)t[i + 2])) {
          out += char(std::strtol(t.substr(i + 1, 2).c_str(), nullptr, 16));
          i += 2;
        } else {
          out += "\\x";
        }
        break;
      default: out += '\\'; out += c;
    }
  }
  return out;
}

// A line feed is shown as \n and followed by a real line break. Other bytes outside printable
// ASCII become \xHH, and a non-empty result always ends with a line break.
std::string EscapeBytes(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n\n";
    else if (c == '\\') out += "\\\\";
    else if (c >= 0x20 && c < 0x7f) out += char(c);
    else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

bool CreateSerialPorts(const std::string& root) {
  Ports& s = P();
  bool ok = true;
  for (int i = 0; i < 2; ++i) {
    // Ports that already exist are skipped, so another call retries only those that failed. A
    // failure on one port does not keep the other from being made.
    if (s.port[i].master >= 0) continue;
    std::string name = "ttyS" + std::to_string(i + 1);
    fs::path link = fs::path(root) / "dev" / name;
    int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0 || ::grantpt(m) != 0 || ::unlockpt(m) != 0) {
      DVR_ERROR("[sim] no pseudo-terminal for %s: %s", name.c_str(), std::strerror(errno));
      if (m >= 0) ::close(m);
      ok = false;
      continue;
    }
    char slaveName[128];
    if (::ptsname_r(m, slaveName, sizeof slaveName) != 0) {
      ::close(m);
      ok = false;
      continue;
    }
    std::error_code ec;
    // A link left by an earlier run would make create_symlink fail.
    fs::remove(link, ec);
    fs::create_symlink(slaveName, link, ec);
    if (ec) {
      DVR_ERROR("[sim] cannot link %s: %s", link.c_str(), ec.message().c_str());
      ::close(m);
      ok = false;
      continue;
    }
    // Stored only after the link exists, so a master of 0 or more means the port can be reached by
    // its name.
    s.port[i].master = m;
    s.port[i].slave = ::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    s.port[i].log = std::fopen((fs::path(root) / "run" / (name + ".log")).c_str(), "ae");
  }
  RegisterControl("serial", SerialVerb);
  return ok;
}

void StartSerialPorts() {
  Ports& s = P();
  if (s.thread.joinable() || (s.port[0].master < 0 && s.port[1].master < 0)) return;
  if (::pipe2(s.wake, O_CLOEXEC) != 0) return;
  s.thread = std::thread(Collect);
}

void StopSerialPorts() {
  Ports& s = P();
  if (!s.thread.joinable()) return;
  // Any event on the pipe ends Collect, so the byte's value does not matter.
  char c = 1;
  (void)!::write(s.wake[1], &c, 1);
  s.thread.join();
}

}  // namespace sim

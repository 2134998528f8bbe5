/*
 * Lets other processes give orders to a running simulated board over an abstract Unix socket. One
 * thread accepts connections and serves them one after another: it reads a line, splits it at
 * tabs, looks up the verb and sends back a status line followed by text. Closing the connection
 * marks the end of the reply, and the client reads until then. A pipe wakes the thread when the
 * server is to stop.
 */
#include "platform/sim/control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "common/log.h"
#include "platform/sim/board_sim.h"

namespace sim {
namespace {
// The mutex guards only verbs. The other members are used by the start and stop calls without a
// lock, so those calls must not overlap; listenFd is -1 while no server runs.
struct Server {
  std::mutex mutex;
  std::map<std::string, ControlHandler> verbs;
  std::thread thread;
  int listenFd = -1;
  int wake[2] = {-1, -1};
};
Server& S() {
  static Server* s = new Server;
  return *s;
}

// The length covers just the bytes used, because in an abstract name trailing zeros would count as
// part of it. Names that are too long are cut, and in the same way for server and client, as both
// come through here.
socklen_t MakeAddr(const std::string& name, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  std::size_t n = std::min(name.size(), sizeof(addr->sun_path) - 2);
  std::memcpy(addr->sun_path + 1, name.data(), n);  // abstract: leading NUL
  return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + n);
}

// Keeps empty fields: "a", two tabs and "b" give three strings. Even an empty line gives one, so
// Serve can rely on args[0].
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return out;
}

bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a peer that has gone into an error return instead of a SIGPIPE that would
    // end the process.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

// Reads until a newline, EOF or the deadline.
bool ReadLine(int fd, std::string* line, int timeoutMs) {
  char buf[4096];
  while (line->find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    // The timeout starts anew with each wait, so it limits the silence between chunks and not the
    // whole request.
    int r = ::poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    // A peer that ends its side without a newline still has its text taken as the request,
    // provided some arrived.
    if (n <= 0) return !line->empty();
    line->append(buf, std::size_t(n));
    if (line->size() > (1 << 20)) return false;
  }
  line->erase(line->find('\n'));
  return true;
}

void Serve(int client) {
  std::string line;
  ControlReply reply;
  if (!ReadLine(client, &line, 5000)) {
    reply = {2, "no request"};
  } else {
    std::vector<std::string> args = Split(line);
    ControlHandler handler;
    {
      std::lock_guard<std::mutex> lock(S().mutex);
      auto it = S().verbs.find(args[0]);
      if (it != S().verbs.end()) handler = it->second;
    }
    // The handler runs on the server thread after the lock is released, so it may register verbs;
    // other clients wait until it returns.
    if (!handler) {
      reply = {2, "unknown verb: " + args[0]};
    } else {
      args.erase(args.begin());
      reply = handler(args);
    }
  }
  WriteAll(client, std::to_string(reply.status) + "\n" + reply.text);
  ::close(client);
}

void Loop() {
  Server& s = S();
  while (true) {
    pollfd p[2] = {{s.listenFd, POLLIN, 0}, {s.wake[0], POLLIN, 0}};
    int r = ::poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      DVR_ERROR("[sim] control socket poll failed: %s", std::strerror(errno));
      return;
    }
    // Checked before the listening socket, so a stop takes precedence over a waiting client.
    if (p[1].revents) return;
    if (p[0].revents & POLLIN) {
      int client = ::accept4(s.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) Serve(client);
    }
  }
}
}  // namespace

void RegisterControl(const std::string& verb, ControlHandler handler) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().verbs[verb] = std::move(handler);
}

bool StartControlServer(const std::string& root) {
  Server& s = S();
  if (s.listenFd >= 0) return true;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr;
  socklen_t len = MakeAddr(ControlSocketName(root), &addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 8) != 0) {
    DVR_ERROR("[sim] control socket for %s: %s", root.c_str(), std::strerror(errno));
    ::close(fd);
    return false;
  }
  if (::pipe2(s.wake, O_CLOEXEC) != 0) {
    ::close(fd);
    return false;
  }
  // Set before the thread starts, because Loop reads it at once.
  s.listenFd = fd;
  s.thread = std::thread(Loop);
  return true;
}

// Must not be called from a control handler, which runs on the very thread joined here. The
// descriptors are closed only after the join, so Loop cannot poll a number that has been closed or
// reused.
void StopControlServer() {
  Server& s = S();
  if (s.listenFd < 0) return;
  char c = 1;
  (void)!::write(s.wake[1], &c, 1);
  if (s.thread.joinable()) s.thread.join();
  ::close(s.listenFd);
  ::close(s.wake[0]);
  ::close(s.wake[1]);
  s.listenFd = -1;
}

ControlReply ControlRequest(const std::string& root, const std::vector<std::string>& verbAndArgs,
                            int timeoutMs) {
  ControlReply reply{-1, ""};
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return reply;
  sockaddr_un addr;
  socklen_t len = MakeAddr(ControlSocketName(root), &addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    reply.text = "no running dvr on the board " + root;
    ::close(fd);
    return reply;
  }
  std::string line;
  // Nothing is escaped, so arguments must not contain tabs or newlines.
  for (const auto& a : verbAndArgs) line += (line.empty() ? "" : "\t") + a;
  line += "\n";
  std::string answer;
  if (WriteAll(fd, line)) {
    char buf[4096];
    while (true) {
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, timeoutMs);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      answer.append(buf, std::size_t(n));
    }
  }
  ::close(fd);
  // Only the first newline separates: "3", newline, "a", newline, "b" gives status 3 and a text of
  // two lines.
  std::size_t nl = answer.find('\n');
  if (nl == std::string::npos) {
    reply.text = "no answer from the board";
    return reply;
  }
  reply.status = std::atoi(answer.substr(0, nl).c_str());
  reply.text = answer.substr(nl + 1);
  return reply;
}

}  // namespace sim

#include "main/IrRemote.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/keycodes.h"
#include "common/log.h"
#include "platform/devices.h"

IrRemoteReader::IrRemoteReader(std::string boardPath, KeySink sink)
    : m_path(std::move(boardPath)), m_sink(std::move(sink)) {}

IrRemoteReader::~IrRemoteReader() { Stop(); }

bool IrRemoteReader::Start() {
  if (m_thread.joinable()) return true;
  if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  m_running = true;
  try {
    m_thread = std::thread(&IrRemoteReader::Run, this);
  } catch (...) {
    m_running = false;
    return false;
  }
  return true;
}

void IrRemoteReader::Stop() {
  if (m_thread.joinable()) {
    char c = 1;
    (void)!::write(m_wake[1], &c, 1);
    m_thread.join();
  }
  for (int& fd : m_wake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

bool IrRemoteReader::WaitWake(int ms) {
  pollfd p{m_wake[0], POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

void IrRemoteReader::OnValue(uint32_t value, int64_t ms) {
  int key = keys::FromRemoteCode(value);
  if (!key) return;  // synchronisation events and foreign codes
  // A held key repeats: one press until a pause of 200 ms or another key.
  if (key == m_prevKey && ms - m_prevMs < 200) {
    m_prevMs = ms;
    return;
  }
  m_prevMs = ms;
  m_prevKey = key;
  if (m_sink) m_sink(key);  // dropped there while the GUI does not exist
}

// The node must be the receiver's character device (or the simulated board's
// FIFO): a regular file or a folder would give end of file or an error at
// once on every read, for ever.
bool IrRemoteReader::IsInputNode(int fd) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) return true;
  DVR_ERROR("ir device %s is not an input device", m_path.c_str());
  return false;
}

void IrRemoteReader::Run() {
  // Non-blocking open: a FIFO without a writer must not hold the thread.
  int fd = plat::Open(m_path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    DVR_ERROR("open ir device failed!");
    m_running = false;
    return;
  }
  keys::InputEvent ev;
  size_t have = 0;
  bool read = false;     // any byte since the node was opened
  bool opened = true;    // the node was just opened: check what it is
  while (fd >= 0) {
    if (opened && !IsInputNode(fd)) break;
    opened = false;
    pollfd p[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    int r = ::poll(p, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (WaitWake(100)) break;
      continue;
    }
    if (p[1].revents) break;
    bool reopen = false;
    if (p[0].revents & POLLIN) {
      ssize_t n = plat::Read(fd, reinterpret_cast<char*>(&ev) + have, sizeof ev - have);
      if (n > 0) {
        read = true;
        have += size_t(n);
        if (have == sizeof ev) {
          have = 0;
          OnValue(uint32_t(ev.value), int64_t(ev.sec) * 1000 + int64_t(ev.usec) / 1000);
        }
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      reopen = true;  // end of file: the writer went away
    } else if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      reopen = true;
    }
    if (!reopen) continue;
    // Opened afresh, the wait blocks again until the next writer instead of
    // reporting the old hang-up for ever. A node that ends or fails again
    // before giving a byte is read again a second later, not in a busy loop
    // (a writer meanwhile finds it open).
    plat::Close(fd);
    have = 0;
    while ((fd = plat::Open(m_path.c_str(), O_RDONLY | O_NONBLOCK)) < 0) {
      if (WaitWake(1000)) break;
    }
    opened = true;
    if (fd >= 0 && !read && WaitWake(1000)) break;
    read = false;
  }
  if (fd >= 0) plat::Close(fd);
  m_running = false;
}

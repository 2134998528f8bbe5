/*
 * Turns a key name into the remote's scan code and writes it to the board's input FIFO as an event
 * record followed by a sync record. A bad name returns 2, a failed open or write 1.
 */
#include "platform/sim/remote_sim.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/keycodes.h"

namespace sim {

int SendRemoteKey(const std::string& root, const std::string& name, int set, std::string* error) {
  int key = keys::FromName(name.c_str());
  if (!key) {
    *error = "unknown key \"" + name + "\"; one of REC SNAP UP DOWN LEFT RIGHT OK MENU STOP ESC PLAY DEL";
    return 2;
  }
  std::string fifo = root + "/dev/input/event0";
  // Without O_NONBLOCK the open would wait for a reader; with it, a FIFO nobody reads fails with
  // ENXIO.
  int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENXIO)
      *error = "no recorder reads " + fifo + "; start it with: dvr-sim run " + root;
    else
      *error = "cannot open " + fifo + ": " + std::strerror(errno);
    return 1;
  }
  // Stamped like the kernel's input events; the recorder's repeat filter
  // compares the stamps of successive events.
  struct timeval tv;
  ::gettimeofday(&tv, nullptr);
  keys::InputEvent ev = {};
  ev.sec = long(tv.tv_sec);
  ev.usec = long(tv.tv_usec);
  ev.type = 4;  // EV_MSC
  ev.code = 4;  // MSC_SCAN
  ev.value = int32_t(keys::RemoteCode(key, set));
  // Type, code and value stay zero, which marks the end of the event.
  keys::InputEvent sync = {};
  sync.sec = ev.sec;
  sync.usec = ev.usec;
  // Both records go in one write, so another writer cannot slip in between them.
  char buf[2 * sizeof ev];
  std::memcpy(buf, &ev, sizeof ev);
  std::memcpy(buf + sizeof ev, &sync, sizeof sync);
  ssize_t n = ::write(fd, buf, sizeof buf);
  // Saved first because close may change errno.
  int err = errno;
  ::close(fd);
  if (n != ssize_t(sizeof buf)) {
    *error = "cannot write to " + fifo + ": " + (n < 0 ? std::strerror(err) : "short write");
    return 1;
  }
  return 0;
}

}  // namespace sim

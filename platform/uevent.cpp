/*
 * Waits for hot-plug messages on a socket and hands over one per call, dropping those from senders
 * it does not accept. Receive polls the socket together with an eventfd, which Wake writes to from
 * another thread. Receive does not read the eventfd, so a wake-up stays pending for later calls.
 */
#include "platform/uevent.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/log.h"

namespace plat {

UeventSocket::UeventSocket(int fd, bool netlink)
    : m_fd(fd), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_netlink(netlink) {
  if (m_wake < 0) DVR_ERROR("uevent wake-up descriptor: %s", std::strerror(errno));
}

UeventSocket::~UeventSocket() {
  if (m_fd >= 0) ::close(m_fd);
  if (m_wake >= 0) ::close(m_wake);
}

void UeventSocket::Wake() {
  uint64_t one = 1;
  if (m_wake >= 0) (void)!::write(m_wake, &one, sizeof one);
}

UeventSocket::Result UeventSocket::Receive(std::string* msg) {
  // One byte more than is ever received, for the closing NUL.
  std::vector<char> buf(kMessageMax + 1);
  while (true) {
    pollfd p[2] = {{m_failed ? -1 : m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
    int r = ::poll(p, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      DVR_ERROR("uevent poll: %s", std::strerror(errno));
      return kFailed;
    }
    // Looked at before the socket, so a steady stream of messages cannot hold up a wake-up.
    if (p[1].revents) return kWoken;
    // A failed socket is left out of the poll: only a wake-up ends the wait,
    // so a broken socket never spins.
    if (m_failed || !p[0].revents) continue;

    sockaddr_storage from{};
    char control[CMSG_SPACE(sizeof(ucred))];
    iovec iov{buf.data(), kMessageMax};
    msghdr mh{};
    mh.msg_name = &from;
    mh.msg_namelen = sizeof from;
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    // Does not block, so that poll stays the only place that waits and a wake-up can always end
    // it.
    ssize_t n = ::recvmsg(m_fd, &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      // Only events were lost; the socket still works and is not marked as failed.
      if (errno == ENOBUFS) return kLost;
      DVR_ERROR("uevent receive: %s", std::strerror(errno));
      m_failed = true;
      return kFailed;
    }
    if (n == 0) continue;
    if (m_netlink) {
      const sockaddr_nl* nl = reinterpret_cast<const sockaddr_nl*>(&from);
      // A sender port of 0 is the kernel's; other processes have a different one.
      if (mh.msg_namelen < sizeof(sockaddr_nl) || nl->nl_family != AF_NETLINK || nl->nl_pid != 0) continue;
    } else {
      const ucred* cred = nullptr;
      for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS)
          cred = reinterpret_cast<const ucred*>(CMSG_DATA(c));
      // Credentials arrive only if SO_PASSCRED is set on the socket; a message without them is
      // dropped.
      if (!cred || (cred->uid != 0 && cred->uid != ::geteuid())) continue;
    }
    buf[size_t(n)] = '\0';
    // The length takes in the NUL, so the last field is terminated like the others.
    msg->assign(buf.data(), size_t(n) + 1);
    return kMessage;
  }
}

}  // namespace plat

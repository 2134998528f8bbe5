// The hot-plug socket of the simulated board: whole messages, NUL-terminated,
// only from trusted senders, a wake-up, and no spinning on a broken socket.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/sim/cards_sim.h"
#include "platform/uevent.h"
#include "tests/support/facility.h"
#include "tests/support/test_support.h"

namespace {

// Everything is sent before the first Receive, so the socket has to queue the whole burst and keep
// its order and message boundaries.
TEST(UeventSocket, DeliversAnInsertionBurstWholeAndNulTerminated) {
  dvrtest::ScopedBoard board;
  auto sock = plat::OpenUeventSocket();
  ASSERT_TRUE(sock);
  std::vector<std::string> sent = sim::CardUeventsBeforeBlock(2);
  sent.push_back(sim::CardBlockUevent(2, "add", "sdb"));
  // One message far larger than the 1 KiB the kernel socket once had.
  std::string big = sim::UeventMessage("add", sim::ReaderUsbPath(2) + "/2-1:1.0", "usb", "usb_interface");
  // Each field has at least 60 bytes, so 150 of them exceed 9000. The NUL is appended as a char,
  // because a string literal would end at it.
  for (int i = 0; i < 150; ++i) big += "MODALIAS=usb:v0000p0000d0000dc00dsc00dp00ic08isc06ip50in00" + std::to_string(i) + '\0';
  big.pop_back();  // the last field without its NUL: the socket adds one
  sent.push_back(big);
  for (const std::string& m : sent) ASSERT_TRUE(sim::SendUevent(board.root(), m));
  for (const std::string& m : sent) {
    std::string got;
    ASSERT_EQ(sock->Receive(&got), plat::UeventSocket::kMessage);
    // One byte more than was sent: the terminator the socket adds.
    ASSERT_EQ(got.size(), m.size() + 1);
    EXPECT_EQ(got.substr(0, m.size()), m);
    EXPECT_EQ(got.back(), '\0');
  }
}

TEST(UeventSocket, IgnoresSendersOfOtherUsers) {
  DVR_REQUIRE_FACILITY(::geteuid() == 0, "root (to send as another user)");
  dvrtest::ScopedBoard board;
  auto sock = plat::OpenUeventSocket();
  ASSERT_TRUE(sock);
  pid_t pid = ::fork();
  // The child gives up root and sends under another user id. It leaves through _exit, so the
  // parent's board is not torn down by the child's destructors. Status 2 means setuid failed, 1
  // that sending failed.
  if (pid == 0) {
    if (::setuid(65534) != 0) ::_exit(2);
    ::_exit(sim::SendUevent(board.root(), sim::CardBlockUevent(1, "add", "sdz")) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Status 0 proves the foreign message really went out. It was sent before the good one, so
  // Receive would return it first if it were accepted.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string good = sim::CardBlockUevent(1, "remove", "sda");
  ASSERT_TRUE(sim::SendUevent(board.root(), good));
  std::string got;
  ASSERT_EQ(sock->Receive(&got), plat::UeventSocket::kMessage);
  EXPECT_EQ(got.substr(0, good.size()), good);
}

TEST(UeventSocket, WakeEndsAWaitingReceive) {
  dvrtest::ScopedBoard board;
  auto sock = plat::OpenUeventSocket();
  ASSERT_TRUE(sock);
  std::atomic<int> result{-1};
  std::thread t([&] {
    std::string msg;
    result = sock->Receive(&msg);
  });
  // The thread may not have reached Receive yet, so a wake-up that comes early must also be
  // remembered.
  sock->Wake();
  t.join();
  EXPECT_EQ(result.load(), plat::UeventSocket::kWoken);
}

TEST(UeventSocket, ABrokenSocketWaitsForTheWakeUpInsteadOfSpinning) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // The waiting byte makes the descriptor readable at once, while a socket receive on a pipe
  // fails.
  ASSERT_EQ(::write(p[1], "x", 1), 1);  // readable, but not a socket
  plat::UeventSocket sock(p[0], false);
  std::string msg;
  EXPECT_EQ(sock.Receive(&msg), plat::UeventSocket::kFailed);
  std::atomic<int> calls{0};
  std::atomic<int> last{-1};
  std::thread t([&] {
    // After the failure above, the second call must block although the pipe is still readable;
    // calls stays 0 until Wake.
    last = sock.Receive(&msg);
    ++calls;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(calls.load(), 0);
  sock.Wake();
  t.join();
  EXPECT_EQ(last.load(), plat::UeventSocket::kWoken);
  ::close(p[1]);
}

TEST(UeventSocket, BoardsHaveSocketsOfTheirOwn) {
  dvrtest::TempDir a, b;
  EXPECT_NE(sim::UeventSocketName(a.path()), sim::UeventSocketName(b.path()));
  // Another spelling of the same directory must lead to the same socket, or sender and receiver
  // would miss each other.
  EXPECT_EQ(sim::UeventSocketName(a.path()), sim::UeventSocketName(a.path() + "/."));
  // Nobody listening: the message is dropped at once, nothing blocks.
  EXPECT_FALSE(sim::SendUevent(a.path(), sim::CardBlockUevent(1, "add", "sda")));
}

}  // namespace

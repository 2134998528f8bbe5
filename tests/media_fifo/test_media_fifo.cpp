#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "utils/media_fifo/media_fifo.h"

namespace {

Ptr P(uintptr_t v) { return reinterpret_cast<Ptr>(v); }

// Waits (real time, bounded) for a condition another thread makes true.
template <class F>
bool WaitFor(F f) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return f();
}

struct Fifo {
  explicit Fifo(int max) {
    Fifo_Attrs a{max};
    h = Fifo_create(&a);
  }
  ~Fifo() { EXPECT_EQ(Fifo_delete(h), 0); }
  Fifo_Handle h;
};

TEST(MediaFifo, ASecondPutWaitsAtAMaximumOfTwoUntilTheFirstIsTaken) {
  Fifo f(2);
  ASSERT_NE(f.h, nullptr);
  ASSERT_EQ(Fifo_put(f.h, P(1)), 0);
  EXPECT_EQ(Fifo_isFull(f.h), 0);
  std::atomic<int> second{1};
  std::thread writer([&] { second = Fifo_put(f.h, P(2)); });
  // The count is raised before the test: the queue reports full while the
  // second put waits.
  ASSERT_TRUE(WaitFor([&] { return Fifo_getNumEntries(f.h) == 2; }));
  EXPECT_EQ(Fifo_isFull(f.h), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(second.load(), 1) << "the second put did not wait";
  Ptr got = nullptr;
  ASSERT_EQ(Fifo_get(f.h, &got), 0);
  EXPECT_EQ(got, P(1));
  writer.join();
  EXPECT_EQ(second.load(), 0);
  ASSERT_EQ(Fifo_get(f.h, &got), 0);
  EXPECT_EQ(got, P(2));
  EXPECT_EQ(Fifo_getNumEntries(f.h), 0);
}

TEST(MediaFifo, FlushWakesABlockedReaderAndClearsTheFlag) {
  Fifo f(4);
  std::atomic<int> result{1};
  std::thread reader([&] {
    Ptr p = nullptr;
    result = Fifo_get(f.h, &p);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(Fifo_flush(f.h), 0);
  reader.join();
  EXPECT_EQ(result.load(), -61);
  // The flag is cleared: the queue works again.
  ASSERT_EQ(Fifo_put(f.h, P(7)), 0);
  Ptr p = nullptr;
  EXPECT_EQ(Fifo_get(f.h, &p), 0);
  EXPECT_EQ(p, P(7));
}

TEST(MediaFifo, AFlushBeforeTheGetRefusesItAndAPutAfterItIsNotMerged) {
  Fifo f(4);
  ASSERT_EQ(Fifo_flush(f.h), 0);
  ASSERT_EQ(Fifo_put(f.h, P(0x1234)), 0);  // lands behind the wake-up in the pipe
  Ptr p = nullptr;
  EXPECT_EQ(Fifo_get(f.h, &p), -61);       // flag set: nothing read
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(Fifo_get(f.h, &p), 0);         // the flush was seen: the queue works again
  EXPECT_EQ(p, P(0x1234));
}

// Put, flush and get in sequences with no reader waiting: each flush ends
// exactly one get, and every pointer put is read, in order.
TEST(MediaFifo, AFlushNoReaderTookEndsOneGetAndTheQueueWorksOn) {
  struct Case {
    const char* steps;  // p: put the next pointer, f: flush, g: get
    std::vector<int> results;
  };
  const Case cases[] = {
      {"ffgg", {-61, -61}},
      {"pfgg", {-61, 0}},
      {"pfpggg", {-61, 0, 0}},
      {"ffggpg", {-61, -61, 0}},
      {"fgpgpfgg", {-61, 0, -61, 0}},
  };
  for (const Case& c : cases) {
    Fifo f(16);
    std::vector<int> results;
    std::vector<Ptr> got, put;
    uintptr_t next = 0x100;
    for (const char* s = c.steps; *s; ++s) {
      if (*s == 'p') {
        put.push_back(P(next));
        ASSERT_EQ(Fifo_put(f.h, P(next++)), 0) << c.steps;
      } else if (*s == 'f') {
        ASSERT_EQ(Fifo_flush(f.h), 0) << c.steps;
      } else if (*s == 'g') {
        Ptr p = nullptr;
        int r = Fifo_get(f.h, &p);
        results.push_back(r);
        if (r == 0) got.push_back(p);
      }
    }
    // What is left is read to the end, then nothing blocks any more.
    while (Fifo_getNumEntries(f.h) > 0) {
      Ptr p = nullptr;
      ASSERT_EQ(Fifo_get(f.h, &p), 0) << c.steps;
      got.push_back(p);
    }
    EXPECT_EQ(results, c.results) << c.steps;
    EXPECT_EQ(got, put) << c.steps;
    EXPECT_EQ(Fifo_isFull(f.h), 0) << c.steps;
  }
}

TEST(MediaFifo, FlushReleasesAWriterWaitingForRoom) {
  Fifo f(1);
  std::atomic<int> result{1};
  std::thread writer([&] { result = Fifo_put(f.h, P(5)); });  // count 1 >= 1: waits
  ASSERT_TRUE(WaitFor([&] { return Fifo_getNumEntries(f.h) == 1; }));
  ASSERT_EQ(Fifo_flush(f.h), 0);
  writer.join();
  EXPECT_EQ(result.load(), 0);
}

TEST(MediaFifo, ThreePutsAndOneGetLeaveTwoEntries) {
  Fifo f(10);
  for (uintptr_t v = 1; v <= 3; ++v) ASSERT_EQ(Fifo_put(f.h, P(v)), 0);
  Ptr p = nullptr;
  ASSERT_EQ(Fifo_get(f.h, &p), 0);
  EXPECT_EQ(p, P(1));
  EXPECT_EQ(Fifo_getNumEntries(f.h), 2);
  EXPECT_EQ(Fifo_isFull(f.h), 0);
}

TEST(MediaFifo, OrderIsKeptAcrossThreadsAndTheCountNeverPassesTheMaximum) {
  Fifo f(8);
  const uintptr_t n = 20000;
  std::atomic<int> maxSeen{0};
  std::thread writer([&] {
    for (uintptr_t v = 1; v <= n; ++v) ASSERT_EQ(Fifo_put(f.h, P(v)), 0);
  });
  std::vector<uintptr_t> got;
  for (uintptr_t i = 0; i < n; ++i) {
    int c = Fifo_getNumEntries(f.h);
    if (c > maxSeen) maxSeen = c;
    Ptr p = nullptr;
    ASSERT_EQ(Fifo_get(f.h, &p), 0);
    got.push_back(reinterpret_cast<uintptr_t>(p));
  }
  writer.join();
  for (uintptr_t i = 0; i < n; ++i) ASSERT_EQ(got[i], i + 1) << i;
  // One put may count itself while it waits for room.
  EXPECT_LE(maxSeen.load(), 8);
  EXPECT_EQ(Fifo_getNumEntries(f.h), 0);
}

TEST(MediaFifo, NullArgumentsAreRefusedWithTheirNames) {
  Fifo_Attrs a{2};
  testing::internal::CaptureStdout();
  EXPECT_EQ(Fifo_create(nullptr), nullptr);
  Fifo_Handle h = Fifo_create(&a);
  ASSERT_NE(h, nullptr);
  Ptr p = nullptr;
  struct Case {
    int result;
    const char* name;
  } cases[] = {
      {Fifo_put(nullptr, P(1)), "hFifo"},   {Fifo_get(nullptr, &p), "hFifo"},
      {Fifo_get(h, nullptr), "ptrPtr"},     {Fifo_flush(nullptr), "hFifo"},
      {Fifo_getNumEntries(nullptr), "hFifo"}, {Fifo_isFull(nullptr), "hFifo"},
  };
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("NULL attrs not supported"), std::string::npos) << out;
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, -1) << c.name;
    EXPECT_NE(out.find(std::string("[ ") + c.name + " ]  "), std::string::npos) << c.name;
  }
  EXPECT_EQ(Fifo_getNumEntries(h), 0);
  EXPECT_EQ(Fifo_delete(nullptr), 0);
  EXPECT_EQ(Fifo_delete(h), 0);
}

std::set<int> OpenFds() {
  std::set<int> fds;
  DIR* d = ::opendir("/proc/self/fd");
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] != '.') fds.insert(std::atoi(e->d_name));
  }
  ::closedir(d);
  return fds;
}

TEST(MediaFifo, APutThatCannotWriteTakesItsCountBack) {
  std::set<int> before = OpenFds();
  Fifo_Attrs a{4};
  Fifo_Handle h = Fifo_create(&a);
  ASSERT_NE(h, nullptr);
  std::set<int> after = OpenFds();
  std::vector<int> pipeFds;
  for (int fd : after)
    if (!before.count(fd)) pipeFds.push_back(fd);
  ASSERT_EQ(pipeFds.size(), 2u);
  // The reading end goes away: every write fails (EPIPE, signal ignored).
  sighandler_t old = ::signal(SIGPIPE, SIG_IGN);
  ASSERT_EQ(Fifo_put(h, P(1)), 0);
  ::close(pipeFds[0]);  // pipe2 hands out the read end first
  EXPECT_EQ(Fifo_put(h, P(2)), -61);
  EXPECT_EQ(Fifo_getNumEntries(h), 1);
  EXPECT_EQ(Fifo_flush(h), -61);
  ::signal(SIGPIPE, old);
  // The end already closed cannot be closed again.
  EXPECT_EQ(Fifo_delete(h), -19);
}

}  // namespace

// AsyncObserver::HandleMessage called directly. The builds define NDEBUG;
// this file does not, so the assertion of a missing handler is compiled in
// as in a debug build of the product (the template is instantiated here for
// a name of its own only).
#undef NDEBUG
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "common/observer.h"

namespace {

using Async = AsyncObserver<DVR_NAME("AsyncProbe")>;

struct Seen {
  std::mutex m;
  std::condition_variable cv;
  int calls = 0;
  std::thread::id thread;
};

void Handler(void* arg) {
  Seen* s = static_cast<Seen*>(arg);
  std::lock_guard<std::mutex> lock(s->m);
  ++s->calls;
  s->thread = std::this_thread::get_id();
  s->cv.notify_all();
}

TEST(AsyncObserver, HandleMessageKeepsTheCodeAndRunsTheHandlerOnAThreadOfItsOwn) {
  Async o;
  EXPECT_EQ(o.GetName(), "(async)AsyncProbe");
  EXPECT_EQ(o.LastMessage(), MSG_TYPE(0));
  Seen seen;
  o.SetHandler(&Handler, &seen);
  for (MSG_TYPE msg : {MSG_DISK1_READY, MSG_VIDEO_READY}) {
    o.HandleMessage(msg);
    EXPECT_EQ(o.LastMessage(), msg);
  }
  std::unique_lock<std::mutex> lock(seen.m);
  ASSERT_TRUE(seen.cv.wait_for(lock, std::chrono::seconds(30), [&] { return seen.calls == 2; }));
  EXPECT_NE(seen.thread, std::this_thread::get_id());
  // Update does nothing, whatever the code.
  lock.unlock();
  o.Update(MSG_RECORD_STARTED, &seen);
  EXPECT_EQ(o.LastMessage(), MSG_VIDEO_READY);
}

TEST(AsyncObserverDeathTest, HandleMessageWithoutAHandlerFailsItsAssertion) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Async o;
        o.HandleMessage(MSG_DISK1_READY);
      },
      "HandleMessage.*Assertion `handler_ != __null' failed");
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// In the death-test child: no room left in the address space for a new
// thread's stack; the console line goes to stderr for the check.
void HandleWithoutRoomForAThread() {
  ::dup2(2, 1);
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t now = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE));
  struct rlimit lim;
  lim.rlim_cur = lim.rlim_max = now + (1u << 20);
  ::setrlimit(RLIMIT_AS, &lim);
  static Seen seen;
  Async o;
  o.SetHandler(&Handler, &seen);
  o.HandleMessage(MSG_DISK1_READY);
  std::fflush(stdout);
  ::_exit(o.LastMessage() == MSG_DISK1_READY ? 0 : 1);
}
#endif

TEST(AsyncObserverDeathTest, AThreadThatCannotStartIsReported) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory needs the address space this test takes away";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(HandleWithoutRoomForAThread(), ::testing::ExitedWithCode(0), "create thread failed\n");
#endif
}

}  // namespace

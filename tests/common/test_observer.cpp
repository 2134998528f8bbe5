/*
 * Drives the subject and observer pair, the message names and the singleton with small recorders
 * that append what they receive to a vector, so that one log shows both who was told and in which
 * order. A recorder can also run a callback in the middle of its update, which lets a test change
 * the subject's list while a notification is under way. Recorders only point to their log, so each
 * test declares the log before them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/observer.h"

namespace {

struct Event {
  std::string who;
  int msg;
  void* data;
};

class Recorder : public IObserver_d<DVR_NAME("Recorder")> {
 public:
  Recorder(std::string name, std::vector<Event>* log) : m_tag(std::move(name)), m_log(log) {}
  void Update(MSG_TYPE msg, void* data) override {
    m_log->push_back({m_tag, msg, data});
    // Runs after the entry is logged, so a callback that detaches its own recorder still leaves
    // that update in the log.
    if (onUpdate) onUpdate(msg);
  }
  std::function<void(MSG_TYPE)> onUpdate;

 private:
  std::string m_tag;
  std::vector<Event>* m_log;
};

class Subject : public ISubject_d<DVR_NAME("TestSubject")> {};

TEST(Observer, AttachTwiceGivesOneUpdateAndOrderIsKept) {
  std::vector<Event> log;
  Recorder a("A", &log), b("B", &log);
  Subject s;
  s.Attach(&a);
  s.Attach(&b);
  // The second attach must neither add an entry nor move A behind B: two messages to two observers
  // give four entries, A, B, A, B.
  s.Attach(&a);
  int data = 7;
  s.Notify(MSG_DISK1_READY, &data);
  s.Notify(MSG_RECORD_STARTED, nullptr);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].who, "A");
  EXPECT_EQ(log[0].msg, MSG_DISK1_READY);
  EXPECT_EQ(log[0].data, &data);
  EXPECT_EQ(log[1].who, "B");
  EXPECT_EQ(log[2].who, "A");
  EXPECT_EQ(log[2].data, nullptr);
  EXPECT_EQ(log[3].who, "B");
}

TEST(Observer, DetachKeepsTheOthersInOrderAndUnknownDetachIsHarmless) {
  std::vector<Event> log;
  Recorder a("A", &log), b("B", &log), c("C", &log), stranger("X", &log);
  Subject s;
  s.Notify(MSG_DISK_REFRESH, nullptr);  // nobody attached
  EXPECT_TRUE(log.empty());
  s.Attach(&a);
  s.Attach(&b);
  s.Attach(&c);
  s.Detach(&b);
  s.Detach(&stranger);
  s.Notify(MSG_DISK_REFRESH, nullptr);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].who, "A");
  EXPECT_EQ(log[1].who, "C");
}

TEST(Observer, AttachAndDetachInsideUpdateDoNotDeadlock) {
  std::vector<Event> log;
  Recorder a("A", &log), b("B", &log);
  Subject s;
  // Runs inside Notify on the same thread, so a plain mutex held across the updates would hang at
  // the Detach.
  a.onUpdate = [&](MSG_TYPE) {
    s.Detach(&a);
    s.Attach(&b);
  };
  s.Attach(&a);
  s.Notify(MSG_VIDEO_READY, nullptr);  // walks the copy taken before: only A
  s.Notify(MSG_VIDEO_READY, nullptr);  // now only B
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].who, "A");
  EXPECT_EQ(log[1].who, "B");
}

TEST(Observer, ConcurrentAttachAndNotifyNeverSeeAHalfChangedList) {
  std::vector<Event> logA, logB;
  Recorder a("A", &logA), b("B", &logB);
  Subject s;
  s.Attach(&a);
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop) {
      s.Attach(&b);
      s.Detach(&b);
    }
  });
  // A stays attached throughout and must get all 2000 messages; B's count depends on timing and is
  // not checked. B has to outlive the loop, since a notification may still walk a copy taken
  // before the detach.
  for (int i = 0; i < 2000; ++i) s.Notify(MSG_SHUTDOWN_DELAY, nullptr);
  stop = true;
  churn.join();
  EXPECT_EQ(logA.size(), 2000u);
}

TEST(Observer, Names) {
  std::vector<Event> log;
  Recorder r("A", &log);
  EXPECT_EQ(r.GetName(), "Recorder");
  struct Async : AsyncObserver<DVR_NAME("CDesktop")> {};
  Async as;
  EXPECT_EQ(as.GetName(), "(async)CDesktop");
  Subject s;
  EXPECT_EQ(s.GetName(), "TestSubject");
  struct Empty : ISubject_d<CharSeq<>> {};
  Empty e;
  EXPECT_EQ(e.GetName(), "unknow");
  struct NoName : IObserver_d<CharSeq<>> {
    void Update(MSG_TYPE, void*) override {}
  };
  NoName n;
  EXPECT_EQ(n.GetName(), "unknown");
}

TEST(Observer, MessageCodesAndNames) {
  struct Row {
    int code;
    const char* name;
  };
  const Row rows[] = {{1, "MSG_DISK1_REMOVED"},        {4, "MSG_DISK1_READY"},
                      {10, "MSG_DISK2_FULL"},          {11, "MSG_DISK_REFRESH"},
                      {12, "MSG_DISK_SWITCHED"},       {13, "MSG_VIDEO_FORMAT_CHANGED"},
                      {15, "MSG_VIDEO_LOSS_CH2"},      {17, "MSG_VIDEO_OK_CH2"},
                      {18, "MSG_VIDEO_READY"},         {28, "MSG_RECORD_STARTED"},
                      {29, "MSG_RECORD_STOPPED"},      {30, "MSG_SHUTDOWN_DELAY"},
                      {31, "MSG_SHUTDOWN_DELAY_CANCEL"}, {32, "MSG_SHUTDOWN"}};
  for (const Row& r : rows) EXPECT_STREQ(MsgTypeName(r.code), r.name) << r.code;
  // 0 and 33 lie just outside the named codes, 19 and 27 at the two ends of the gap between 18 and
  // 28.
  for (int unused : {0, 19, 27, 33}) EXPECT_EQ(MsgTypeName(unused), nullptr) << unused;
  EXPECT_EQ(MSG_VIDEO_LOSS_CH1 + 1, MSG_VIDEO_LOSS_CH2);  // 14 + channel
  EXPECT_EQ(MSG_VIDEO_OK_CH1 + 1, MSG_VIDEO_OK_CH2);      // 16 + channel
}

std::atomic<int> g_constructed{0};
struct Slow : Singleton<Slow> {
  Slow() {
    ++g_constructed;
    // Holds the constructor open between the count and the value, so a thread given the instance
    // too early would read 0 instead of 42.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ready = 42;
  }
  int ready = 0;
};

TEST(Singleton, ManyThreadsGetOneFullyConstructedInstance) {
  std::vector<std::thread> threads;
  // Sized in advance so that each thread writes its own element without a lock; the joins come
  // before the first read.
  std::vector<Slow*> seen(16, nullptr);
  std::vector<int> values(16, 0);
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&, i] {
      seen[i] = Slow::GetInstance();
      values[i] = seen[i]->ready;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(g_constructed.load(), 1);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_EQ(values[i], 42);
  }
}

}  // namespace

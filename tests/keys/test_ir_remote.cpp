/*
 * Feeds raw remote-control records to an IrRemoteReader through a board's input node and checks
 * which keys it hands on, when it ends and that it idles cheaply. Codes and times are packed into
 * input records and written to the node; the reader's callback puts the resulting keys into a
 * mutex-guarded sink, which the test thread polls. The filter is judged by the times inside the
 * records, so no case has to wait in real time between presses. With a FIFO as node, the reader
 * must be started before the write end is opened, because that open blocks until someone reads.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "common/keycodes.h"
#include "main/IrRemote.h"
#include "tests/support/test_support.h"

namespace {

// Keys the reader handed on, in order.
class Sink {
 public:
  explicit Sink(int dropFirst = 0) : m_drop(dropFirst) {}
  // A refused key is counted off but not stored, so it never shows in Keys(). The return value
  // tells the reader whether the key was accepted.
  bool Take(int key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_drop > 0) {  // as while the application object does not exist
      --m_drop;
      return false;
    }
    m_keys.push_back(key);
    return true;
  }
  // Returns a copy, so callers can walk the list without the lock while the reader adds keys.
  std::vector<int> Keys() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_keys;
  }
  // Waits for n keys in all (real time, bounded).
  bool WaitCount(size_t n, int timeoutMs = 5000) {
    // Each round sleeps at least 1 ms, so timeoutMs is a number of polls and the real wait can be
    // somewhat longer.
    for (int i = 0; i < timeoutMs; ++i) {
      if (Keys().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  bool WaitFor(int key, int timeoutMs = 5000) {
    for (int i = 0; i < timeoutMs; ++i) {
      for (int k : Keys())
        if (k == key) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

 private:
  std::mutex m_mutex;
  int m_drop;
  std::vector<int> m_keys;
};

// One code as received; ms counts from the fixed base time that Record() adds.
struct Event {
  uint32_t value;
  int64_t ms;
};

// Packs one event as the raw bytes of an input record. For example ms = 1470 gives sec 1700000001
// and usec 470037.
std::string Record(uint32_t value, int64_t ms) {
  keys::InputEvent ev = {};
  ev.sec = long(1700000000 + ms / 1000);
  ev.usec = long((ms % 1000) * 1000 + 37);  // sub-millisecond parts are cut off
  ev.type = 4;
  ev.code = 4;
  ev.value = int32_t(value);
  return std::string(reinterpret_cast<const char*>(&ev), sizeof ev);
}

// A short write counts as failure, since the reader would be left with part of a record.
bool WriteAll(int fd, const std::string& data) {
  return ::write(fd, data.data(), data.size()) == ssize_t(data.size());
}

uint32_t A(int key) { return keys::RemoteCode(key, 0); }
uint32_t B(int key) { return keys::RemoteCode(key, 1); }

// Neighbours must differ: Cases() sends them 10 ms apart, where a second press of the same key
// would be filtered.
const int kAllKeys[] = {KEY_PLAY, KEY_REC,  KEY_SNAP, KEY_UP,   KEY_DOWN, KEY_LEFT,
                        KEY_RIGHT, KEY_OK, KEY_MENU, KEY_STOP, KEY_ESC,  KEY_DEL};

// expected leaves out the end marker the test adds; dropFirst is how many keys the sink refuses at
// the start.
struct Case {
  const char* name;
  std::vector<Event> events;
  std::vector<int> expected;
  int dropFirst = 0;
};

// A press is a repeat when the same key came less than 200 ms before, counted from the last one
// seen, even if that was itself dropped. So UP at 0, 150, 300 and 450 gives one key, while OK at
// 0, 199 and 399 gives two, the last gap being exactly 200. In the case with dropFirst 1, the sink
// refuses UP at 0, the filter drops 100, and only 400 is stored.
std::vector<Case> Cases() {
  std::vector<Case> cases = {
      {"held UP gives one press, a pause another",
       {{A(KEY_UP), 0}, {A(KEY_UP), 110}, {A(KEY_UP), 220}, {A(KEY_UP), 470}},
       {KEY_UP, KEY_UP}},
      {"a dropped repeat refreshes the stored time",
       {{A(KEY_UP), 0}, {A(KEY_UP), 150}, {A(KEY_UP), 300}, {A(KEY_UP), 450}},
       {KEY_UP}},
      {"199 ms is a repeat, 200 ms a new press",
       {{A(KEY_OK), 0}, {A(KEY_OK), 199}, {A(KEY_OK), 399}},
       {KEY_OK, KEY_OK}},
      {"another key resets the filter",
       {{A(KEY_UP), 0}, {A(KEY_DOWN), 50}, {A(KEY_UP), 60}, {B(KEY_DOWN), 70}},
       {KEY_UP, KEY_DOWN, KEY_UP, KEY_DOWN}},
      {"unknown codes and sync events change nothing",
       {{A(KEY_UP), 0}, {0x12345678, 50}, {0, 60}, {A(KEY_UP), 100}, {0x00FE0000, 150}, {B(KEY_UP), 250}},
       {KEY_UP}},
      {"remote B's repeats are filtered like remote A's",
       {{B(KEY_MENU), 0}, {A(KEY_MENU), 100}, {B(KEY_MENU), 400}},
       {KEY_MENU, KEY_MENU}},
      {"a key dropped before the GUI exists still counts for the filter",
       {{A(KEY_UP), 0}, {A(KEY_UP), 100}, {A(KEY_UP), 400}},
       {KEY_UP},
       1},
  };
  Case a{"every key of remote A", {}, {}};
  Case b{"every key of remote B", {}, {}};
  int64_t t = 0;
  for (int key : kAllKeys) {
    a.events.push_back({A(key), t});
    b.events.push_back({B(key), t});
    a.expected.push_back(key);
    b.expected.push_back(key);
    t += 10;
  }
  cases.push_back(a);
  cases.push_back(b);
  return cases;
}

TEST(IrRemote, RepeatFilterAndBothRemotes) {
  for (const Case& c : Cases()) {
    dvrtest::ScopedBoard board;
    Sink sink(c.dropFirst);
    // Declared after the board and the sink, the reader is destroyed before them; its callback
    // holds a reference to the sink.
    IrRemoteReader reader("/dev/input/event0", [&](int k) { return sink.Take(k); });
    ASSERT_TRUE(reader.Start());
    int fd = ::open((board / "dev/input/event0").c_str(), O_WRONLY | O_CLOEXEC);  // waits for the reader
    ASSERT_GE(fd, 0);
    std::string data;
    for (const Event& e : c.events) data += Record(e.value, e.ms);
    // An end marker long after, of a key the case does not use.
    data += Record(A(KEY_SNAP), 100000);
    ASSERT_TRUE(WriteAll(fd, data));
    // Waiting for the marker as well proves that every earlier record was handled. A surplus key
    // would fill the count early or leave the list too long, and one of the checks below would
    // fail.
    ASSERT_TRUE(sink.WaitCount(c.expected.size() + 1)) << c.name;
    std::vector<int> got = sink.Keys();
    ASSERT_EQ(got.back(), KEY_SNAP) << c.name;
    got.pop_back();
    EXPECT_EQ(got, c.expected) << c.name;
    ::close(fd);
    reader.Stop();
  }
}

// CPU time of the whole process, all threads included. While the test thread sleeps, nearly all of
// it is the reader's.
double CpuMs() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

TEST(IrRemote, IdlesWhenTheWriterGoesAwayAndServesTheNextOne) {
  dvrtest::ScopedBoard board;
  Sink sink;
  IrRemoteReader reader("/dev/input/event0", [&](int k) { return sink.Take(k); });
  ASSERT_TRUE(reader.Start());
  std::string fifo = board / "dev/input/event0";
  int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // A record written in two halves is still one record.
  std::string rec = Record(A(KEY_UP), 0);
  ASSERT_TRUE(WriteAll(fd, rec.substr(0, 5)));
  // The pause lets the reader meet the 5-byte piece on its own before the rest arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(WriteAll(fd, rec.substr(5)));
  ASSERT_TRUE(sink.WaitFor(KEY_UP));
  ::close(fd);

  // Time to notice the closed writer before measuring. A spinning reader would use about 400 ms of
  // CPU in the window below, well over the limit of 100.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  double before = CpuMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  double used = CpuMs() - before;
  EXPECT_LT(used, 100.0) << "the reader spins on a closed FIFO";
  EXPECT_TRUE(reader.Running());

  // This open also returns only if the reader still holds the FIFO open or opens it again.
  fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(WriteAll(fd, Record(A(KEY_DOWN), 1000)));
  EXPECT_TRUE(sink.WaitFor(KEY_DOWN));
  ::close(fd);
  reader.Stop();
  EXPECT_FALSE(reader.Running());
  // Exactly two keys: neither the split record nor the change of writer produced an extra one.
  EXPECT_EQ(sink.Keys(), (std::vector<int>{KEY_UP, KEY_DOWN}));
}

TEST(IrRemote, ANodeThatIsNoInputDeviceEndsTheReader) {
  struct NodeCase {
    const char* name;
    bool directory;
  };
  for (NodeCase c : {NodeCase{"a file holding two key records", false}, NodeCase{"a folder", true}}) {
    dvrtest::ScopedBoard board;
    std::string node = board / "dev/input/event0";
    ASSERT_EQ(::unlink(node.c_str()), 0);
    if (c.directory)
      ASSERT_EQ(::mkdir(node.c_str(), 0755), 0);
    else
      ASSERT_TRUE(dvrtest::WriteFile(node, Record(A(KEY_UP), 0) + Record(A(KEY_DOWN), 1000)));
    Sink sink;
    // Capturing starts before the reader does, and is read after the wait for its end, so its
    // message falls inside.
    testing::internal::CaptureStdout();
    IrRemoteReader reader("/dev/input/event0", [&](int k) { return sink.Take(k); });
    // Start() succeeds even for an unusable node; the failure shows only when Running() turns
    // false.
    ASSERT_TRUE(reader.Start());
    for (int i = 0; i < 5000 && reader.Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(reader.Running()) << c.name;
    // The file holds two records, so more than two keys would mean it was read again from the
    // start.
    EXPECT_LE(sink.Keys().size(), 2u) << c.name;  // never replayed
    EXPECT_NE(log.find("is not an input device"), std::string::npos) << c.name << ": " << log;
    reader.Stop();
  }
}

TEST(IrRemote, ADeviceThatOnlyEndsIsReadAgainWithoutSpinning) {
  dvrtest::ScopedBoard board;
  std::string node = board / "dev/input/event0";
  ASSERT_EQ(::unlink(node.c_str()), 0);
  // Reads from /dev/null return end of file at once and never block, so a reader that simply
  // retried would take a full core.
  ASSERT_EQ(::symlink("/dev/null", node.c_str()), 0);  // a character device at end of file
  Sink sink;
  IrRemoteReader reader("/dev/input/event0", [&](int k) { return sink.Take(k); });
  ASSERT_TRUE(reader.Start());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  double before = CpuMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  double used = CpuMs() - before;
  EXPECT_LT(used, 100.0) << "the reader spins on a device at end of file";
  EXPECT_TRUE(reader.Running());
  reader.Stop();  // also while it waits to read again
  EXPECT_FALSE(reader.Running());
  EXPECT_TRUE(sink.Keys().empty());
}

TEST(IrRemote, EndsWhenTheDeviceIsMissingAndStopsWhileWaiting) {
  dvrtest::ScopedBoard board;
  ASSERT_EQ(::unlink((board / "dev/input/event0").c_str()), 0);
  IrRemoteReader missing("/dev/input/event0", [](int) { return true; });
  ASSERT_TRUE(missing.Start());
  for (int i = 0; i < 5000 && missing.Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(missing.Running());

  // A second board supplies a fresh node, as the first one's was removed.
  dvrtest::ScopedBoard other;
  IrRemoteReader idle("/dev/input/event0", [](int) { return true; });
  ASSERT_TRUE(idle.Start());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  idle.Stop();  // no writer ever came: the wake-up descriptor ends the wait
  EXPECT_FALSE(idle.Running());
}

}  // namespace

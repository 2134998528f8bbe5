// The clip writer's fragment commits (the sync of a fragment, then its moof
// label) as the card sees them: this executable's fdatasync, pwrite and write
// stand in front of the C library's, so a test can watch them on the clip's
// descriptor, hold a sync back or make it fail as a pulled card does.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "media/mediaFile.h"
#include "platform/clock.h"
#include "platform/sim/clock_sim.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_support.h"

using namespace dvrtest;

namespace {

constexpr int kFps = 25;
constexpr int kFrameMs = 40;
constexpr int kAudioMs = 64;

// What the stand-ins watch and do; all of it for one descriptor, the clip's.
struct Card {
  std::atomic<int> fd{-1};
  std::atomic<pthread_t> feeder{};  // the thread that feeds the writer
  // A sync that starts when the file holds at least this many bytes...
  std::atomic<int64_t> holdFrom{-1};  // ...waits (off the feeding thread) until `release`
  std::atomic<int64_t> failFrom{-1};  // ...fails with EIO, and so does every later one
  std::atomic<bool> release{false};
  std::atomic<int> held{0};         // syncs waiting now
  std::atomic<int> feederSyncs{0};  // syncs from `holdFrom` on made by the feeding thread
  std::atomic<int> writesWhileHeld{0};

  std::mutex m;
  int64_t synced = 0;  // file size when the last finished sync began
  int labels = 0;
  int64_t lastLabelAt = -1;
  std::vector<std::string> faults;

  void Fault(const std::string& what) {
    std::lock_guard<std::mutex> l(m);
    faults.push_back(what);
  }
};

Card& TheCard() {
  static Card c;
  return c;
}

int64_t SizeOf(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

// The writer's descriptor is write-only: the file is read through another.
uint32_t Be32At(int fd, int64_t at) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int rfd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  uint8_t b[4] = {0, 0, 0, 0};
  const bool ok = rfd >= 0 && ::pread(rfd, b, 4, off_t(at)) == 4;
  if (rfd >= 0) ::close(rfd);
  if (!ok) return 0;
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

}  // namespace

extern "C" int fdatasync(int fd) {
  using Fn = int (*)(int);
  static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fdatasync"));
  Card& c = TheCard();
  if (fd < 0 || fd != c.fd.load()) return real(fd);
  const int64_t size = SizeOf(fd);
  const bool onFeeder = pthread_equal(pthread_self(), c.feeder.load()) != 0;
  const int64_t failFrom = c.failFrom.load();
  if (failFrom >= 0 && size >= failFrom) {
    errno = EIO;
    return -1;
  }
  const int64_t holdFrom = c.holdFrom.load();
  if (onFeeder && holdFrom >= 0 && size >= holdFrom) c.feederSyncs.fetch_add(1);
  if (!onFeeder && holdFrom >= 0 && size >= holdFrom && !c.release.load()) {
    c.held.fetch_add(1);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!c.release.load()) {
      if (std::chrono::steady_clock::now() > give_up) {
        c.Fault("a held sync was never released");
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    c.held.fetch_sub(1);
  }
  const int rc = real(fd);
  if (rc == 0) {
    std::lock_guard<std::mutex> l(c.m);
    if (size > c.synced) c.synced = size;
  }
  return rc;
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
  using Fn = ssize_t (*)(int, const void*, size_t, off_t);
  static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "pwrite"));
  Card& c = TheCard();
  if (fd >= 0 && fd == c.fd.load() && n == 4 && std::memcmp(buf, "moof", 4) == 0) {
    // The fragment this label makes: its moof and the mdat after it.
    const int64_t at = int64_t(offset) - 4;
    const int64_t moof = Be32At(fd, at);
    const int64_t mdat = Be32At(fd, at + moof);
    const int64_t end = at + moof + mdat;
    std::lock_guard<std::mutex> l(c.m);
    if (moof < 8 || mdat < 8) c.faults.push_back("a label on no fragment at " + std::to_string(at));
    if (end > c.synced)
      c.faults.push_back("fragment at " + std::to_string(at) + " labelled with only " + std::to_string(c.synced) +
                         " of its " + std::to_string(end) + " bytes synced");
    if (at <= c.lastLabelAt) c.faults.push_back("labels out of file order at " + std::to_string(at));
    c.lastLabelAt = at;
    ++c.labels;
  }
  return real(fd, buf, n, offset);
}

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  using Fn = ssize_t (*)(int, const void*, size_t);
  static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "write"));
  Card& c = TheCard();
  if (fd >= 0 && fd == c.fd.load() && c.held.load() > 0) c.writesWhileHeld.fetch_add(1);
  return real(fd, buf, n);
}

namespace {

const std::vector<EncodedFrame>& Video() {
  static const std::vector<EncodedFrame> v = EncodeVideo(VideoParams{false, 320, 240, kFps, kFps}, 3 * kFps);
  return v;
}

const std::vector<Bytes>& Audio() {
  static const std::vector<Bytes> a = EncodeAacAdts(20 * 1000 / kAudioMs + 2);
  return a;
}

// The descriptor of `path` among this process's open files, -1 when none.
int DescriptorOf(const std::string& path) {
  char want[PATH_MAX];
  if (!::realpath(path.c_str(), want)) return -1;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return -1;
  int found = -1;
  while (dirent* e = ::readdir(d)) {
    char target[PATH_MAX];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    if (std::strcmp(target, want) == 0) found = std::atoi(e->d_name);
  }
  ::closedir(d);
  return found;
}

using Box = Mp4Box;

std::vector<Box> Fragments(const std::string& data) {
  std::vector<Box> frags;
  for (const Box& b : TopLevelBoxes(data))
    if (b.type == "moof") frags.push_back(b);
  return frags;
}

// Waits for `done`, at most a minute (a loaded machine is slow, never that slow).
template <typename F>
bool WaitFor(F done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Whether thread `tid` of this process is blocked in a futex wait (a mutex).
bool InFutexWait(pid_t tid) {
  const std::string data = ReadFile("/proc/self/task/" + std::to_string(tid) + "/syscall");
  return std::atoi(data.c_str()) == SYS_futex && data.find("running") == std::string::npos;
}

class ClipCommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_prev = plat::SetTimeSource(&m_clock);
    ASSERT_FALSE(Video().empty()) << "libx264 missing";
    ASSERT_FALSE(Audio().empty()) << "AAC encoder missing";
    Card& c = TheCard();
    c.feeder.store(pthread_self());
    {
      std::lock_guard<std::mutex> l(c.m);
      c.synced = 0;
      c.labels = 0;
      c.lastLabelAt = -1;
      c.faults.clear();
    }
  }
  void TearDown() override {
    Card& c = TheCard();
    c.release.store(true);
    c.fd.store(-1);
    c.holdFrom.store(-1);
    c.failFrom.store(-1);
    c.feederSyncs.store(0);
    c.writesWhileHeld.store(0);
    c.release.store(false);
    plat::SetTimeSource(m_prev);
  }

  // Opens a watched clip.
  void Open(MediaFileWriter& w, const std::string& path) {
    ASSERT_EQ(0, w.Open(path.c_str(), 320, 240, kFps, false));
    const int fd = DescriptorOf(path);
    ASSERT_GE(fd, 0);
    TheCard().fd.store(fd);
  }

  // Video frame `m_vi` at 25 fps with the audio that arrives before it;
  // the writer's worst result.
  int FeedFrame(MediaFileWriter& w) {
    const int64_t tv = int64_t(m_vi) * kFrameMs;
    int worst = 1;
    while (int64_t(m_ai) * kAudioMs < tv) {
      m_clock.AdvanceMs(int64_t(m_ai) * kAudioMs - m_now);
      m_now = int64_t(m_ai) * kAudioMs;
      Bytes frame = Audio()[m_ai++ % Audio().size()];
      AUDIO_STREAM_S rec = AudioRecord(frame);
      worst = std::min(worst, w.WriteAudio(&rec));
    }
    m_clock.AdvanceMs(tv - m_now);
    m_now = tv;
    StreamRecord rec(Video()[size_t(m_vi) % Video().size()], false);
    ++m_vi;
    return std::min(worst, w.WriteVideo(rec.get()));
  }

  // The same feed into an unwatched clip, closed: the bytes every watched
  // clip of `frames` frames must end up with.
  std::string Reference(int frames) {
    const std::string path = m_dir / ("ref" + std::to_string(frames) + ".mp4");
    sim::ManualClock clock;
    plat::TimeSource* prev = plat::SetTimeSource(&clock);
    MediaFileWriter w;
    EXPECT_EQ(0, w.Open(path.c_str(), 320, 240, kFps, false));
    int64_t now = 0;
    size_t ai = 0;
    for (int vi = 0; vi < frames; ++vi) {
      const int64_t tv = int64_t(vi) * kFrameMs;
      while (int64_t(ai) * kAudioMs < tv) {
        clock.AdvanceMs(int64_t(ai) * kAudioMs - now);
        now = int64_t(ai) * kAudioMs;
        Bytes frame = Audio()[ai++ % Audio().size()];
        AUDIO_STREAM_S rec = AudioRecord(frame);
        w.WriteAudio(&rec);
      }
      clock.AdvanceMs(tv - now);
      now = tv;
      StreamRecord rec(Video()[size_t(vi) % Video().size()], false);
      w.WriteVideo(rec.get());
    }
    EXPECT_EQ(0, w.Close());
    plat::SetTimeSource(prev);
    return ReadFile(path);
  }

  // Video packets in the first `bytes` bytes of `data`.
  int VideoPacketsIn(const std::string& data, int64_t bytes) {
    const std::string path = m_dir / ("prefix" + std::to_string(bytes) + ".mp4");
    EXPECT_TRUE(WriteFile(path, data.substr(0, size_t(bytes))));
    return ProbeMp4(path).videoPackets;
  }

  std::vector<std::string> Faults() {
    std::lock_guard<std::mutex> l(TheCard().m);
    return TheCard().faults;
  }

  sim::ManualClock m_clock;
  plat::TimeSource* m_prev = nullptr;
  TempDir m_dir;
  int m_vi = 0;
  size_t m_ai = 0;
  int64_t m_now = 0;
};

// Every fragment is labelled once, in file order, and only after a sync
// that began with all of its bytes in the file.
TEST_F(ClipCommitTest, EachFragmentIsLabelledOnlyAfterItsBytesAreSynced) {
  const int frames = 6 * kFps + 7;
  const std::string path = m_dir / "order.mp4";
  MediaFileWriter w;
  Open(w, path);
  for (int i = 0; i < frames; ++i) ASSERT_EQ(1, FeedFrame(w));
  ASSERT_EQ(0, w.Close());
  TheCard().fd.store(-1);
  const std::string data = ReadFile(path);
  EXPECT_TRUE(Reference(frames) == data) << "the clip differs from the unwatched one";
  EXPECT_EQ(std::vector<std::string>{}, Faults());
  std::lock_guard<std::mutex> l(TheCard().m);
  EXPECT_EQ(int(Fragments(data).size()), TheCard().labels);
  EXPECT_GE(TheCard().labels, 7);
}

// The sync of a fragment runs beside the feeding: while it is held back, the
// next fragment's frames are taken without a wait and nothing is written
// after the unlabelled fragment. A close meanwhile waits for that commit
// and leaves the same clip as when nothing was held.
TEST_F(ClipCommitTest, FeedingGoesOnDuringACommitAndCloseWaitsForIt) {
  const int frames = 3 * kFps;
  const std::vector<Box> frags = Fragments(Reference(frames));
  ASSERT_GE(frags.size(), 3u);
  Card& c = TheCard();
  // The commit of the first fragment, which ends where the second begins.
  c.holdFrom.store(frags[1].at);
  const std::string path = m_dir / "held.mp4";
  MediaFileWriter w;
  // Before the writer's end, whatever fails here.
  struct Release {
    ~Release() { TheCard().release.store(true); }
  } release;
  Open(w, path);
  while (SizeOf(c.fd.load()) < frags[1].at && m_vi < frames) ASSERT_EQ(1, FeedFrame(w));
  ASSERT_LT(m_vi, frames) << "the first fragment never reached the file";
  ASSERT_TRUE(WaitFor([&] { return c.held.load() == 1 || c.feederSyncs.load() > 0; }));
  ASSERT_EQ(0, c.feederSyncs.load()) << "the feeding thread synced the clip itself";
  ASSERT_EQ(1, c.held.load());
  // Less than a fragment more: nothing of it is due to be written, so
  // none of these waits for the commit.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(1, FeedFrame(w));
  EXPECT_EQ(1, c.held.load());
  // The close flushes the second fragment, after the first one's label.
  std::atomic<pid_t> closer{0};
  std::atomic<bool> closed{false};
  std::atomic<int> closeResult{-2};
  std::thread t([&] {
    c.feeder.store(pthread_self());
    closer.store(pid_t(::syscall(SYS_gettid)));
    closeResult.store(w.Close());
    closed.store(true);
  });
  ASSERT_TRUE(WaitFor([&] { return closer.load() != 0; }));
  EXPECT_TRUE(WaitFor([&] { return closed.load() || c.writesWhileHeld.load() > 0 || InFutexWait(closer.load()); }));
  EXPECT_FALSE(closed.load()) << "the close ended while a commit was still running";
  c.release.store(true);
  t.join();
  c.fd.store(-1);
  EXPECT_EQ(0, closeResult.load());
  EXPECT_EQ(0, c.writesWhileHeld.load()) << "bytes written after a fragment whose commit was running";
  EXPECT_EQ(std::vector<std::string>{}, Faults());
  EXPECT_TRUE(Reference(m_vi) == ReadFile(path)) << "the clip differs from one written without a held commit";
}

// A sync that fails (the card was pulled) is reported to the caller by the
// writes that follow, at the latest by the one that flushes the next
// fragment; the clip then ends at the last fragment committed before it.
TEST_F(ClipCommitTest, AFailedCommitReachesTheCallerAndTheClipKeepsTheFragmentsBefore) {
  const int frames = 8 * kFps;
  const std::string ref = Reference(frames);
  const std::vector<Box> frags = Fragments(ref);
  ASSERT_GE(frags.size(), 7u);
  const int before = VideoPacketsIn(ref, frags[2].at);  // in fragments 1 and 2
  // The fourth fragment is flushed before the fifth is whole.
  const int through5 = VideoPacketsIn(ref, frags[5].at);
  Card& c = TheCard();
  c.failFrom.store(frags[3].at);  // from the commit of the third fragment on
  const std::string path = m_dir / "pulled.mp4";
  MediaFileWriter w;
  Open(w, path);
  int failedAt = -1;
  while (m_vi < frames && failedAt < 0)
    if (FeedFrame(w) == MediaFileWriter::kWriteFailed) failedAt = m_vi;
  ASSERT_GE(failedAt, 0) << "the failed sync never reached the caller";
  EXPECT_GT(failedAt, before);
  EXPECT_LE(failedAt, through5);
  EXPECT_EQ(MediaFileWriter::kWriteFailed, FeedFrame(w));
  EXPECT_EQ(-1, w.Close());
  c.fd.store(-1);
  // Past the header, which a clip closed whole has its lengths in.
  const std::string data = ReadFile(path);
  const size_t header = size_t(frags[0].at);
  EXPECT_TRUE(data.size() >= header && ref.substr(header, size_t(frags[2].at) - header) == data.substr(header))
      << "clip of " << data.size() << " bytes; the first two fragments end at " << frags[2].at;
  ProbeResult p = ProbeMp4(path);
  ASSERT_TRUE(p.opened) << p.error;
  EXPECT_EQ(before, p.videoPackets);
  EXPECT_EQ(p.videoPackets, p.videoFrames);
  EXPECT_EQ(0, p.decodeErrors);
}

}  // namespace

// The whole program on the simulated board with cards it must make do with:
// a card too small for one clip pair at the set length, with overwriting on.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "config/SystemConfig.h"
#include "platform/sim/cards_sim.h"
#include "platform/sim/clock_sim.h"
#include "tests/support/board_test.h"
#include "tests/support/facility.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using dvrtest::Eventually;
using dvrtest::RunTool;
using dvrtest::SimTool;

namespace {

constexpr int kLowMb = 200;  // the card manager's low-space mark
constexpr int kSmallCardMb = 256;

// A clip on the card as the test saw it.
struct Seen {
  int cam = 0;
  time_t start = 0;  // from its name
  uintmax_t size = 0;
  int64_t mtimeNs = 0;
  bool closed = false;
};

// The lines of out that hold text, at most the first ten.
std::string LinesWith(const std::string& out, const std::string& text) {
  std::string lines;
  int n = 0;
  for (size_t at = out.find(text); at != std::string::npos && n < 10; at = out.find(text, at + 1), ++n) {
    const size_t b = out.rfind('\n', at) == std::string::npos ? 0 : out.rfind('\n', at) + 1;
    lines += out.substr(b, out.find('\n', at) - b) + "\n";
  }
  return lines;
}

// Free MiB as the card manager counts them.
int FreeMb(const std::string& dir) {
  struct statvfs st;
  if (::statvfs(dir.c_str(), &st) != 0) return -1;
  return int(((uint64_t(st.f_bfree) * st.f_frsize + 512) / 1024) / 1024);
}

// A closed clip ends in the fragment index's last box.
bool TailClosed(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char tail[16];
  const off_t end = ::lseek(fd, 0, SEEK_END);
  const bool closed = end >= 16 && ::pread(fd, tail, 16, end - 16) == 16 && std::memcmp(tail, "\0\0\0\x10mfro", 8) == 0;
  ::close(fd);
  return closed;
}

// "YYYYMMDD_HHMMSS_C.mp4": its start on the board's clock and the camera.
bool ParseClipName(const std::string& name, time_t* start, int* cam) {
  int y, mo, d, h, mi, s, c;
  if (std::sscanf(name.c_str(), "%4d%2d%2d_%2d%2d%2d_%d.mp4", &y, &mo, &d, &h, &mi, &s, &c) != 7) return false;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  *start = time_t(sim::ParseLocalTime(text));
  *cam = c;
  return true;
}

class CardsBoard : public dvrtest::BoardTest {
 protected:
  // Settings written before the first start: the factory's, and what the
  // test changes.
  void WriteSettings(void (*change)(SystemConfigData*)) {
    SystemConfigData d;
    CSystemConfig::FillDefaults(&d);
    change(&d);
    fs::create_directories(root + "/mnt/config");
    ASSERT_TRUE(dvrtest::WriteFile(root + "/mnt/config/vezuvoz",
                                   std::string(reinterpret_cast<const char*>(&d), sizeof d)));
  }
  std::string Card(int n) { return root + "/mnt/SdCard" + std::to_string(n); }
  std::string Tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {SimTool()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    EXPECT_EQ(RunTool(argv, &out), 0) << out;
    return out;
  }
};

// Factory settings (power-up recording, overwrite on, 30-minute clips) on a
// card that a clip pair of 30 minutes does not fit. Recorded over four times
// the card's size: no write fails for lack of space, the card keeps half the
// low-space mark free at least, every clip that goes is the oldest closed
// one, and the card ends with both cameras' newest recordings back to back.
TEST_F(CardsBoard, SmallCardWithOverwriteKeepsTheNewestFootageAndNeverRunsOut) {
  DVR_REQUIRE_FACILITY(sim::RealCardsAvailable(), "root, loop devices, FUSE, losetup, mkfs.exfat or exfat-fuse");
  ASSERT_TRUE(LayOut(0, "cards_small"));
  Tool({"card", root, "1", "insert", std::to_string(kSmallCardMb)});
  // H.264 at its best quality: the most bytes a second of the PC's time.
  WriteSettings([](SystemConfigData* d) {
    d->m_Compress = 0;
    d->m_VideoQuality[0] = d->m_VideoQuality[1] = 0;
  });
  ASSERT_TRUE(Boot({"--speed", "4"})) << run->Output();

  struct statvfs sv;
  ASSERT_TRUE(Eventually([&] { return FreeMb(Card(1)) > 0; }, 30000));
  ASSERT_EQ(::statvfs(Card(1).c_str(), &sv), 0);
  const uint64_t capacity = uint64_t(sv.f_blocks) * sv.f_frsize;
  std::printf("card of %ju MiB, %d MiB free\n", uintmax_t(capacity >> 20), FreeMb(Card(1)));

  std::map<std::string, Seen> clips;  // by path, as last seen
  uint64_t goneBytes = 0;
  int deletions = 0, minFree = INT32_MAX;
  std::vector<std::string> problems;
  auto look = [&] {
    const int free = FreeMb(Card(1));
    if (free >= 0) minFree = std::min(minFree, free);
    std::map<std::string, Seen> now;
    for (const std::string& path : dvrtest::CardFiles(root, 1, "video", ".mp4")) {
      Seen s;
      if (!ParseClipName(fs::path(path).filename().string(), &s.start, &s.cam)) continue;
      struct stat st;
      if (::stat(path.c_str(), &st) != 0) continue;
      s.size = uintmax_t(st.st_size);
      s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
      auto old = clips.find(path);
      s.closed = (old != clips.end() && old->second.closed) || TailClosed(path);
      now[path] = s;
    }
    for (const auto& [path, c] : clips) {
      if (now.count(path)) continue;
      ++deletions;
      goneBytes += c.size;
      if (!c.closed) problems.push_back(path + " was deleted before it was seen closed");
      for (const auto& [other, o] : now)
        if (o.closed && o.mtimeNs < c.mtimeNs)
          problems.push_back(path + " was deleted before the older closed clip " + other);
    }
    clips.swap(now);
    uint64_t onCard = 0;
    for (const auto& kv : clips) onCard += kv.second.size;
    return goneBytes + onCard;
  };
  const auto began = std::chrono::steady_clock::now();
  uint64_t recorded = 0;
  while ((recorded = look()) < 4 * capacity &&
         std::chrono::steady_clock::now() - began < std::chrono::minutes(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string out = run->Output();
  std::printf("recorded %ju MiB (%.1f times the card) in %.0f s; %d clips deleted; %d MiB free at least\n",
              uintmax_t(recorded >> 20), double(recorded) / double(capacity),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), deletions, minFree);
  EXPECT_GE(recorded, 4 * capacity);
  EXPECT_GT(deletions, 4);
  EXPECT_EQ(LinesWith(out, "No space left on device"), "");
  EXPECT_EQ(LinesWith(out, "clip write failed"), "");
  EXPECT_GE(minFree, kLowMb / 2);
  for (const std::string& p : problems) ADD_FAILURE() << p;

  // Each camera's clips follow each other without a gap up to the one being
  // written: the newest footage, back to back.
  for (int cam = 1; cam <= 2; ++cam) {
    std::vector<std::pair<time_t, std::string>> mine;
    for (const auto& [path, c] : clips)
      if (c.cam == cam) mine.push_back({c.start, path});
    std::sort(mine.begin(), mine.end());
    ASSERT_FALSE(mine.empty()) << cam;
    EXPECT_FALSE(TailClosed(mine.back().second)) << mine.back().second << " is not being written";
    double covered = 0;
    for (size_t i = 0; i + 1 < mine.size(); ++i) {
      const double seconds = dvrtest::ClipVideoSeconds(mine[i].second);
      covered += seconds;
      const double gap = double(mine[i + 1].first - mine[i].first) - seconds;
      EXPECT_LT(std::abs(gap), 2.5) << mine[i].second << " holds " << seconds << " s; the next clip "
                                    << mine[i + 1].second << " starts " << gap << " s after its end";
    }
    const double last = dvrtest::ClipVideoSeconds(mine.back().second);
    std::printf("camera %d: %zu clips on the card, %.0f s back to back (%.0f s closed, %.0f s being written)\n",
                cam, mine.size(), covered + last, covered, last);
  }
  EXPECT_EQ(run->Stop(), 0);
}

}  // namespace

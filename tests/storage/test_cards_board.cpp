// The whole program on the simulated board with cards it must make do with:
// a card too small for one clip pair at the set length, with overwriting on;
// cards that cannot be written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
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
#include "platform/storage.h"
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

// A card's write protection, as `blockdev --setro` sets it on its device.
bool SetReadOnly(const std::string& device, bool readOnly) {
  const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int ro = readOnly ? 1 : 0;
  const bool ok = ::ioctl(fd, BLKROSET, &ro) == 0;
  ::close(fd);
  return ok;
}

bool Mounted(const std::string& dir) {
  std::error_code ec;
  const std::string real = fs::weakly_canonical(dir, ec).string();
  for (const plat::MountEntry& m : plat::ReadMounts())
    if (m.mountPoint == real) return true;
  return false;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

class CardsBoard : public dvrtest::BoardTest {
 protected:
  // A loop device left write-protected would stay so for whoever gets it next.
  void TearDown() override {
    for (const std::string& loop : m_protected) SetReadOnly(loop, false);
    BoardTest::TearDown();
  }
  void Protect(int card, bool on) {
    const std::string loop = sim::CardLoopDevice(root, card);
    ASSERT_FALSE(loop.empty());
    if (on) m_protected.push_back(loop);
    ASSERT_TRUE(SetReadOnly(loop, on)) << loop << ": " << std::strerror(errno);
  }
  // Files named like the media folders, put on a card's image while it is
  // out of its reader.
  void PutFiles(const std::string& image, const std::vector<std::string>& names) {
    const std::string losetup = dvrtest::FindProgram("losetup"), fuse = dvrtest::FindProgram("mount.exfat-fuse"),
                      umount = dvrtest::FindProgram("umount");
    std::string loop;
    ASSERT_EQ(RunTool({losetup, "-f", "--show", image}, &loop), 0) << loop;
    loop = Trimmed(loop);
    dvrtest::TempDir mnt;
    std::string out;
    ASSERT_EQ(RunTool({fuse, loop, mnt.path()}, &out), 0) << out;
    for (const std::string& n : names) EXPECT_TRUE(dvrtest::WriteFile(mnt / n, "not a folder"));
    EXPECT_EQ(RunTool({umount, mnt.path()}, &out), 0) << out;
    EXPECT_EQ(RunTool({losetup, "-d", loop}, &out), 0) << out;
  }
  std::string Gpio4() { return Trimmed(dvrtest::ReadFile(root + "/sys/class/gpio/gpio4/value")); }
  std::vector<std::string> Clips(int card, int cam) {
    return dvrtest::CardFiles(root, card, "video", "_" + std::to_string(cam) + ".mp4");
  }
  // Each camera's newest clip on the card grows, or a newer one appears.
  bool BothGrowing(int card) {
    std::string newest[2];
    uintmax_t size[2] = {0, 0};
    for (int c = 0; c < 2; ++c) {
      auto l = Clips(card, c + 1);
      if (!l.empty()) newest[c] = l.back(), size[c] = dvrtest::FileSize(l.back());
    }
    auto grown = [&](int c) {
      auto l = Clips(card, c + 1);
      return !l.empty() && dvrtest::FileSize(l.back()) > (l.back() == newest[c] ? size[c] : 0);
    };
    return Eventually([&] { return grown(0) && grown(1); }, 30000);
  }
  // No clip on any card grows for three board seconds at the run's speed.
  bool NothingGrows(double speed) {
    auto sizes = [&] {
      std::vector<uintmax_t> v;
      for (int card = 1; card <= 2; ++card)
        for (const std::string& c : dvrtest::CardFiles(root, card, "video", ".mp4")) v.push_back(dvrtest::FileSize(c));
      return v;
    };
    std::vector<uintmax_t> before = sizes();
    const auto quiet = std::chrono::milliseconds(int(3000 / speed));
    auto since = std::chrono::steady_clock::now();
    return Eventually([&] {
      std::vector<uintmax_t> now = sizes();
      if (now != before) {
        before = now;
        since = std::chrono::steady_clock::now();
      }
      return std::chrono::steady_clock::now() - since > quiet;
    }, 60000);
  }
  // Waits for the n-th (from 1) line holding text; its place in the output.
  size_t WaitLine(const std::string& text, size_t n = 1) {
    size_t at = std::string::npos;
    Eventually([&] {
      const std::string out = run->Output();
      at = out.find(text);
      for (size_t k = 1; k < n && at != std::string::npos; ++k) at = out.find(text, at + 1);
      return at != std::string::npos;
    }, 60000);
    return at;
  }

  std::vector<std::string> m_protected;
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

// The three cards the recorder cannot write (read-only before the start,
// "video" and "photo" files instead of folders, read-only while it records)
// are not used: the card's notice, the other card recorded when it is usable,
// nothing on the bad card changed, GPIO 4 high while no usable card is
// current; with no other card a quiet retry once per pass, and a good card
// put in is recorded by itself.
TEST_F(CardsBoard, CardsThatCannotBeWrittenAreNotUsed) {
  DVR_REQUIRE_FACILITY(sim::RealCardsAvailable(), "root, loop devices, FUSE, losetup, mkfs.exfat or exfat-fuse");
  ASSERT_TRUE(LayOut(2, "cards_unwritable"));
  Protect(1, true);
  ASSERT_TRUE(Boot({"--speed", "2"})) << run->Output();

  // Read-only from the start: card 2 is recorded; nothing is made on card 1.
  ASSERT_NE(WaitLine("card 1 cannot be written (it is read-only)"), std::string::npos) << run->Output();
  ASSERT_TRUE(BothGrowing(2)) << run->Output();
  EXPECT_TRUE(Clips(1, 1).empty());
  EXPECT_FALSE(fs::exists(Card(1) + "/video"));
  EXPECT_EQ(Gpio4(), "0");
  // Card 1's icon is grey, card 2 is the card in use.
  EXPECT_TRUE(Eventually([&] {
    QImage img = Screenshot("read_only_card1");
    return !img.isNull() && dvrtest::ColourDist(img.pixel(1705, 66), qRgb(128, 128, 128)) < 30;
  }, 20000));

  // Files where its media folders belong: not used, and the files stay.
  const std::string image = sim::CardStore(root, 1);
  Protect(1, false);
  Tool({"card", root, "1", "remove"});
  ASSERT_TRUE(Eventually([&] { return !Mounted(Card(1)); }, 30000)) << run->Output();
  PutFiles(image, {"video", "photo"});
  Tool({"card", root, "1", "insert"});
  ASSERT_NE(WaitLine("card 1 cannot be written (/mnt/SdCard1/video is not a folder)"), std::string::npos)
      << run->Output();
  EXPECT_TRUE(BothGrowing(2)) << run->Output();
  EXPECT_EQ(dvrtest::ReadFile(Card(1) + "/video"), "not a folder");
  EXPECT_EQ(dvrtest::ReadFile(Card(1) + "/photo"), "not a folder");
  // Once for the insertion, however many of its events find the card.
  EXPECT_EQ(dvrtest::Occurrences(run->Output(), "card 1 cannot be written (/mnt/SdCard1/video"), 1u);
  EXPECT_EQ(Gpio4(), "0");

  // A good card 1, then card 2 turns read-only while it is recorded: the
  // recording goes over to card 1, card 2's clips stay as they were.
  Tool({"card", root, "1", "remove"});
  ASSERT_TRUE(Eventually([&] { return !Mounted(Card(1)); }, 30000)) << run->Output();
  Tool({"card", root, "1", "insert", "4000"});
  ASSERT_TRUE(Eventually([&] { return fs::is_directory(Card(1) + "/video"); }, 30000)) << run->Output();
  ASSERT_TRUE(BothGrowing(2)) << run->Output();
  Protect(2, true);
  ASSERT_NE(WaitLine("card 2 cannot be written"), std::string::npos) << run->Output();
  ASSERT_TRUE(BothGrowing(1)) << run->Output();
  const std::vector<std::string> onCard2 = dvrtest::CardFiles(root, 2, "video", ".mp4");
  EXPECT_FALSE(onCard2.empty());
  EXPECT_EQ(Gpio4(), "0");
  Screenshot("read_only_card2");

  // Card 2 out; card 1, alone, turns read-only: nothing records, its
  // notice shows, GPIO 4 goes high, and it is tried again once a pass.
  EXPECT_EQ(dvrtest::CardFiles(root, 2, "video", ".mp4"), onCard2);
  Protect(2, false);
  Tool({"card", root, "2", "remove"});
  ASSERT_TRUE(Eventually([&] { return !Mounted(Card(2)); }, 30000)) << run->Output();
  ASSERT_TRUE(BothGrowing(1)) << run->Output();
  const size_t marks = dvrtest::Occurrences(run->Output(), "card 1 cannot be written");
  Protect(1, true);
  const size_t failedAt = WaitLine("card 1 cannot be written", marks + 1);
  ASSERT_NE(failedAt, std::string::npos) << run->Output();
  EXPECT_TRUE(NothingGrows(2)) << run->Output();
  EXPECT_TRUE(Eventually([&] { return Gpio4() == "1"; }, 20000));
  Screenshot("no_usable_card");
  const size_t retried = WaitLine("[DVR]card 1 is tried again", 3);
  ASSERT_NE(retried, std::string::npos) << run->Output();
  const std::string between = run->Output().substr(failedAt, retried - failedAt);
  EXPECT_LE(dvrtest::Occurrences(between, "[ error:"), 40u) << between;
  EXPECT_EQ(Gpio4(), "1");

  // A good card put in is recorded by itself.
  Tool({"card", root, "2", "insert", "4000"});
  EXPECT_TRUE(BothGrowing(2)) << run->Output();
  EXPECT_TRUE(Eventually([&] { return Gpio4() == "0"; }, 20000));
  EXPECT_EQ(run->Stop(), 0);
}

}  // namespace

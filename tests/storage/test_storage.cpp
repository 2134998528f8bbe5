// The card manager against scripted seams: uevent strings, the board's fake
// sysfs tree, scripted mount results and file-system sizes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>

#include "media/mediaFile.h"
#include "platform/paths.h"
#include "platform/sim/cards_sim.h"
#include "platform/sim/commands_sim.h"
#include "tests/storage/storage_test_util.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_support.h"
#include "utils/storageManage/RecordStorage.h"

namespace fs = std::filesystem;
using storagetest::RecordingObserver;
using storagetest::ScopedTime;

namespace {

constexpr uint64_t kMiB = 1 << 20;

std::string Box(const char* type, const std::string& body) {
  const uint32_t size = uint32_t(8 + body.size());
  return std::string{char(size >> 24), char(size >> 16), char(size >> 8), char(size)} + type + body;
}

// An MP4 that is not fragmented: its samples are indexed by its moov.
std::string PlainMovie() {
  return Box("ftyp", std::string("isom\0\0\2\0isommp41", 16)) +
         Box("moov", Box("mvhd", std::string(100, '\0')) + Box("trak", std::string(200, '\0'))) +
         Box("mdat", std::string(4000, 'x'));
}

// Clips of the real writer, as a card holds them.
struct WriterClips {
  std::string index;          // cut before its first fragment: ftyp and moov
  std::string cutInFragment;  // cut in the middle of its first fragment, whose moof is still a free box
  std::string whole;          // 0.8 s, closed: one fragment
  std::string cut;            // 2.8 s, cut while it was written: its whole fragments and no index
};

// The outside world of the manager, scripted.
struct FakeWorld {
  struct Card {
    bool measurable = true;
    bool exfat = true;
    uint64_t totalMb = 1000;
    uint64_t freeMb = 900;
    bool readOnly = false;
  };
  std::mutex mutex;
  Card card[2];
  std::vector<std::string> log;             // commands and recorder stops, in order
  std::map<std::string, int> failures;      // command line -> how many more times it fails
  std::vector<bool> gpio;
  std::vector<std::string> deleted;         // board paths
  int overwrite = 0;
  std::function<void(const std::string&)> onUnlink;

  static int CardOf(const std::string& path) {
    if (path.find("/mnt/SdCard1") != std::string::npos) return 1;
    if (path.find("/mnt/SdCard2") != std::string::npos) return 2;
    return 0;
  }

  StorageSeams Seams() {
    StorageSeams s;
    s.setGpio4 = [this](bool high) {
      std::lock_guard<std::mutex> l(mutex);
      gpio.push_back(high);
    };
    s.openUevents = [] { return std::unique_ptr<plat::UeventSocket>(); };
    s.measure = [this](const std::string& mp, plat::FsUsage* u) {
      std::lock_guard<std::mutex> l(mutex);
      int c = CardOf(mp);
      if (!c || !card[c - 1].measurable) return false;
      u->blockSize = 4096;
      u->blocks = card[c - 1].totalMb * 256;
      u->freeBlocks = card[c - 1].freeMb * 256;
      u->exfat = card[c - 1].exfat;
      u->readOnly = card[c - 1].readOnly;
      return true;
    };
    s.exec = [this](const std::vector<std::string>& argv) {
      std::string line;
      for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
      std::lock_guard<std::mutex> l(mutex);
      log.push_back(line);
      auto it = failures.find(line);
      if (it != failures.end() && it->second > 0) {
        --it->second;
        return 32;
      }
      return 0;
    };
    s.unlinkFile = [this](const std::string& real) {
      if (onUnlink) onUnlink(real);
      struct stat st;
      if (::lstat(real.c_str(), &st) != 0 || ::unlink(real.c_str()) != 0) return -1;
      std::lock_guard<std::mutex> l(mutex);
      int c = CardOf(real);
      if (c) card[c - 1].freeMb += uint64_t(st.st_size) / kMiB;
      std::string root = plat::BoardRoot();
      deleted.push_back(real.substr(root.size()));
      return 0;
    };
    s.overwriteSetting = [this] {
      std::lock_guard<std::mutex> l(mutex);
      return overwrite;
    };
    return s;
  }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> l(mutex);
    return log;
  }
  void ClearLog() {
    std::lock_guard<std::mutex> l(mutex);
    log.clear();
    gpio.clear();
  }
  std::vector<bool> Gpio() {
    std::lock_guard<std::mutex> l(mutex);
    return gpio;
  }
};

class StorageUnit : public ::testing::Test {
 protected:
  StorageUnit() : m_time(&m_clock), m_mgr(m_world.Seams()) {
    sim::RegisterBuiltinCommands();
    m_mgr.Attach(&m_obs);
    m_mgr.SetRecordStopHandler([this](int card) {
      std::lock_guard<std::mutex> l(m_world.mutex);
      m_world.log.push_back("stop recording on " + std::to_string(card));
    });
  }
  ~StorageUnit() override { m_mgr.Stop(); }

  void Plug(int slot, const std::string& dev) {
    for (const std::string& m : sim::CardUeventsBeforeBlock(slot)) m_mgr.HandleUevent(m);
    sim::CardSysfsAdd(m_board.root(), slot, dev);
    m_mgr.HandleUevent(sim::CardBlockUevent(slot, "add", dev));
  }
  void Unplug(int slot, const std::string& dev) {
    sim::CardSysfsRemove(m_board.root(), slot, dev);
    m_mgr.HandleUevent(sim::CardBlockUevent(slot, "remove", dev));
    for (const std::string& m : sim::CardUeventsAfterBlockRemoval(slot)) m_mgr.HandleUevent(m);
  }
  // A clip of the given size (sparse) and age under the card's video folder.
  std::string Clip(int card, const std::string& day, const std::string& name, uint64_t mb, int64_t mtime) {
    std::string dir = m_board / ("mnt/SdCard" + std::to_string(card) + "/video/" + day);
    fs::create_directories(dir);
    std::string path = dir + "/" + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(::ftruncate(fd, off_t(mb * kMiB)), 0);
    ::close(fd);
    timespec t[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
    ::utimensat(AT_FDCWD, path.c_str(), t, 0);
    return "/mnt/SdCard" + std::to_string(card) + "/video/" + day + "/" + name;
  }

  WriterClips MakeWriterClips() {
    WriterClips c;
    sim::ManualClock clock;
    ScopedTime time(&clock);
    const std::vector<dvrtest::EncodedFrame> video = dvrtest::EncodeVideo(dvrtest::VideoParams{}, 20);
    fs::create_directories(m_board / "writer");
    const std::string path = m_board / "writer/clip.mp4";
    MediaFileWriter w;
    EXPECT_EQ(w.Open(path.c_str(), 320, 240, 25, false), 0);
    for (size_t i = 0; i < video.size(); ++i) {
      dvrtest::StreamRecord rec(video[i], false);
      EXPECT_EQ(w.WriteVideo(rec.get()), MediaFileWriter::kWritten);
      if (i == 0) c.index = dvrtest::ReadFile(path);  // on the card from the first frame on
      clock.AdvanceMs(40);
    }
    EXPECT_EQ(w.Close(), 0);
    c.whole = dvrtest::ReadFile(path);
    // A longer clip, read as a power cut would leave it.
    const std::string cutPath = m_board / "writer/cut.mp4";
    MediaFileWriter longer;
    EXPECT_EQ(longer.Open(cutPath.c_str(), 320, 240, 25, false), 0);
    for (size_t i = 0; i < 70; ++i) {
      dvrtest::StreamRecord rec(video[i % video.size()], false);
      EXPECT_EQ(longer.WriteVideo(rec.get()), MediaFileWriter::kWritten);
      clock.AdvanceMs(40);
    }
    c.cut = dvrtest::ReadFile(cutPath);
    longer.Close();
    // The fragment follows the index.
    EXPECT_EQ(c.whole.compare(c.index.size() + 4, 4, "moof"), 0);
    c.cutInFragment = c.whole.substr(0, c.index.size() + (c.whole.size() - c.index.size()) / 2);
    c.cutInFragment.replace(c.index.size() + 4, 4, "free");
    fs::remove_all(m_board / "writer");
    return c;
  }

  dvrtest::ScopedBoard m_board;
  sim::VirtualClock m_clock{1000.0};
  ScopedTime m_time;
  FakeWorld m_world;
  RecordingObserver m_obs;
  StorageManager m_mgr;
};

// ------------------------------------------------------------ insertion and mounting

TEST_F(StorageUnit, InsertionMountsOnTheFirstEventThatFindsTheBlockDevice) {
  std::vector<std::string> before = sim::CardUeventsBeforeBlock(1);
  for (const std::string& m : before) m_mgr.HandleUevent(m);
  // The reader's own events come before the disk: nothing to mount yet.
  EXPECT_TRUE(m_world.Log().empty());
  EXPECT_TRUE(m_obs.Codes().empty());
  // Every event through the reader's interface runs the insert handling,
  // which finds no disk and only sets GPIO 4.
  EXPECT_EQ(m_world.Gpio(), std::vector<bool>(before.size() - 1, true));

  sim::CardSysfsAdd(m_board.root(), 1, "sda");
  m_mgr.HandleUevent(sim::CardBlockUevent(1, "add", "sda"));
  EXPECT_EQ(m_world.Log(), std::vector<std::string>{"mount -t exfat /dev/sda1 /mnt/SdCard1"});
  std::vector<storagetest::Event> ev = m_obs.Events();
  ASSERT_EQ(m_obs.Codes(), (std::vector<int>{MSG_DISK1_MOUNTING, MSG_DISK1_READY, MSG_DISK_REFRESH}));
  ASSERT_TRUE(ev[1].hasInfo);
  EXPECT_EQ(ev[1].info.total, 1000);
  EXPECT_EQ(ev[1].info.free, 900);
  EXPECT_EQ(ev[1].info.flags, DISK_FLAG_ATTEMPTED | DISK_FLAG_USABLE);
  EXPECT_EQ(m_mgr.GetCurrentDiskPath(), "/mnt/SdCard1");
  EXPECT_EQ(m_world.Gpio().back(), false);
  EXPECT_TRUE(fs::is_directory(m_board / "mnt/SdCard1/video"));
  EXPECT_TRUE(fs::is_directory(m_board / "mnt/SdCard1/photo"));

  // Later events of the same insertion (a partition, a repeat) change nothing.
  m_world.ClearLog();
  m_obs.Clear();
  m_mgr.HandleUevent(sim::CardBlockUevent(1, "add", "sda"));
  EXPECT_TRUE(m_world.Log().empty());
  EXPECT_TRUE(m_obs.Codes().empty());
}

struct MountCase {
  const char* name;
  int partitionFailures;  // of "mount ... /dev/sda1"
  bool wholeFails;
  bool measurable;
  bool exfat;
  std::vector<std::string> commands;
  std::vector<int> codes;
  int flags;
};

TEST_F(StorageUnit, MountSequenceTable) {
  const std::string part = "mount -t exfat /dev/sda1 /mnt/SdCard1", whole = "mount -t exfat /dev/sda /mnt/SdCard1",
                    um = "umount /mnt/SdCard1";
  const std::vector<MountCase> cases = {
      {"partition mounts", 0, false, true, true, {part}, {2, 4, 11}, 5},
      {"partition fails once", 1, false, true, true, {part, um, part}, {2, 4, 11}, 5},
      {"partition fails twice, whole device mounts", 2, false, true, true, {part, um, part, um, whole}, {2, 4, 11}, 5},
      {"nothing mounts", 2, true, true, false, {part, um, part, um, whole}, {2, 3}, 1},
      {"mounted, not exFAT", 0, false, true, false, {part}, {2, 3}, 1},
      {"mounted, cannot be measured", 0, false, false, true, {part}, {2, 3}, 1},
  };
  sim::CardSysfsAdd(m_board.root(), 1, "sda");
  for (const MountCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> l(m_world.mutex);
      m_world.failures.clear();
      m_world.failures[part] = c.partitionFailures;
      m_world.failures[whole] = c.wholeFails ? 1 : 0;
      m_world.card[0].measurable = c.measurable;
      m_world.card[0].exfat = c.exfat;
    }
    m_world.ClearLog();
    m_obs.Clear();
    m_mgr.HandleDiskEvent(0, true);
    EXPECT_EQ(m_world.Log(), c.commands);
    EXPECT_EQ(m_obs.Codes(), c.codes);
    DiskInfo di = m_mgr.GetDiskInfo(1);
    EXPECT_EQ(di.flags, c.flags);
    if (c.flags & DISK_FLAG_USABLE) {
      EXPECT_EQ(m_mgr.GetCurrentDiskPath(), "/mnt/SdCard1");
      EXPECT_EQ(m_world.Gpio(), std::vector<bool>{false});
    } else {
      EXPECT_EQ(di.total, 0);
      EXPECT_EQ(m_mgr.GetCurrentDiskPath(), "");
      EXPECT_EQ(m_world.Gpio(), std::vector<bool>{true});
    }
    m_mgr.HandleDiskEvent(1, false);
  }
}

TEST_F(StorageUnit, DeviceNamesComeOnlyFromTheReadersExactPorts) {
  // A hub behind reader 1's port, a neighbouring port, and names that are
  // not the readers' disks: none of them is card 1.
  fs::path sys = m_board / "sys";
  auto link = [&](const std::string& name, const std::string& target) {
    fs::create_directories(sys / target);
    fs::create_directory_symlink("../" + target, sys / "block" / name);
  };
  link("sdb", "devices/platform/soc/usb1/1-1/1-1.2/1-1.2:1.0/host5/target5:0:0/5:0:0:0/block/sdb");
  link("sdc", "devices/platform/soc/usb1/1-10/1-10:1.0/host6/target6:0:0/6:0:0:0/block/sdc");
  link("loop0", "devices/platform/soc/usb1/1-1/1-1:1.0/host7/block/loop0");
  link("sd1;reboot", "devices/platform/soc/usb1/1-1/1-1:1.0/host8/block/x");
  m_mgr.HandleUevent(sim::CardBlockUevent(1, "add", "sdb"));
  EXPECT_EQ(m_mgr.DevicePath(1), "");
  EXPECT_TRUE(m_world.Log().empty());
  // An event from the hub's own port is not reader 1's.
  sim::CardSysfsAdd(m_board.root(), 1, "sdd");
  m_mgr.HandleUevent(sim::UeventMessage("add", "/devices/platform/soc/usb1/1-1/1-1.2/1-1.2:1.0", "usb", ""));
  EXPECT_TRUE(m_world.Log().empty());
  // Headers other than add@/remove@ (a udev daemon's) are ignored.
  m_mgr.HandleUevent(std::string("libudev\0add@/devices/platform/soc/usb1/1-1/1-1:1.0\0", 50));
  EXPECT_TRUE(m_world.Log().empty());
  m_mgr.HandleUevent(sim::CardBlockUevent(1, "add", "sdd"));
  EXPECT_EQ(m_mgr.DevicePath(1), "/dev/sdd");
  EXPECT_EQ(m_world.Log(), std::vector<std::string>{"mount -t exfat /dev/sdd1 /mnt/SdCard1"});
}

// ------------------------------------------------------------ removal and the current card

TEST_F(StorageUnit, RemovalStopsRecordingBeforeUnmountingAndMovesToTheOtherCard) {
  Plug(1, "sda");
  Plug(2, "sdb");
  ASSERT_EQ(m_mgr.GetCurrentDiskPath(), "/mnt/SdCard1");
  m_world.ClearLog();
  m_obs.Clear();

  // A partition's event while the reader still holds its disk changes nothing.
  m_mgr.HandleUevent(sim::UeventMessage("remove", sim::ReaderUsbPath(1) + "/1-1:1.0/host0/target0:0:0/0:0:0:0/block/sda/sda1",
                                        "block", "partition"));
  EXPECT_TRUE(m_world.Log().empty());
  EXPECT_TRUE(m_obs.Codes().empty());

  Unplug(1, "sda");
  EXPECT_EQ(m_world.Log(), (std::vector<std::string>{"stop recording on 1", "umount /mnt/SdCard1"}));
  EXPECT_EQ(m_obs.Codes(), std::vector<int>{MSG_DISK1_REMOVED});  // once for all the reader's events
  EXPECT_EQ(m_mgr.GetCurrentDiskPath(), "/mnt/SdCard2");
  EXPECT_EQ(m_mgr.GetDiskInfo(1).flags, 0);
  EXPECT_EQ(m_world.Gpio(), std::vector<bool>{false});

  m_world.ClearLog();
  m_obs.Clear();
  Unplug(2, "sdb");
  EXPECT_EQ(m_obs.Codes(), std::vector<int>{MSG_DISK2_REMOVED});
  EXPECT_EQ(m_mgr.GetCurrentDiskPath(), "");
  EXPECT_EQ(m_mgr.GetCurrentDiskInfo().total, -1);
  EXPECT_EQ(m_world.Gpio(), std::vector<bool>{true});
}

TEST_F(StorageUnit, BusyUnmountIsDetachedLazily) {
  Plug(1, "sda");
  {
    std::lock_guard<std::mutex> l(m_world.mutex);
    m_world.failures["umount /mnt/SdCard1"] = 1;
  }
  m_world.ClearLog();
  Unplug(1, "sda");
  EXPECT_EQ(m_world.Log(),
            (std::vector<std::string>{"stop recording on 1", "umount /mnt/SdCard1", "umount -l /mnt/SdCard1"}));
}

struct CurrentCase {
  const char* name;
  std::vector<std::string> steps;  // "+1" plug card 1, "-2" unplug card 2, "x1" card 1 not exFAT
  int current;
};

TEST_F(StorageUnit, CurrentCardRulesTable) {
  const std::vector<CurrentCase> cases = {
      {"first ready card becomes current", {"+2", "+1"}, 2},
      {"current removed, other usable", {"+1", "+2", "-1"}, 2},
      {"current removed, other absent", {"+1", "-1"}, 0},
      {"other card removed", {"+1", "+2", "-2"}, 1},
      {"current removed, other not exFAT", {"x2", "+1", "-1"}, 0},
      {"card not exFAT never becomes current", {"x1"}, 0},
      {"reinserted card with none current", {"+1", "-1", "+1"}, 1},
  };
  for (const CurrentCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& s : c.steps) {
      int card = s[1] - '0';
      std::string dev = card == 1 ? "sda" : "sdb";
      {
        std::lock_guard<std::mutex> l(m_world.mutex);
        m_world.card[card - 1].exfat = s[0] != 'x';
      }
      if (s[0] == '-') Unplug(card, dev);
      else Plug(card, dev);
    }
    EXPECT_EQ(m_mgr.m_CurrentDisk.load(), c.current);
    bool usable = c.current && (m_mgr.GetCurrentDiskInfo().flags & DISK_FLAG_USABLE);
    EXPECT_EQ(m_world.Gpio().back(), !usable);
    for (int card = 1; card <= 2; ++card)
      if (m_mgr.HasDevice(card)) Unplug(card, card == 1 ? "sda" : "sdb");
    ASSERT_EQ(m_mgr.m_CurrentDisk.load(), 0);
  }
}

TEST_F(StorageUnit, LostEventsRescanBothReaders) {
  Plug(2, "sdb");
  // Card 1 came and card 2 went while events were lost.
  sim::CardSysfsAdd(m_board.root(), 1, "sda");
  sim::CardSysfsRemove(m_board.root(), 2, "sdb");
  m_obs.Clear();
  m_mgr.Rescan();
  EXPECT_EQ(m_obs.Codes(), (std::vector<int>{MSG_DISK1_MOUNTING, MSG_DISK1_READY, MSG_DISK_REFRESH, MSG_DISK2_REMOVED}));
  EXPECT_EQ(m_mgr.GetCurrentDiskPath(), "/mnt/SdCard1");
}

// ------------------------------------------------------------ start-up

struct StartCase {
  const char* name;
  int64_t newest1, newest2;  // mtime of each card's newest clip; 0 none; -1 card absent
  int current;
};

TEST_F(StorageUnit, StartupChoiceByNewestMediaFile) {
  const std::vector<StartCase> cases = {
      {"card 2 holds the newest clip", 1700000000, 1700000500, 2},
      {"card 1 holds the newest clip", 1700000900, 1700000500, 1},
      {"no clips at all: card 1, ready first", 0, 0, 1},
      {"only card 2 present", -1, 1700000000, 2},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    dvrtest::ScopedBoard board;
    FakeWorld world;
    RecordingObserver obs;
    sim::ManualClock clock;
    ScopedTime time(&clock);
    int64_t newest[2] = {c.newest1, c.newest2};
    for (int card = 1; card <= 2; ++card) {
      if (newest[card - 1] < 0) continue;
      sim::CardSysfsAdd(board.root(), card, card == 1 ? "sda" : "sdb");
      std::string dir = board / ("mnt/SdCard" + std::to_string(card) + "/video/20231114");
      fs::create_directories(dir);
      if (newest[card - 1] > 0) {
        for (int k = 0; k < 3; ++k) {
          std::string f = dir + "/clip" + std::to_string(k) + "_" + std::to_string(card) + ".mp4";
          dvrtest::WriteFile(f, "x");
          int64_t t = newest[card - 1] - 100 * k;
          timespec ts[2] = {{time_t(t), 0}, {time_t(t), 0}};
          ::utimensat(AT_FDCWD, f.c_str(), ts, 0);
        }
      }
    }
    auto mgr = std::make_unique<StorageManager>(world.Seams());
    mgr->Attach(&obs);
    std::thread init([&] { mgr->Init(); });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.AdvanceMs(2999);
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_TRUE(world.Log().empty());  // the start waits 3 s before it mounts
    clock.AdvanceMs(1);
    init.join();
    EXPECT_EQ(mgr->m_CurrentDisk.load(), c.current);
    std::vector<int> codes = obs.Codes();
    std::vector<int> expected;
    if (c.newest1 >= 0) expected.insert(expected.end(), {MSG_DISK1_MOUNTING, MSG_DISK1_READY});
    if (c.newest2 >= 0) expected.insert(expected.end(), {MSG_DISK2_MOUNTING, MSG_DISK2_READY});
    expected.push_back(MSG_DISK_REFRESH);
    ASSERT_GE(codes.size(), expected.size());
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + long(expected.size())), expected);
    // A second start starts nothing more.
    mgr->Init();
    std::atomic<bool> done{false};
    std::thread stop([&] {
      mgr->Stop();
      done = true;
    });
    while (!done) {
      clock.AdvanceMs(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop.join();
  }
}

// ------------------------------------------------------------ free space

TEST_F(StorageUnit, ExactlyTwoHundredFreeIsReady) {
  Plug(1, "sda");
  m_world.card[0].freeMb = 200;
  m_obs.Clear();
  m_mgr.DiskInfoPass();
  ASSERT_EQ(m_obs.Codes(), std::vector<int>{MSG_DISK1_READY});
  EXPECT_EQ(m_obs.Events()[0].info.free, 200);
}

TEST_F(StorageUnit, LowCardSwitchesToARoomyOtherCardWithoutDeleting) {
  Plug(1, "sda");
  Plug(2, "sdb");
  Clip(1, "20231114", "old.mp4", 10, 1700000000);
  Clip(1, "20231114", "new.mp4", 10, 1700000100);
  m_world.card[0].freeMb = 150;
  m_world.card[1].freeMb = 5000;
  m_obs.Clear();
  m_mgr.DiskInfoPass();
  EXPECT_EQ(m_obs.Codes(), std::vector<int>{MSG_DISK_SWITCHED});
  EXPECT_EQ(m_mgr.GetCurrentDiskPath(), "/mnt/SdCard2");
  EXPECT_TRUE(m_world.deleted.empty());
}

TEST_F(StorageUnit, OverwriteOffReportsFullAndClearsItOnceSpaceReturns) {
  Plug(1, "sda");
  Clip(1, "20231114", "a.mp4", 10, 1700000000);
  Clip(1, "20231114", "b.mp4", 10, 1700000100);
  m_world.overwrite = 1;
  m_world.card[0].freeMb = 150;
  m_obs.Clear();
  m_mgr.DiskInfoPass();
  ASSERT_EQ(m_obs.Codes(), std::vector<int>{MSG_DISK1_FULL});
  EXPECT_EQ(m_obs.Events()[0].info.flags, DISK_FLAG_ATTEMPTED | DISK_FLAG_USABLE | DISK_FLAG_FULL);
  EXPECT_TRUE(m_world.deleted.empty());
  EXPECT_EQ(m_mgr.GetCurrentDiskPath(), "/mnt/SdCard1");  // a full card stays current
  EXPECT_FALSE(m_mgr.CurrentCardHasRoom());  // nothing resumes on it

  m_world.card[0].freeMb = 200;
  m_obs.Clear();
  m_mgr.DiskInfoPass();
  ASSERT_EQ(m_obs.Codes(), std::vector<int>{MSG_DISK1_READY});
  EXPECT_EQ(m_obs.Events()[0].info.flags, DISK_FLAG_ATTEMPTED | DISK_FLAG_USABLE);
  EXPECT_TRUE(m_mgr.CurrentCardHasRoom());
}

TEST_F(StorageUnit, OverwriteDeletesTheOldestClipsButNeverAnOpenOne) {
  Plug(1, "sda");
  std::vector<std::string> clips;  // oldest first
  for (int i = 0; i < 10; ++i)
    clips.push_back(Clip(1, i < 5 ? "20231113" : "20231114", "clip" + std::to_string(i) + "_1.mp4", 30,
                         1700000000 + 60 * i));
  m_mgr.RegisterOpenFile(clips[0]);                        // a board path
  m_mgr.RegisterOpenFile(m_board.root() + clips[2]);       // a mapped path
  m_world.card[0].freeMb = 150;
  m_obs.Clear();
  m_mgr.DiskInfoPass();
  // One batch of just over 100 MiB, oldest first, open clips skipped: the
  // card has room again, stays current, and nothing is reported.
  EXPECT_EQ(m_world.deleted, (std::vector<std::string>{clips[1], clips[3], clips[4], clips[5]}));
  EXPECT_TRUE(m_obs.Codes().empty());
  EXPECT_TRUE(dvrtest::FileExists(m_board.root() + clips[0]));
  EXPECT_TRUE(dvrtest::FileExists(m_board.root() + clips[2]));
  EXPECT_EQ(m_mgr.GetCurrentDiskPath(), "/mnt/SdCard1");
}

// With overwriting on a card is never reported full: when nothing more can
// be deleted (the open clips, the newest) the pass does nothing, recording
// goes on, and the next pass tries again once a clip has been closed.
TEST_F(StorageUnit, OverwriteWithNothingLeftToDeleteIsNotFull) {
  Plug(1, "sda");
  std::string older = Clip(1, "20231114", "a_1.mp4", 10, 1700000000);
  std::string open = Clip(1, "20231114", "b_1.mp4", 10, 1700000100);
  std::string newest = Clip(1, "20231114", "c_1.mp4", 10, 1700000200);
  m_mgr.RegisterOpenFile(open);
  m_world.card[0].freeMb = 20;
  m_obs.Clear();
  EXPECT_EQ(m_mgr.FreeSpace(), StorageManager::FREE_NOTHING);
  EXPECT_EQ(m_world.deleted, std::vector<std::string>{older});
  EXPECT_TRUE(dvrtest::FileExists(m_board.root() + open));
  EXPECT_TRUE(dvrtest::FileExists(m_board.root() + newest));
  m_mgr.DiskInfoPass();
  EXPECT_TRUE(m_obs.Codes().empty());
  EXPECT_EQ(m_mgr.GetDiskInfo(1).flags & DISK_FLAG_FULL, 0);

  // The clip closed: the next pass deletes it; a lone newest clip stays,
  // and still nothing is reported full.
  m_mgr.UnregisterOpenFile(open);
  m_mgr.DiskInfoPass();
  EXPECT_TRUE(m_obs.Codes().empty());
  EXPECT_EQ(m_world.deleted, (std::vector<std::string>{older, open}));
  EXPECT_EQ(m_mgr.MediaList(), std::vector<std::string>{newest});
  EXPECT_EQ(m_mgr.GetDiskInfo(1).flags & DISK_FLAG_FULL, 0);
  m_mgr.DiskInfoPass();
  EXPECT_TRUE(m_obs.Codes().empty());
  EXPECT_TRUE(dvrtest::FileExists(m_board.root() + newest));
}

// Clips longer than the room on a card: when only the open clips are left,
// the pass has them closed and new ones started (the recorder's rotation),
// and the next pass deletes the closed ones, oldest first, never the new.
TEST_F(StorageUnit, OverwriteWithOnlyOpenClipsLeftHasThemRotatedForTheNextPass) {
  Plug(1, "sda");
  int64_t now = 1700000000;
  std::vector<std::string> open = {Clip(1, "20231114", "a_1.mp4", 60, now), Clip(1, "20231114", "a_2.mp4", 60, now + 1)};
  for (const std::string& c : open) m_mgr.RegisterOpenFile(c);
  std::vector<int> rotations;
  m_mgr.SetRecordRotateHandler([&](int card) {
    rotations.push_back(card);
    now += 100;
    std::vector<std::string> next;
    for (int cam = 1; cam <= 2; ++cam)
      next.push_back(Clip(1, "20231114", "r" + std::to_string(rotations.size()) + "_" + std::to_string(cam) + ".mp4",
                          1, now + cam));
    for (const std::string& c : open) m_mgr.UnregisterOpenFile(c);
    for (const std::string& c : next) m_mgr.RegisterOpenFile(c);
    open = next;
    return true;
  });
  m_world.card[0].freeMb = 150;
  m_obs.Clear();
  m_mgr.DiskInfoPass();
  EXPECT_EQ(rotations, std::vector<int>{1});
  EXPECT_TRUE(m_world.deleted.empty());
  EXPECT_TRUE(m_obs.Codes().empty());  // not full, not switched
  m_mgr.DiskInfoPass();
  EXPECT_EQ(m_world.deleted, (std::vector<std::string>{"/mnt/SdCard1/video/20231114/a_1.mp4",
                                                       "/mnt/SdCard1/video/20231114/a_2.mp4"}));
  // The card has room again: no more rotations, nothing more deleted.
  m_obs.Clear();
  m_mgr.DiskInfoPass();
  ASSERT_EQ(m_obs.Codes(), std::vector<int>{MSG_DISK1_READY});
  EXPECT_GT(m_obs.Events()[0].info.free, 200);
  EXPECT_EQ(rotations, std::vector<int>{1});
  EXPECT_EQ(m_world.deleted.size(), 2u);
  m_mgr.SetRecordRotateHandler(nullptr);
}

// Every other case of the pass stays as it was: no rotation.
TEST_F(StorageUnit, NoRotationWhileAClosedClipCanGoOrTheCardIsNotOverwritten) {
  struct Row {
    const char* name;
    int overwrite;
    int freeMb;
    bool closedClip;    // an older clip, closed, besides the open one
    int otherFreeMb;    // card 2's free space, -1 without card 2
    std::vector<int> codes;
  };
  const Row rows[] = {
      {"a closed clip to delete", 0, 150, true, -1, {}},
      {"overwrite off", 1, 150, false, -1, {MSG_DISK1_FULL}},
      {"room left", 0, 200, false, -1, {MSG_DISK1_READY}},
      {"the other card has room", 0, 150, false, 5000, {MSG_DISK_SWITCHED}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    dvrtest::ScopedBoard board;
    FakeWorld world;
    StorageManager mgr(world.Seams());
    RecordingObserver obs;
    mgr.Attach(&obs);
    int rotations = 0;
    mgr.SetRecordRotateHandler([&](int) { return ++rotations, true; });
    for (const std::string& m : sim::CardUeventsBeforeBlock(1)) mgr.HandleUevent(m);
    sim::CardSysfsAdd(board.root(), 1, "sda");
    mgr.HandleUevent(sim::CardBlockUevent(1, "add", "sda"));
    if (r.otherFreeMb >= 0) {
      world.card[1].freeMb = uint64_t(r.otherFreeMb);
      world.card[1].totalMb = 8000;
      sim::CardSysfsAdd(board.root(), 2, "sdb");
      mgr.HandleUevent(sim::CardBlockUevent(2, "add", "sdb"));
    }
    const std::string dir = board / "mnt/SdCard1/video/20231114";
    fs::create_directories(dir);
    if (r.closedClip) {
      ASSERT_TRUE(dvrtest::WriteFile(dir + "/a_1.mp4", std::string(1000, 'a')));
    }
    ASSERT_TRUE(dvrtest::WriteFile(dir + "/b_1.mp4", std::string(1000, 'b')));
    mgr.RegisterOpenFile("/mnt/SdCard1/video/20231114/b_1.mp4");
    world.overwrite = r.overwrite;
    world.card[0].freeMb = uint64_t(r.freeMb);
    obs.Clear();
    mgr.DiskInfoPass();
    EXPECT_EQ(rotations, 0);
    EXPECT_EQ(obs.Codes(), r.codes);
    EXPECT_EQ(world.deleted.size(), r.closedClip ? 1u : 0u);
    mgr.SetRecordRotateHandler(nullptr);
  }
}

TEST_F(StorageUnit, MediaListIsNewestFirstAcrossBothCardsAndOnlyMedia) {
  Plug(1, "sda");
  Plug(2, "sdb");
  std::string a = Clip(1, "20231113", "a.mp4", 0, 1700000000);
  std::string b = Clip(2, "20231113", "b.MOV", 0, 1700000300);
  std::string c = Clip(1, "20231114", "c.mkv", 0, 1700000200);
  std::string d = Clip(2, "20231114", "d.AVI", 0, 1700000100);
  Clip(1, "20231114", "e.jpg", 0, 1700000400);
  Clip(1, "20231114", "f.mp4.part", 0, 1700000400);
  dvrtest::WriteFile(m_board / "mnt/SdCard1/photo/x.mp4", "");  // photos are not clips
  fs::create_directories(m_board / "elsewhere");
  dvrtest::WriteFile(m_board / "elsewhere/g.mp4", "");
  m_mgr.RebuildMediaList();
  EXPECT_EQ(m_mgr.MediaList(), (std::vector<std::string>{b, c, d, a}));
}

// Clips directly in the video folder and in its day folders are listed;
// links, folders with clip names and anything deeper are not.
TEST_F(StorageUnit, MediaListTakesRegularClipsOfTheDayFoldersOnly) {
  Plug(1, "sda");
  Clip(1, ".", "top.mp4", 0, 1700000500);
  const std::string top = "/mnt/SdCard1/video/top.mp4";
  const std::string day = Clip(1, "20231114", "day.mp4", 0, 1700000400);
  Clip(1, "20231114/deeper", "deep.mp4", 0, 1700000600);
  fs::create_directories(m_board / "mnt/SdCard1/video/20231114/dir.mp4");
  fs::create_directory_symlink(m_board / "mnt/SdCard1/video/20231114", m_board / "mnt/SdCard1/video/20231115");
  fs::create_symlink(m_board / ("mnt/SdCard1" + day.substr(12)),
                     m_board / "mnt/SdCard1/video/20231114/link.mp4");
  m_mgr.RebuildMediaList();
  EXPECT_EQ(m_mgr.MediaList(), (std::vector<std::string>{top, day}));
}

// A day folder of thousands of clips (more than one batch of entries): every
// clip is listed, newest first.
TEST_F(StorageUnit, MediaListOfALargeDayFolderIsWholeAndInOrder) {
  Plug(1, "sda");
  const int count = 5000;
  std::vector<std::string> expected;
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "20231114_%06d_%d.mp4", i / 2, 1 + i % 2);
    expected.push_back(Clip(1, "20231114", name, 0, 1700000000 + (i * 7919) % count));
  }
  // Newest first: time (i * 7919) % count is a permutation of 0..count-1.
  std::vector<std::pair<int, std::string>> byTime;
  for (int i = 0; i < count; ++i) byTime.push_back({(i * 7919) % count, expected[size_t(i)]});
  std::sort(byTime.begin(), byTime.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> want;
  for (const auto& t : byTime) want.push_back(t.second);
  m_mgr.RebuildMediaList();
  EXPECT_EQ(m_mgr.MediaList(), want);
}

TEST(StorageCompareMtime, NewestFirstTiesByPathAndAnUnreadableTimeLastWithItsError) {
  using E = StorageManager::MediaEntry;
  const int64_t none = StorageManager::kNoMtime;
  struct Case {
    E a, b;
    bool aFirst;
    bool logs;
  } cases[] = {
      {{2000, "/x/old"}, {1000, "/x/new"}, true, false},   // a newer
      {{1000, "/x/a"}, {2000, "/x/b"}, false, false},      // b newer
      {{1000, "/x/b"}, {1000, "/x/a"}, true, false},       // same time: by path, descending
      {{1000, "/x/a"}, {1000, "/x/a"}, false, false},      // irreflexive
      {{none, "/x/gone"}, {1000, "/x/a"}, false, true},    // time not read: last
      {{1000, "/x/a"}, {none, "/x/gone"}, true, true},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    bool first = StorageManager::CompareMtime(c.a, c.b);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, c.aFirst) << c.a.path << " vs " << c.b.path;
    EXPECT_EQ(out.find("StringCmp1") != std::string::npos, c.logs) << c.a.path << " vs " << c.b.path;
  }
}

// A clip a power cut left without its index gets it, and its lengths, when
// its card is mounted, before the card is ready for a recording; one the
// recorder has open, and a closed one, are not touched.
TEST_F(StorageUnit, ClipsCutBeforeTheirIndexAreCompletedOnMount) {
  const WriterClips w = MakeWriterClips();
  const std::string day = m_board / "mnt/SdCard1/video/20231115";
  const std::string cut = day + "/20231115_101000_1.mp4", open = day + "/20231115_101100_1.mp4",
                    closed = day + "/20231115_101200_2.mp4";
  fs::create_directories(day);
  ASSERT_TRUE(dvrtest::WriteFile(cut, w.cut));
  ASSERT_TRUE(dvrtest::WriteFile(open, w.cut));
  ASSERT_TRUE(dvrtest::WriteFile(closed, w.whole));
  ASSERT_FALSE(dvrtest::ReadClipHeader(cut).index);
  m_mgr.RegisterOpenFile("/mnt/SdCard1/video/20231115/20231115_101100_1.mp4");
  // What the card holds when it is announced ready.
  struct AtReady : IObserver {
    std::string path;
    int seen = 0;
    bool indexed = false;
    void Update(MSG_TYPE msg, void*) override {
      if (msg != MSG_DISK1_READY || seen++) return;
      indexed = dvrtest::ReadClipHeader(path).index;
    }
    std::string GetName() override { return "ready"; }
  } ready;
  ready.path = cut;
  m_mgr.Attach(&ready);
  testing::internal::CaptureStdout();
  Plug(1, "sda");
  const std::string log = testing::internal::GetCapturedStdout();
  m_mgr.Detach(&ready);
  EXPECT_EQ(1, ready.seen);
  EXPECT_TRUE(ready.indexed);
  EXPECT_NE(log.find("[DVR]completed cut clip 20231115/20231115_101000_1.mp4\n"), std::string::npos) << log;
  const dvrtest::ClipHeader h = dvrtest::ReadClipHeader(cut);
  EXPECT_GT(h.movieSec, 1.5);
  const dvrtest::ProbeResult p = dvrtest::ProbeMp4(cut);
  EXPECT_EQ(0, p.decodeErrors);
  EXPECT_NEAR(p.videoEndSec, h.movieSec, 0.001);
  EXPECT_TRUE(dvrtest::ReadFile(open) == w.cut);
  EXPECT_TRUE(dvrtest::ReadFile(closed) == w.whole);
  EXPECT_EQ(m_mgr.GetCurrentDiskPath(), "/mnt/SdCard1");
}

TEST_F(StorageUnit, EmptyDayFoldersAreRemovedOnMount) {
  fs::create_directories(m_board / "mnt/SdCard1/video/20231110");
  fs::create_directories(m_board / "mnt/SdCard1/photo/20231110");
  fs::create_directories(m_board / "mnt/SdCard1/video/20231111");
  ASSERT_TRUE(dvrtest::WriteFile(m_board / "mnt/SdCard1/video/20231111/kept.mp4", MakeWriterClips().whole));
  Plug(1, "sda");
  EXPECT_FALSE(fs::exists(m_board / "mnt/SdCard1/video/20231110"));
  EXPECT_FALSE(fs::exists(m_board / "mnt/SdCard1/photo/20231110"));
  EXPECT_TRUE(fs::exists(m_board / "mnt/SdCard1/video/20231111/kept.mp4"));
}

// Clips cut within their first second hold no picture: the mount removes
// them, and only them, before the day folders left empty.
TEST_F(StorageUnit, ClipsWithoutAPictureAreRemovedOnMount) {
  const WriterClips w = MakeWriterClips();
  // What a player finds in the writer's files.
  auto frames = [&](const std::string& bytes) {
    const std::string path = m_board / "probe.mp4";
    EXPECT_TRUE(dvrtest::WriteFile(path, bytes));
    const int n = dvrtest::ProbeMp4(path).videoFrames;
    fs::remove(path);
    return n;
  };
  ASSERT_EQ(frames(w.index), 0);
  ASSERT_EQ(frames(w.cutInFragment), 0);
  ASSERT_EQ(frames(w.whole), 20);

  struct Row {
    const char* name;
    std::string file;
    std::string bytes;
    bool open;  // the recorder writes it
    bool goes;
  };
  const std::vector<Row> rows = {
      {"0 bytes", "20231114_101000_1.mp4", "", false, true},
      {"its index only", "20231114_101100_1.mp4", w.index, false, true},
      {"cut in its first fragment", "20231114_101200_2.MP4", w.cutInFragment, false, true},
      {"one whole fragment", "20231114_101300_1.mp4", w.whole, false, false},
      {"open in the recorder", "20231114_101400_1.mp4", w.index, true, false},
      {"not an mp4", "20231114_101500_1.avi", "", false, false},
      {"not fragmented", "20231114_101600_1.mp4", PlainMovie(), false, false},
      {"no MP4 at all", "notes.mp4", "written by hand", false, false},
  };
  const std::string day = m_board / "mnt/SdCard1/video/20231114";
  fs::create_directories(day);
  for (const Row& r : rows) {
    ASSERT_TRUE(dvrtest::WriteFile(day + "/" + r.file, r.bytes));
    if (r.open) m_mgr.RegisterOpenFile("/mnt/SdCard1/video/20231114/" + r.file);
  }
  // A day of an empty clip only is an empty day.
  fs::create_directories(m_board / "mnt/SdCard1/video/20231113");
  ASSERT_TRUE(dvrtest::WriteFile(m_board / "mnt/SdCard1/video/20231113/20231113_235959_1.mp4", w.index));

  sim::ClearCommandLog();
  testing::internal::CaptureStdout();
  Plug(1, "sda");
  const std::string log = testing::internal::GetCapturedStdout();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(fs::exists(day + "/" + r.file), !r.goes);
    const std::string line = "[DVR]delete empty clip /mnt/SdCard1/video/20231114/" + r.file + "\n";
    EXPECT_EQ(log.find(line) != std::string::npos, r.goes) << log;
  }
  EXPECT_FALSE(fs::exists(m_board / "mnt/SdCard1/video/20231113"));
  // Every removal, of four clips and a folder, is synced.
  const std::vector<std::string> commands = sim::CommandLog();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "sync"), 5);
  EXPECT_EQ(m_mgr.GetCurrentDiskPath(), "/mnt/SdCard1");
}

TEST_F(StorageUnit, SizesOfLargeCardsDoNotOverflow) {
  m_world.card[0].totalMb = 4u << 20;  // 4 TiB
  m_world.card[0].freeMb = (3u << 20) + 5;
  Plug(1, "sda");
  DiskInfo di = m_mgr.GetDiskInfo(1);
  EXPECT_EQ(di.total, 4 << 20);
  EXPECT_EQ(di.free, (3 << 20) + 5);
}

TEST_F(StorageUnit, GettersAnswerWhileADiskSpacePassIsSlow) {
  Plug(1, "sda");
  for (int i = 0; i < 4; ++i) Clip(1, "20231114", "c" + std::to_string(i) + ".mp4", 60, 1700000000 + i);
  m_world.card[0].freeMb = 100;
  std::promise<void> entered, release;
  std::shared_future<void> go = release.get_future().share();
  std::atomic<bool> first{true};
  m_world.onUnlink = [&](const std::string&) {
    if (first.exchange(false)) {
      entered.set_value();
      go.wait();
    }
  };
  std::thread pass([&] { m_mgr.DiskInfoPass(); });
  entered.get_future().wait();
  // The pass is stuck inside a deletion; the recorder's questions still answer.
  auto path = std::async(std::launch::async, [&] { return m_mgr.GetCurrentDiskPath(); });
  auto info = std::async(std::launch::async, [&] { return m_mgr.GetCurrentDiskInfo(); });
  bool answered = path.wait_for(std::chrono::seconds(20)) == std::future_status::ready &&
                  info.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  release.set_value();
  pass.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(path.get(), "/mnt/SdCard1");
  EXPECT_EQ(info.get().flags & DISK_FLAG_USABLE, DISK_FLAG_USABLE);
}

TEST_F(StorageUnit, SwitchPauseRunsWithoutHoldingTheCard) {
  Plug(1, "sda");
  Plug(2, "sdb");
  m_world.card[0].freeMb = 150;
  m_world.card[1].freeMb = 5000;
  sim::ManualClock clock;
  ScopedTime time(&clock);
  m_obs.Clear();
  std::thread pass([&] { m_mgr.DiskInfoPass(); });
  ASSERT_TRUE(clock.WaitForSleepers(1));
  // Code 12 is out and the pass waits its 200 ms: the recorder gets an
  // answer at once, and it is the new card (the live view restarts its
  // clips during the pause), with room; the current card changes after it.
  EXPECT_EQ(m_obs.Codes(), std::vector<int>{MSG_DISK_SWITCHED});
  EXPECT_EQ(m_mgr.GetCurrentDiskPath(), "/mnt/SdCard2");
  EXPECT_TRUE(m_mgr.CurrentCardHasRoom());
  EXPECT_EQ(m_mgr.m_CurrentDisk.load(), 1);
  clock.AdvanceMs(199);
  ASSERT_TRUE(clock.WaitForSleepers(1));
  EXPECT_EQ(m_mgr.GetCurrentDiskPath(), "/mnt/SdCard2");
  clock.AdvanceMs(1);
  pass.join();
  EXPECT_EQ(m_mgr.GetCurrentDiskPath(), "/mnt/SdCard2");
  EXPECT_EQ(m_mgr.m_CurrentDisk.load(), 2);
}

TEST_F(StorageUnit, DiskSpacePassesComeEveryTenSeconds) {
  sim::CardSysfsAdd(m_board.root(), 1, "sda");
  sim::ManualClock clock;
  ScopedTime time(&clock);
  StorageManager mgr(m_world.Seams());
  RecordingObserver obs;
  mgr.Attach(&obs);
  std::thread init([&] { mgr.Init(); });
  ASSERT_TRUE(clock.WaitForSleepers(1));
  clock.AdvanceMs(3000);
  init.join();
  ASSERT_TRUE(obs.WaitFor(MSG_DISK1_READY, 2));  // the mount's, then the first pass at once
  ASSERT_TRUE(clock.WaitForSleepers(1));
  clock.AdvanceMs(9999);
  ASSERT_TRUE(clock.WaitForSleepers(1));
  auto ready = [&] {
    int n = 0;
    for (int c : obs.Codes()) n += c == MSG_DISK1_READY;
    return n;
  };
  EXPECT_EQ(ready(), 2);
  // The thread sleeps its 10 s in slices, each measured from when it reads
  // the clock: an advance between that read and the slice's start ends the
  // slice a tick later. So ticks of 1 ms follow, up to 100 ms past the 10 s.
  clock.AdvanceMs(1);
  for (int extra = 0; extra < 100 && !obs.WaitFor(MSG_DISK1_READY, 3, 50); ++extra) clock.AdvanceMs(1);
  ASSERT_TRUE(obs.WaitFor(MSG_DISK1_READY, 3));
  ASSERT_TRUE(clock.WaitForSleepers(1));
  std::atomic<bool> done{false};
  std::thread stop([&] {
    mgr.Stop();
    done = true;
  });
  while (!done) {
    clock.AdvanceMs(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop.join();
  EXPECT_EQ(ready(), 3);
}

// ------------------------------------------------------------ the hot-plug thread

// Reports lost events once the test opens the gate, then waits for the wake-up.
class LostEventsSocket : public plat::UeventSocket {
 public:
  explicit LostEventsSocket(std::shared_future<void> gate) : UeventSocket(-1, false), m_gate(std::move(gate)) {}
  Result Receive(std::string* msg) override {
    if (m_first) {
      m_first = false;
      m_gate.wait();
      return kLost;
    }
    return UeventSocket::Receive(msg);
  }

 private:
  std::shared_future<void> m_gate;
  bool m_first = true;
};

TEST_F(StorageUnit, HotplugThreadFollowsTheBoardsUevents) {
  StorageSeams seams = m_world.Seams();
  seams.openUevents = plat::OpenUeventSocket;
  StorageManager mgr(seams);
  RecordingObserver obs;
  mgr.Attach(&obs);
  mgr.Init();
  ASSERT_TRUE(obs.WaitFor(MSG_DISK_REFRESH));
  for (const std::string& m : sim::CardUeventsBeforeBlock(1)) ASSERT_TRUE(sim::SendUevent(m_board.root(), m));
  sim::CardSysfsAdd(m_board.root(), 1, "sda");
  ASSERT_TRUE(sim::SendUevent(m_board.root(), sim::CardBlockUevent(1, "add", "sda")));
  ASSERT_TRUE(obs.WaitFor(MSG_DISK_REFRESH, 2));
  EXPECT_EQ(mgr.GetCurrentDiskPath(), "/mnt/SdCard1");
  // The disk-space thread's pass on the new card comes before its removal.
  ASSERT_TRUE(obs.WaitFor(MSG_DISK1_READY, 2));

  sim::CardSysfsRemove(m_board.root(), 1, "sda");
  ASSERT_TRUE(sim::SendUevent(m_board.root(), sim::CardBlockUevent(1, "remove", "sda")));
  ASSERT_TRUE(obs.WaitFor(MSG_DISK1_REMOVED));
  EXPECT_EQ(mgr.GetCurrentDiskPath(), "");
  mgr.Stop();
  std::vector<int> codes = storagetest::WithoutRepeats(obs.Codes());
  EXPECT_EQ(codes, (std::vector<int>{MSG_DISK_REFRESH, MSG_DISK1_MOUNTING, MSG_DISK1_READY, MSG_DISK_REFRESH,
                                     MSG_DISK1_READY, MSG_DISK1_REMOVED}));
}

TEST_F(StorageUnit, HotplugThreadRescansAfterLostEvents) {
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  StorageSeams seams = m_world.Seams();
  seams.openUevents = [opened] { return std::unique_ptr<plat::UeventSocket>(new LostEventsSocket(opened)); };
  StorageManager mgr(seams);
  RecordingObserver obs;
  mgr.Attach(&obs);
  mgr.Init();
  ASSERT_TRUE(obs.WaitFor(MSG_DISK_REFRESH));
  EXPECT_EQ(mgr.GetCurrentDiskPath(), "");
  // Card 2 arrives while its events are lost.
  sim::CardSysfsAdd(m_board.root(), 2, "sdb");
  gate.set_value();
  ASSERT_TRUE(obs.WaitFor(MSG_DISK2_READY));
  mgr.Stop();
  EXPECT_EQ(mgr.GetCurrentDiskPath(), "/mnt/SdCard2");
}

// ------------------------------------------------------------ the recorder's view

// ------------------------------------------------------------ cards that cannot be written

// A card mounted as exFAT that takes no folder or clip is not a usable card:
// the notice of a card that cannot be used, GPIO 4 high while no usable card
// is current, the other card used instead, and nothing on it changed (no
// folder made, no empty clip or day folder removed). Put in again once it
// can be written, it is ready as any card.
TEST_F(StorageUnit, CardThatCannotBeWrittenIsNotUsedAndNotChanged) {
  struct Row {
    const char* name;
    const char* file;  // made a file where a media folder belongs
    bool readOnly;
  };
  const Row rows[] = {{"video is a file", "video", false}, {"photo is a file", "photo", false},
                      {"read-only", nullptr, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    dvrtest::ScopedBoard board;
    FakeWorld world;
    StorageManager mgr(world.Seams());
    RecordingObserver obs;
    mgr.Attach(&obs);
    auto plug = [&](int slot, const char* dev) {
      sim::CardSysfsAdd(board.root(), slot, dev);
      mgr.HandleUevent(sim::CardBlockUevent(slot, "add", dev));
    };
    const std::string card = board / "mnt/SdCard1";
    // An empty day, which a usable card loses at its mount.
    const std::string day = card + (r.file && !std::strcmp(r.file, "video") ? "/photo" : "/video") + "/20231114";
    fs::create_directories(card + "/video");
    fs::create_directories(card + "/photo");
    fs::create_directories(day);
    if (r.file) {
      fs::remove_all(card + "/" + r.file);
      ASSERT_TRUE(dvrtest::WriteFile(card + "/" + r.file, "not a folder"));
    } else {
      fs::remove_all(card + "/photo");
    }
    world.card[0].readOnly = r.readOnly;
    plug(1, "sda");
    EXPECT_EQ(obs.Codes(), (std::vector<int>{MSG_DISK1_MOUNTING, MSG_DISK1_MOUNT_FAILED}));
    EXPECT_EQ(mgr.GetDiskInfo(1).flags, DISK_FLAG_ATTEMPTED);
    EXPECT_EQ(mgr.GetCurrentDiskPath(), "");
    EXPECT_FALSE(mgr.CurrentCardHasRoom());
    ASSERT_FALSE(world.Gpio().empty());
    EXPECT_TRUE(world.Gpio().back());
    EXPECT_TRUE(fs::is_directory(day));
    if (r.file) {
      EXPECT_EQ(dvrtest::ReadFile(card + "/" + r.file), "not a folder");
    } else {
      EXPECT_FALSE(fs::exists(card + "/photo"));
    }
    // Quietly looked at again: still not usable, nothing sent. A later
    // event of the same insertion does not mount it again.
    obs.Clear();
    world.ClearLog();
    mgr.DiskInfoPass();
    mgr.HandleUevent(sim::CardBlockUevent(1, "add", "sda"));
    EXPECT_TRUE(obs.Codes().empty());
    EXPECT_TRUE(world.Log().empty());

    // The other card is used; GPIO 4 says the current card is usable.
    world.card[1].freeMb = 5000;
    plug(2, "sdb");
    EXPECT_EQ(mgr.GetCurrentDiskPath(), "/mnt/SdCard2");
    EXPECT_FALSE(world.Gpio().back());

    // Made writable and put in again: ready, and the empty day is gone.
    if (r.file) {
      fs::remove(card + "/" + r.file);
    }
    world.card[0].readOnly = false;
    sim::CardSysfsRemove(board.root(), 1, "sda");
    mgr.HandleUevent(sim::CardBlockUevent(1, "remove", "sda"));
    obs.Clear();
    plug(1, "sda");
    EXPECT_EQ(obs.Codes(), (std::vector<int>{MSG_DISK1_MOUNTING, MSG_DISK1_READY, MSG_DISK_REFRESH}));
    EXPECT_EQ(mgr.GetDiskInfo(1).flags, DISK_FLAG_ATTEMPTED | DISK_FLAG_USABLE);
    EXPECT_FALSE(fs::exists(day));
    EXPECT_EQ(mgr.GetCurrentDiskPath(), "/mnt/SdCard2");
  }
}

// A clip that could not be written on a card with room: at once no clip
// starts there, the next pass reports the card as one that cannot be used
// and switches over to the other card, whose recording then never deletes
// the first card's clips, and the first card is not tried again while the
// other is current.
TEST_F(StorageUnit, FailedWriteOnACardWithRoomSwitchesToTheOtherCard) {
  Plug(1, "sda");
  Plug(2, "sdb");
  const std::string old1 = Clip(1, "20231114", "a_1.mp4", 60, 1700000000);
  Clip(1, "20231114", "b_1.mp4", 60, 1700000100);
  ASSERT_EQ(m_mgr.GetCurrentDiskPath(), "/mnt/SdCard1");
  m_mgr.ReportWriteFailure(m_board.root() + "/mnt/SdCard1/video/20231114/c_1.mp4");  // a mapped path
  EXPECT_FALSE(m_mgr.CurrentCardHasRoom());
  m_obs.Clear();
  m_world.ClearLog();
  m_mgr.DiskInfoPass();
  EXPECT_EQ(m_obs.Codes(), (std::vector<int>{MSG_DISK_SWITCHED, MSG_DISK1_MOUNT_FAILED, MSG_DISK2_READY}));
  EXPECT_EQ(m_mgr.GetCurrentDiskPath(), "/mnt/SdCard2");
  EXPECT_TRUE(m_mgr.CurrentCardHasRoom());
  EXPECT_EQ(m_mgr.GetDiskInfo(1).flags, DISK_FLAG_ATTEMPTED);
  EXPECT_EQ(m_world.Gpio(), std::vector<bool>{false});
  EXPECT_TRUE(m_world.Log().empty());  // still mounted

  // Card 2 runs low: its own clips make room, card 1's stay.
  const std::string old2 = Clip(2, "20231114", "c_1.mp4", 60, 1700000200);
  Clip(2, "20231114", "d_1.mp4", 60, 1700000300);
  m_world.card[1].freeMb = 150;
  plat::SleepMs(StorageManager::kPassIntervalMs + 1000);
  m_obs.Clear();
  m_mgr.DiskInfoPass();
  EXPECT_EQ(m_world.deleted, std::vector<std::string>{old2});
  EXPECT_TRUE(dvrtest::FileExists(m_board.root() + old1));
  EXPECT_EQ(m_mgr.GetCurrentDiskPath(), "/mnt/SdCard2");
  EXPECT_EQ(m_mgr.GetDiskInfo(1).flags, DISK_FLAG_ATTEMPTED);
  EXPECT_TRUE(m_obs.Codes().empty());
}

// Alone, a card whose clip could not be written is tried again once a pass
// interval has gone by: the recorder may start a clip on it, but it is
// reported usable (ready, GPIO 4 low) only once a clip is being written. A
// failed write on a card short of space is a matter for the free-space pass.
TEST_F(StorageUnit, FailedWriteOnALoneCardIsTriedAgainOncePerPassInterval) {
  sim::ManualClock clock;
  dvrtest::ScopedTime time(&clock);
  Plug(1, "sda");
  m_world.card[0].freeMb = 150;
  m_mgr.ReportWriteFailure("/mnt/SdCard1/video/20231114/a_1.mp4");
  m_obs.Clear();
  m_mgr.DiskInfoPass();
  EXPECT_TRUE(m_obs.Codes().empty());
  EXPECT_EQ(m_mgr.GetCurrentDiskPath(), "/mnt/SdCard1");

  m_world.card[0].freeMb = 900;
  m_world.ClearLog();
  m_mgr.ReportWriteFailure("/mnt/SdCard1/video/20231114/a_1.mp4");
  m_mgr.DiskInfoPass();
  EXPECT_EQ(m_obs.Codes(), std::vector<int>{MSG_DISK1_MOUNT_FAILED});
  EXPECT_EQ(m_mgr.GetCurrentDiskPath(), "");
  EXPECT_FALSE(m_mgr.CurrentCardHasRoom());
  EXPECT_EQ(m_world.Gpio(), std::vector<bool>{true});
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    m_obs.Clear();
    clock.AdvanceMs(StorageManager::kPassIntervalMs - 1);
    m_mgr.DiskInfoPass();
    EXPECT_EQ(m_mgr.GetCurrentDiskPath(), "");
    clock.AdvanceMs(1);
    m_mgr.DiskInfoPass();
    EXPECT_EQ(m_mgr.GetCurrentDiskPath(), "/mnt/SdCard1");
    EXPECT_TRUE(m_mgr.CurrentCardHasRoom());
    EXPECT_TRUE(m_obs.Codes().empty());
    EXPECT_TRUE(m_world.Gpio().back());
    m_mgr.DiskInfoPass();  // no clip yet: still being tried
    EXPECT_TRUE(m_obs.Codes().empty());
    if (attempt == 0) {
      m_mgr.ReportWriteFailure("/mnt/SdCard1/video/20231114/b_1.mp4");
      m_mgr.DiskInfoPass();
      EXPECT_EQ(m_obs.Codes(), std::vector<int>{MSG_DISK1_MOUNT_FAILED});
      EXPECT_EQ(m_mgr.GetCurrentDiskPath(), "");
    }
  }
  m_mgr.RegisterOpenFile("/mnt/SdCard1/video/20231114/c_1.mp4");
  m_mgr.DiskInfoPass();
  EXPECT_EQ(storagetest::WithoutRepeats(m_obs.Codes()), std::vector<int>{MSG_DISK1_READY});
  EXPECT_EQ(m_mgr.GetDiskInfo(1).flags, DISK_FLAG_ATTEMPTED | DISK_FLAG_USABLE);
  EXPECT_FALSE(m_world.Gpio().back());
}

// The disk-space thread looks into a failed write at once, not at its next
// pass ten seconds later.
TEST_F(StorageUnit, FailedWriteWakesTheDiskSpaceThread) {
  sim::CardSysfsAdd(m_board.root(), 1, "sda");
  sim::ManualClock clock;
  dvrtest::ScopedTime time(&clock);
  StorageManager mgr(m_world.Seams());
  RecordingObserver obs;
  mgr.Attach(&obs);
  std::thread init([&] { mgr.Init(); });
  ASSERT_TRUE(clock.WaitForSleepers(1));
  clock.AdvanceMs(3000);
  init.join();
  ASSERT_TRUE(obs.WaitFor(MSG_DISK1_READY, 2));  // the mount's and the first pass's
  ASSERT_TRUE(clock.WaitForSleepers(1));
  mgr.ReportWriteFailure("/mnt/SdCard1/video/20231114/a_1.mp4");
  // Within the slice the thread sleeps in.
  for (int ms = 0; ms < 200 && !obs.WaitFor(MSG_DISK1_MOUNT_FAILED, 1, 20); ++ms) clock.AdvanceMs(1);
  EXPECT_TRUE(obs.WaitFor(MSG_DISK1_MOUNT_FAILED));
  std::atomic<bool> done{false};
  std::thread stop([&] {
    mgr.Stop();
    done = true;
  });
  while (!done) {
    clock.AdvanceMs(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop.join();
}

TEST_F(StorageUnit, RecorderSeesTheCardThroughItsInterface) {
  RecordStorage storage(&m_mgr);
  Plug(1, "sda");
  EXPECT_EQ(storage.GetCurrentDiskPath(), "/mnt/SdCard1");
  std::string old = Clip(1, "20231114", "a_1.mp4", 30, 1700000000);
  Clip(1, "20231114", "b_1.mp4", 30, 1700000100);
  storage.ClipOpened(old);
  m_world.card[0].freeMb = 20;
  EXPECT_EQ(m_mgr.FreeSpace(), StorageManager::FREE_NOTHING);
  EXPECT_TRUE(m_world.deleted.empty());
  storage.ClipClosed(old);
  m_mgr.FreeSpace();
  EXPECT_EQ(m_world.deleted, std::vector<std::string>{old});

  std::vector<std::string> stops;
  storage.SetCardStopHandler(
      [&](const std::string& mp) { stops.push_back(mp + ", commands before: " + std::to_string(m_world.Log().size())); });
  m_world.ClearLog();
  Unplug(1, "sda");
  // Asked before the umount, with the card's mount point.
  EXPECT_EQ(stops, std::vector<std::string>{"/mnt/SdCard1, commands before: 0"});
  EXPECT_EQ(m_world.Log(), std::vector<std::string>{"umount /mnt/SdCard1"});
  storage.SetCardStopHandler(nullptr);
}

// ------------------------------------------------------------ formatting

TEST_F(StorageUnit, FormatTable) {
  EXPECT_EQ(m_mgr.FormatDisk(2), -1);  // empty reader
  EXPECT_EQ(m_mgr.FormatDisk(3), -1);
  EXPECT_TRUE(m_world.Log().empty());

  Plug(1, "sda");
  m_world.ClearLog();
  m_obs.Clear();
  EXPECT_EQ(m_mgr.FormatDisk(1), 0);
  EXPECT_EQ(m_world.Log(), (std::vector<std::string>{"stop recording on 1", "umount /mnt/SdCard1",
                                                     "/etc/format.sh /dev/sda /dev/sda1", "stop recording on 1",
                                                     "umount /mnt/SdCard1", "mount -t exfat /dev/sda1 /mnt/SdCard1"}));
  EXPECT_EQ(m_obs.Codes(), (std::vector<int>{MSG_DISK1_REMOVED, MSG_DISK1_REMOVED, MSG_DISK1_MOUNTING,
                                             MSG_DISK1_READY, MSG_DISK_REFRESH}));

  // A failed run remounts the card as it was.
  Plug(2, "sdb");
  {
    std::lock_guard<std::mutex> l(m_world.mutex);
    m_world.failures["/etc/format.sh /dev/sdb /dev/sdb1"] = 1;
  }
  m_obs.Clear();
  EXPECT_EQ(m_mgr.FormatDisk(2), -1);
  EXPECT_EQ(m_obs.Codes(), (std::vector<int>{MSG_DISK2_REMOVED, MSG_DISK2_REMOVED, MSG_DISK2_MOUNTING,
                                             MSG_DISK2_READY, MSG_DISK_REFRESH}));
  EXPECT_NE(m_mgr.GetDiskInfo(2).flags & DISK_FLAG_USABLE, 0);
}

}  // namespace

// The card manager on real exFAT cards of the simulated board: images made
// by mkfs.exfat on loop devices, mounted with exfat-fuse by the board's mount
// counterpart, free space as the file system reports it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/paths.h"
#include "platform/sim/cards_sim.h"
#include "platform/sim/commands_sim.h"
#include "platform/storage.h"
#include "tests/storage/storage_test_util.h"
#include "tests/support/facility.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using storagetest::RecordingObserver;
using storagetest::ScopedTime;

namespace {

// Only the first test calls Init and waits for the manager's events. The others call
// HandleDiskEvent and DiskInfoPass themselves and check the outcome as soon as the call returns.
class RealCards : public ::testing::Test {
 protected:
  void SetUp() override {
    DVR_REQUIRE_FACILITY(sim::RealCardsAvailable(), "root, loop devices, FUSE, losetup, mkfs.exfat or exfat-fuse");
    sim::RegisterBuiltinCommands();
    sim::RegisterCardCommands();
    StorageSeams s;
    // The levels are kept in call order under m_mutex, so a test must hold that mutex when it
    // looks at m_gpio.
    s.setGpio4 = [this](bool high) {
      std::lock_guard<std::mutex> l(m_mutex);
      m_gpio.push_back(high);
    };
    // 0 lets the manager delete old clips and 1 makes it report a full card instead. The seam
    // reads the atomic on each call, so a test can set it after SetUp.
    s.overwriteSetting = [this] { return m_overwrite.load(); };
    m_mgr = std::make_unique<StorageManager>(s);
    m_mgr->Attach(&m_obs);
    m_mgr->SetRecordStopHandler([this](int card) {
      // Recording ends while the card is still mounted.
      std::lock_guard<std::mutex> l(m_mutex);
      // Card and mount state share one number: 11 is card 1 still mounted, 10 would be card 1
      // already unmounted.
      m_stops.push_back(card * 10 + (IsMounted(card) ? 1 : 0));
    });
  }
  // Mounts and loop devices go even when a test fails half-way.
  ~RealCards() override {
    // The manager goes first, while the observer, the mutex and the lists its callbacks use still
    // exist and before its cards are taken away. After a SetUp that stopped early the pointer is
    // null and reset does nothing.
    m_mgr.reset();
    sim::CardsCleanup(m_board.root());
  }

  std::string Real(int card, const std::string& rel = "") {
    return m_board / ("mnt/SdCard" + std::to_string(card) + (rel.empty() ? "" : "/" + rel));
  }
  // The mount point is resolved before the comparison because the mount table holds resolved
  // paths. weakly_canonical accepts a path that does not exist, so a missing mount point simply
  // gives false.
  bool IsMounted(int card) {
    std::string real = fs::weakly_canonical(Real(card)).string();
    for (const plat::MountEntry& m : plat::ReadMounts())
      if (m.mountPoint == real) return true;
    return false;
  }
  // A failed ASSERT leaves only this helper, not the calling test, which goes on to its own
  // checks.
  void Insert(int card, int mb) {
    sim::ControlReply r = sim::CardInsert(m_board.root(), card, mb);
    ASSERT_EQ(r.status, 0) << r.text;
  }
  // A clip of mb MiB, written through the card's file system.
  std::string Clip(int card, const std::string& day, const std::string& name, int mb, int64_t mtime) {
    // The file is written by its host path, but the returned name is the board's own, such as
    // /mnt/SdCard1/video/20231114/a_1.mp4. Tests put m_board.root() in front of it to look at the
    // file.
    std::string dir = Real(card, "video/" + day);
    fs::create_directories(dir);
    std::string path = dir + "/" + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    std::vector<char> chunk(1 << 20, 'v');
    for (int i = 0; i < mb; ++i) EXPECT_EQ(::write(fd, chunk.data(), chunk.size()), ssize_t(chunk.size()));
    ::close(fd);
    // Set after the last write, which would otherwise replace the modification time with the
    // current one.
    timespec t[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
    ::utimensat(AT_FDCWD, path.c_str(), t, 0);
    return "/mnt/SdCard" + std::to_string(card) + "/video/" + day + "/" + name;
  }
  void Fill(int card, int mb) {
    sim::ControlReply r = sim::CardFill(m_board.root(), card, mb);
    ASSERT_EQ(r.status, 0) << r.text;
  }
  // Takes the board path, unlike the helpers that go through Real. The exfat check catches a
  // measurement of something other than the card.
  int MeasuredFree(int card) {
    plat::FsUsage u;
    EXPECT_TRUE(plat::MeasureFs(StorageManager::MountPoint(card), &u));
    EXPECT_TRUE(u.exfat);
    // The product is in bytes and the shift rounds down to whole MiB: 3200 blocks of 32768 bytes
    // are 104857600 bytes, which gives 100.
    return int(u.freeBlocks * u.blockSize >> 20);
  }

  // Members are destroyed in reverse order, so the board outlives everything below it and the
  // clock outlives the ScopedTime that points to it.
  dvrtest::ScopedBoard m_board;
  sim::VirtualClock m_clock{100.0};
  ScopedTime m_time{&m_clock};
  std::mutex m_mutex;
  std::vector<bool> m_gpio;
  std::vector<int> m_stops;
  std::atomic<int> m_overwrite{0};
  RecordingObserver m_obs;
  std::unique_ptr<StorageManager> m_mgr;
};

TEST_F(RealCards, HotPluggedCardIsMountedAsExfatAndUnmountedOnRemoval) {
  m_mgr->Init();
  ASSERT_TRUE(m_obs.WaitFor(MSG_DISK_REFRESH));
  Insert(1, 300);
  ASSERT_TRUE(m_obs.WaitFor(MSG_DISK_REFRESH, 2));
  ASSERT_TRUE(IsMounted(1));
  EXPECT_TRUE(plat::IsExfatFuseMount(Real(1)));
  EXPECT_TRUE(fs::is_directory(Real(1, "video")));
  EXPECT_TRUE(fs::is_directory(Real(1, "photo")));
  // The list was not cleared after Init, so index 0 is from before the insertion; mounting and
  // ready follow at 1 and 2.
  std::vector<storagetest::Event> ev = m_obs.Events();
  ASSERT_GE(ev.size(), 4u);
  EXPECT_EQ(ev[1].code, MSG_DISK1_MOUNTING);
  ASSERT_EQ(ev[2].code, MSG_DISK1_READY);
  // The file system's own structures take part of the 300 MiB image, hence a range instead of an
  // exact size.
  EXPECT_GE(ev[2].info.total, 290);
  EXPECT_LE(ev[2].info.total, 300);
  EXPECT_GT(ev[2].info.free, 280);
  EXPECT_LE(ev[2].info.free, ev[2].info.total);
  EXPECT_EQ(ev[2].info.flags, DISK_FLAG_ATTEMPTED | DISK_FLAG_USABLE);
  EXPECT_EQ(m_mgr->GetCurrentDiskPath(), "/mnt/SdCard1");
  {
    std::lock_guard<std::mutex> l(m_mutex);
    // The last level is low while a card is in use and high again after the removal below.
    EXPECT_EQ(m_gpio.back(), false);
  }

  // A file still open on the card: the umount is busy and is detached lazily.
  int fd = ::open(Real(1, "video/open.mp4").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(sim::CardRemove(m_board.root(), 1).status, 0);
  ASSERT_TRUE(m_obs.WaitFor(MSG_DISK1_REMOVED));
  ::close(fd);
  EXPECT_FALSE(IsMounted(1));
  EXPECT_EQ(m_mgr->GetCurrentDiskPath(), "");
  EXPECT_EQ(m_mgr->GetDiskInfo(1).flags, 0);
  std::lock_guard<std::mutex> l(m_mutex);
  EXPECT_EQ(m_stops, std::vector<int>{11});  // card 1, still mounted when asked
  EXPECT_EQ(m_gpio.back(), true);
}

TEST_F(RealCards, OverwriteOnDeletesTheOldestClipsButNotOpenOnes) {
  Insert(1, 400);
  // Events 0 and 1 are insertion and removal of card 1, 2 and 3 those of card 2; the flag is true
  // for an insertion.
  m_mgr->HandleDiskEvent(0, true);
  ASSERT_NE(m_mgr->GetDiskInfo(1).flags & DISK_FLAG_USABLE, 0);
  std::vector<std::string> clips;  // oldest first
  // Clips are a minute apart, so their age order is unambiguous, and they span two day folders, so
  // the deletion has to cross from one into the next.
  for (int i = 0; i < 40; ++i)
    clips.push_back(Clip(1, i < 20 ? "20231113" : "20231114", "clip" + std::to_string(i) + "_1.mp4", 5,
                         1700000000 + 60 * i));
  // Clips take 40 * 5 = 200 MiB and the filler 50, which leaves less than 150 of the 400.
  Fill(1, 50);
  ASSERT_LT(MeasuredFree(1), StorageManager::kLowSpaceMb);
  // Clip 0 is the very oldest and clip 3 lies inside the run to be deleted, so both would go if
  // they were not registered as open.
  m_mgr->RegisterOpenFile(clips[0]);
  m_mgr->RegisterOpenFile(clips[3]);
  m_obs.Clear();
  m_mgr->DiskInfoPass();
  EXPECT_TRUE(m_obs.Codes().empty());  // room again on the same card: nothing to report
  EXPECT_GT(MeasuredFree(1), StorageManager::kLowSpaceMb);
  EXPECT_TRUE(dvrtest::FileExists(m_board.root() + clips[0]));
  EXPECT_TRUE(dvrtest::FileExists(m_board.root() + clips[3]));
  // Gone: a run of the oldest clips other than the open ones, just over 100 MiB.
  int deleted = 0, newestDeleted = -1, oldestKept = 1000;
  for (int i = 0; i < 40; ++i) {
    if (i == 0 || i == 3) continue;
    if (dvrtest::FileExists(m_board.root() + clips[size_t(i)])) {
      oldestKept = std::min(oldestKept, i);
    } else {
      ++deleted;
      newestDeleted = i;
    }
  }
  // Twenty clips free exactly 100 MiB, so it takes a 21st to pass it. With 0 and 3 skipped these
  // are clips 1, 2 and 4 to 22, which makes newestDeleted 22 and oldestKept 23.
  EXPECT_EQ(deleted, 21);
  EXPECT_LT(newestDeleted, oldestKept);
  EXPECT_EQ(m_mgr->GetCurrentDiskPath(), "/mnt/SdCard1");
  // The pass that deleted clips stayed silent; the next one finds enough room and reports the card
  // as ready.
  m_mgr->DiskInfoPass();
  EXPECT_EQ(m_obs.Codes(), std::vector<int>{MSG_DISK1_READY});
}

TEST_F(RealCards, OverwriteOffReportsFullUntilSpaceReturns) {
  m_overwrite = 1;
  Insert(1, 300);
  m_mgr->HandleDiskEvent(0, true);
  std::string clip = Clip(1, "20231114", "a_1.mp4", 5, 1700000000);
  Clip(1, "20231114", "b_1.mp4", 5, 1700000100);
  // At most 300 - 10 - 150 = 140 MiB remain, which is below the limit.
  Fill(1, 150);
  m_obs.Clear();
  m_mgr->DiskInfoPass();
  std::vector<storagetest::Event> ev = m_obs.Events();
  ASSERT_EQ(m_obs.Codes(), std::vector<int>{MSG_DISK1_FULL});
  // A full card keeps its usable flag; the full flag is added to it.
  EXPECT_EQ(ev[0].info.flags, DISK_FLAG_ATTEMPTED | DISK_FLAG_USABLE | DISK_FLAG_FULL);
  EXPECT_LT(ev[0].info.free, StorageManager::kLowSpaceMb);
  EXPECT_TRUE(dvrtest::FileExists(m_board.root() + clip));

  // Removing the filler that CardFill wrote gives back its 150 MiB without touching the clips.
  ASSERT_EQ(::unlink(Real(1, "fill-1.bin").c_str()), 0);
  m_obs.Clear();
  m_mgr->DiskInfoPass();
  ev = m_obs.Events();
  ASSERT_EQ(m_obs.Codes(), std::vector<int>{MSG_DISK1_READY});
  EXPECT_EQ(ev[0].info.flags, DISK_FLAG_ATTEMPTED | DISK_FLAG_USABLE);
  EXPECT_GE(ev[0].info.free, StorageManager::kLowSpaceMb);
}

// Overwriting is on here, since m_overwrite stays 0, yet the old clip survives: a second card with
// room is preferred to deleting.
TEST_F(RealCards, LowCardSwitchesToARoomySecondCard) {
  Insert(1, 300);
  Insert(2, 300);
  m_mgr->HandleDiskEvent(0, true);
  m_mgr->HandleDiskEvent(2, true);
  // Mounting the second card does not take over from the first.
  ASSERT_EQ(m_mgr->GetCurrentDiskPath(), "/mnt/SdCard1");
  std::string clip = Clip(1, "20231114", "a_1.mp4", 5, 1700000000);
  Clip(1, "20231114", "b_1.mp4", 5, 1700000100);
  Fill(1, 150);
  m_obs.Clear();
  m_mgr->DiskInfoPass();
  EXPECT_EQ(m_obs.Codes(), std::vector<int>{MSG_DISK_SWITCHED});
  EXPECT_EQ(m_mgr->GetCurrentDiskPath(), "/mnt/SdCard2");
  EXPECT_TRUE(dvrtest::FileExists(m_board.root() + clip));
}

TEST_F(RealCards, FormatLeavesACleanEmptyCardMountedAgain) {
  DVR_REQUIRE_FACILITY(fs::exists("/usr/sbin/fsck.exfat"), "/usr/sbin/fsck.exfat");
  Insert(1, 200);
  m_mgr->HandleDiskEvent(0, true);
  Clip(1, "20231114", "a_1.mp4", 3, 1700000000);
  Fill(1, 20);
  m_obs.Clear();
  EXPECT_EQ(m_mgr->FormatDisk(1), 0);
  std::vector<int> codes = m_obs.Codes();
  ASSERT_GE(codes.size(), 2u);
  // Only the last two codes are compared, so earlier reports of the format are left open. The size
  // check above keeps end() - 2 inside the vector.
  EXPECT_EQ(std::vector<int>(codes.end() - 2, codes.end()), (std::vector<int>{MSG_DISK1_READY, MSG_DISK_REFRESH}));
  ASSERT_TRUE(IsMounted(1));
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(Real(1))) entries.push_back(e.path().filename().string());
  // directory_iterator gives entries in no particular order.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"photo", "video"}));
  EXPECT_TRUE(fs::is_empty(Real(1, "video")));

  // Unmounted, the image is a clean exFAT volume.
  m_mgr->HandleDiskEvent(1, false);
  ASSERT_FALSE(IsMounted(1));
  std::string image = sim::CardStore(m_board.root(), 1);
  ASSERT_EQ(sim::CardRemove(m_board.root(), 1).status, 0);
  std::string out;
  // With -n the tool only checks and repairs nothing, so the result describes the volume as the
  // format left it.
  EXPECT_EQ(dvrtest::RunTool({"/usr/sbin/fsck.exfat", "-n", image}, &out), 0) << out;
  EXPECT_NE(out.find("clean"), std::string::npos) << out;
}

TEST_F(RealCards, CardToolInsertsFillsAndRemoves) {
  std::string out;
  std::string sim = dvrtest::BuildDir() + "/dvr-sim";
  ASSERT_EQ(dvrtest::RunTool({sim, "card", m_board.root(), "2", "insert", "64"}, &out), 0) << out;
  EXPECT_NE(out.find("/dev/sda"), std::string::npos) << out;
  std::string link = fs::read_symlink(m_board / "sys/block/sda").string();
  // The link target carries the USB path of the reader, which is how card 2 can be told from card
  // 1.
  EXPECT_NE(link.find("/usb2/2-1/2-1:1.0/"), std::string::npos) << link;
  EXPECT_NE(dvrtest::RunTool({sim, "card", m_board.root(), "2", "insert"}, &out), 0);  // already in
  EXPECT_NE(dvrtest::RunTool({sim, "card", m_board.root(), "2", "fill", "5"}, &out), 0);  // not mounted
  m_mgr->HandleDiskEvent(2, true);
  ASSERT_TRUE(IsMounted(2));
  int before = MeasuredFree(2);
  ASSERT_EQ(dvrtest::RunTool({sim, "card", m_board.root(), "2", "fill", "20"}, &out), 0) << out;
  // Accepts 19 to 21 MiB, because both readings are rounded down and the file system may need a
  // little space of its own.
  EXPECT_NEAR(before - MeasuredFree(2), 20, 1);
  m_mgr->HandleDiskEvent(3, false);
  ASSERT_EQ(dvrtest::RunTool({sim, "card", m_board.root(), "2", "remove"}, &out), 0) << out;
  std::error_code ec;
  // symlink_status looks at the link itself, so a link left dangling would still count as existing
  // and fail the test.
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_board / "sys/block/sda", ec)));
  EXPECT_TRUE(sim::CardLoopDevice(m_board.root(), 2).empty());
}

// Where the machine has no loop devices or FUSE the cards are folders with a
// declared capacity; the manager sees them like exFAT cards.
TEST(FolderCards, BehaveLikeCardsWithoutLoopDevices) {
  ::setenv("DVR_SIM_CARDS", "dir", 1);
  // Clears the variable on every way out, a failed ASSERT included, so that later tests are not
  // affected. Declared first, it runs last, with folder mode still set during the card cleanup.
  struct Unset {
    ~Unset() { ::unsetenv("DVR_SIM_CARDS"); }
  } unset;
  ASSERT_FALSE(sim::RealCardsAvailable());
  dvrtest::ScopedBoard board;
  struct Cleanup {
    std::string root;
    ~Cleanup() { sim::CardsCleanup(root); }
  } cleanup{board.root()};
  sim::VirtualClock clock{1000.0};
  ScopedTime time(&clock);
  sim::RegisterBuiltinCommands();
  sim::RegisterCardCommands();
  StorageSeams seams;
  seams.setGpio4 = [](bool) {};
  // Overwriting is off, so the low card below is reported as full and nothing is deleted.
  seams.overwriteSetting = [] { return 1; };
  StorageManager mgr(seams);
  RecordingObserver obs;
  mgr.Attach(&obs);

  ASSERT_EQ(sim::CardInsert(board.root(), 1, 220).status, 0);
  mgr.HandleDiskEvent(0, true);
  DiskInfo di = mgr.GetDiskInfo(1);
  EXPECT_EQ(di.flags, DISK_FLAG_ATTEMPTED | DISK_FLAG_USABLE);
  // Exactly the declared capacity, as no file system structures are taken off.
  EXPECT_EQ(di.total, 220);
  EXPECT_TRUE(fs::is_directory(board / "cards/card1.d/video"));
  // Leaves about 220 - 40 = 180 MiB, already too little for the manager.
  ASSERT_EQ(sim::CardFill(board.root(), 1, 40).status, 0);
  obs.Clear();
  mgr.DiskInfoPass();
  EXPECT_EQ(obs.Codes(), std::vector<int>{MSG_DISK1_FULL});
  EXPECT_EQ(mgr.FormatDisk(1), 0);
  EXPECT_FALSE(fs::exists(board / "cards/card1.d/fill-1.bin"));
  EXPECT_GE(mgr.GetDiskInfo(1).free, 219);  // empty again
  ASSERT_EQ(sim::CardRemove(board.root(), 1).status, 0);
  mgr.HandleDiskEvent(1, false);
  EXPECT_TRUE(fs::is_directory(board / "mnt/SdCard1"));
  // is_directory follows links, so this second check is what proves that a plain folder is back at
  // the mount point.
  EXPECT_FALSE(fs::is_symlink(board / "mnt/SdCard1"));
}

}  // namespace

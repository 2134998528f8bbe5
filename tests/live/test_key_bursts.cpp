// Keys that come in bursts: while the GUI thread is blocked (the live
// picture's start and stop, a menu being built) they queue up and then reach
// the windows all at once, while windows open and close. Whatever a burst
// does, the program stays in its loop, ESC leads back to the live view, and
// the live view records again by itself in the power-up mode.
//
// KeyStorm runs seed 1 unless told; it replays a seed by its number:
// DVR_KEYSTORM_SEEDS=7 (or 1-10, 3,5,9-12); DVR_KEYSTORM_KEYS sets the keys
// per seed (2000 unless told).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/clock_sim.h"
#include "platform/sim/remote_sim.h"
#include "tests/support/board_test.h"
#include "tests/support/test_support.h"

using dvrtest::Eventually;
using dvrtest::ReadFile;

namespace {

constexpr size_t kRecordModeOffset = 0x1C;
constexpr size_t kPreviewModeOffset = 0x28;
constexpr size_t kRecordDisableOffset = 0x70;
// About ten seconds of one camera's clip at the default bit rate.
constexpr uintmax_t kSettledBytes = 1 << 20;
constexpr const char* kAllKeys[12] = {"REC", "SNAP", "UP",   "DOWN", "LEFT", "RIGHT",
                                      "OK",  "MENU", "STOP", "ESC",  "PLAY", "DEL"};

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> v;
  std::stringstream in(list);
  for (std::string k; std::getline(in, k, ',');)
    if (!k.empty()) v.push_back(k);
  return v;
}

// Whether the user stopped the recording and nothing started it since, which
// the power-up mode keeps until REC: a STOP the program took stopped the
// recording, or the live view took a STOP (its picture up, no menu over it)
// before the power-up start was made, which cancels that start. A burst that
// ends in STOP has its last keys dropped while the live picture starts now
// and then, and the STOP then lands in the live view.
bool StoppedByTheUser(const std::string& out) {
  std::istringstream in(out);
  bool afterStop = false, stopped = false, livePicture = false, stopBeforeStart = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("[DVR][VI]: set to 2MUX", 0) == 0) {
      // Each start of the live picture arms the power-up start again.
      livePicture = true;
      stopBeforeStart = false;
    } else if (line.rfind("[DVR]exit the mpp_ViThreadFun", 0) == 0 || line.find("the board rebooted") != std::string::npos) {
      livePicture = false;  // a menu or the player took the screen, or a new program starts
    } else if (line.rfind("[DVR]key ", 0) == 0) {
      const bool taken = line.find(" dropped: ") == std::string::npos && line.find("no window has focus") == std::string::npos;
      if (taken) afterStop = line.rfind("[DVR]key STOP ", 0) == 0;
      if (taken && afterStop && livePicture) stopBeforeStart = true;
    } else if (line.rfind("[DVR]record thread ", 0) == 0) {
      if (line.find(" run!") != std::string::npos) stopped = stopBeforeStart = false;
      else if (afterStop && line.find(" exit!") != std::string::npos) stopped = true;
    }
  }
  return stopped || stopBeforeStart;
}

int32_t Setting(const std::string& root, size_t offset) {
  const std::string file = ReadFile(root + "/mnt/config/vezuvoz");
  int32_t v = -1;
  if (file.size() >= offset + sizeof v) std::memcpy(&v, file.data() + offset, sizeof v);
  return v;
}


// Resident memory of a process in kB, or -1.
long RssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Resident memory of a running board's process in kB: the median of a
// second's samples, as the frames in flight come and go (some MB).
long SettledRssKb(pid_t pid) {
  std::vector<long> v;
  for (int i = 0; i < 25; ++i) {
    const long kb = RssKb(pid);
    if (kb > 0) v.push_back(kb);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  if (v.empty()) return -1;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// The same once it holds still: two figures in a row within 256 kB (a stop
// of the live picture may still be freeing for a moment).
long StillRssKb(pid_t pid) {
  long before = SettledRssKb(pid), now = before;
  for (int i = 0; i < 10; ++i) {
    now = SettledRssKb(pid);
    if (std::labs(now - before) <= 256) break;
    before = now;
  }
  return now;
}

// Seeds from "7", "1-10" or "3,5,9-12".
std::vector<unsigned> Seeds(const char* text) {
  std::vector<unsigned> v;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    unsigned a = 0, b = 0;
    if (std::sscanf(part.c_str(), "%u-%u", &a, &b) == 2)
      for (unsigned s = a; s <= b; ++s) v.push_back(s);
    else if (std::sscanf(part.c_str(), "%u", &a) == 1)
      v.push_back(a);
  }
  return v;
}

// The board-clock second a photo's name gives (DATE_HHMMSS_CAMERA.jpg), or -1.
int64_t PhotoSeconds(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  int y, mo, d, h, mi, s, cam;
  if (std::sscanf(name.c_str(), "%4d%2d%2d_%2d%2d%2d_%d.jpg", &y, &mo, &d, &h, &mi, &s, &cam) != 7) return -1;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  return sim::ParseLocalTime(text);
}

// Bytes of every clip of a camera on both cards: grows while it records,
// whatever the clips are called (a burst may set the clock).
uintmax_t CameraBytes(const std::string& root, int cam) {
  uintmax_t n = 0;
  for (int card = 1; card <= 2; ++card)
    for (const std::string& clip : dvrtest::CardFiles(root, card, "video", "_" + std::to_string(cam) + ".mp4"))
      n += dvrtest::FileSize(clip);
  return n;
}

class KeyBursts : public dvrtest::BoardTest {
 protected:
  // A key written into the remote's FIFO when no reader has it open fails
  // with EPIPE instead of ending the test; SendKey tells what the board did.
  void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }

  // A fresh board with one card, recording both cameras.
  void Start(const std::vector<std::string>& options = {}) {
    ASSERT_TRUE(StartBoard(1, "key_bursts", options)) << run->Output();
    ASSERT_TRUE(Records({1, 2}, 90000)) << run->Output();
    pid = dvrtest::DvrPid(root);
    ASSERT_GT(pid, 0);
  }

  // The board has recorded for a while: in its first seconds the
  // pipeline's and the encoders' buffers are still filling (some 30 MB on a
  // loaded machine).
  bool RecordedAWhile() {
    const uintmax_t from[2] = {CameraBytes(root, 1), CameraBytes(root, 2)};
    return Eventually([&] {
      return CameraBytes(root, 1) >= from[0] + kSettledBytes && CameraBytes(root, 2) >= from[1] + kSettledBytes;
    }, 180000);
  }

  // Each camera of cams writes more within realMs.
  bool Records(const std::vector<int>& cams, int realMs = 20000) {
    std::vector<uintmax_t> at;
    for (int c : cams) at.push_back(CameraBytes(root, c));
    return Eventually([&] {
      for (size_t i = 0; i < cams.size(); ++i)
        if (CameraBytes(root, cams[i]) <= at[i]) return false;
      return true;
    }, realMs);
  }

  // The board's clock in seconds, or -1.
  int64_t BoardSeconds() {
    const sim::ControlReply r = run->Ctl({"time"});
    return r.status == 0 ? sim::ParseLocalTime(r.text.c_str()) : -1;
  }

  // Waits until the board has recorded for the given seconds of its clock
  // from now.
  bool RecordFor(int seconds) {
    const int64_t from = BoardSeconds();
    if (from < 0) return false;
    return Eventually([&] { return BoardSeconds() >= from + seconds; }, (seconds + 60) * 1000) && Records({1, 2});
  }

  // Remote keys straight into the FIFO, evenly spaced at perSecond. Two
  // marks wait for the board instead: "@menu" until the main menu is on the
  // display, "@start" until the live picture has begun to start again since
  // the key before (its GUI thread then waits seconds, and the keys after
  // the mark pile up behind it).
  void Burst(const std::vector<std::string>& keys, double perSecond) {
    const auto step = std::chrono::microseconds(int64_t(1e6 / perSecond));
    auto next = std::chrono::steady_clock::now();
    int startsBefore = 0;
    for (const std::string& k : keys) {
      if (k == "@menu") {
        ASSERT_TRUE(Eventually([&] { return MenuShown(); }, 30000)) << "no main menu\n" << Tail();
        next = std::chrono::steady_clock::now();
        continue;
      }
      if (k == "@start") {
        ASSERT_TRUE(Eventually([&] { return LiveStarts() > startsBefore; }, 30000)) << "no new start\n" << Tail();
        next = std::chrono::steady_clock::now();
        continue;
      }
      std::this_thread::sleep_until(next);
      startsBefore = LiveStarts();
      ASSERT_TRUE(SendKey(k));
      next += step;
    }
  }

  // Writes a remote key into the board's FIFO. dvr's reader closes its end
  // at every writer's end of file and opens it again, so a key may find no
  // reader for a moment (or the FIFO full) while dvr runs on: it is written
  // again. A reader
  // gone with dvr (it died, or the board started it again) fails the test
  // with the board's output, or, where the keys may reboot the board, is
  // counted in unreadKeys.
  bool SendKey(const std::string& key, int set = 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string error;
    for (int rc; (rc = sim::SendRemoteKey(root, key, set, &error)) != 0;) {
      if (rc != 1) {
        ADD_FAILURE() << error;
        return false;
      }
      const bool gone = dvrtest::DvrPid(root) != pid;
      if (rebootsAllowed && (gone || Rebooting())) {
        ++unreadKeys;
        return false;
      }
      if (gone) {
        ADD_FAILURE() << "key " << key << ": " << error << "; dvr " << pid << " is gone\n" << Tail();
        return false;
      }
      if (std::chrono::steady_clock::now() >= until) {
        ADD_FAILURE() << "key " << key << ": " << error << " for 10 s while dvr runs\n" << Tail();
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // A reboot asked for whose program has not come up again.
  bool Rebooting() {
    const std::string out = run->Output();
    return dvrtest::Occurrences(out, dvrtest::kGuiUp) < 1 + dvrtest::Occurrences(out, "[sim] reboot requested");
  }

  bool MenuShown() {
    QImage img = panel->Screenshot("menu");
    return !img.isNull() && dvrtest::ColourDist(img.pixel(dvrtest::UiPoint(40, 300)), qRgb(47, 49, 139)) < 40;
  }
  // The video list: the menus' blue in its corner, no menu tile.
  bool ListShown() {
    QImage img = panel->Screenshot("list");
    return !img.isNull() && dvrtest::ColourDist(img.pixel(dvrtest::UiPoint(10, 10)), qRgb(47, 49, 139)) < 40 &&
           dvrtest::ColourDist(img.pixel(dvrtest::UiPoint(120, 110)), qRgb(0, 162, 223)) > 40;
  }
  // Starts of the live picture so far: each sets up the video input, then
  // waits for the cameras in the GUI thread.
  int LiveStarts() { return int(dvrtest::Occurrences(run->Output(), "[DVR][VI]: set to 2MUX")); }

  // The process never left its loop and never died.
  void StillRunning() {
    const std::string out = run->Output();
    EXPECT_EQ(out.find("dvr-sim: dvr "), std::string::npos) << out.substr(out.size() > 6000 ? out.size() - 6000 : 0);
    EXPECT_EQ(out.find("watchdog reset"), std::string::npos);
  }

  // ESC slowly until the live view is back: it answers RIGHT with the next
  // layout; in the power-up mode it records again by itself.
  // afterEscapes, when given, waits for what the ESCs started and gives the
  // time the recording has to come back.
  void BackToLiveView(int escapes = 8, int recordMs = 20000, const std::function<int()>& afterEscapes = {}) {
    for (int i = 0; i < escapes; ++i) {
      SendKey("ESC");
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    if (afterEscapes) recordMs = afterEscapes();
    if (Setting(root, kRecordModeOffset) == 1) {
      std::vector<int> cams;
      for (int c = 0; c < 2; ++c)
        if (Setting(root, kRecordDisableOffset + 4 * size_t(c)) == 0) cams.push_back(c + 1);
      bool records = Records(cams, recordMs);
      if (!records && StoppedByTheUser(run->Output())) {
        SendKey("REC");
        records = Records(cams, recordMs);
      }
      EXPECT_TRUE(records) << "no recording after ESC\n" << Tail();
    }
    const int32_t layout = Setting(root, kPreviewModeOffset);
    SendKey("RIGHT");
    EXPECT_TRUE(dvrtest::WaitForSetting(root, kPreviewModeOffset, (layout + 1) % 6, 20000))
        << "the live view takes no key\n" << Tail();
    panel->Screenshot("after_burst");
  }

  std::string Tail() {
    const std::string out = run->Output();
    return out.substr(out.size() > 8000 ? out.size() - 8000 : 0);
  }

  pid_t pid = -1;
  bool rebootsAllowed = false;
  int unreadKeys = 0;
};

// Key lists that broke the program, each at the rate it was sent at, after
// the seconds of recording the board had done by then (the clips and the
// lists that the windows show depend on them).
struct BurstCase {
  const char* name;
  double perSecond;
  int recordedFirst;
  const char* keys;
};
const BurstCase kBursts[] = {
    // The main menu deleted while its system settings menu still existed.
    {"MenuTeardown", 35, 40,
     "STOP,DOWN,SNAP,ESC,RIGHT,DOWN,RIGHT,SNAP,RIGHT,PLAY,OK,SNAP,SNAP,PLAY,SNAP,PLAY,MENU,STOP,ESC,REC,PLAY,PLAY,DEL,"
     "MENU,MENU,STOP,STOP,OK,OK,SNAP,DOWN,REC,REC,PLAY,OK,REC,DOWN,LEFT,DEL,ESC,OK,DEL,OK,MENU,DOWN,OK,OK,RIGHT,MENU,"
     "DOWN,PLAY,PLAY,SNAP,REC,MENU,UP,MENU,RIGHT,DEL,ESC,DOWN,MENU,PLAY,PLAY,ESC,PLAY,DEL,ESC,DEL,PLAY,LEFT,DOWN,MENU,"
     "MENU,OK,LEFT,ESC,OK,STOP,DEL,REC,UP,RIGHT,DOWN,LEFT,OK,DEL,UP,SNAP,STOP,UP,SNAP,STOP,LEFT,ESC,OK,DEL,DEL,MENU,"
     "SNAP,UP,DEL,OK,DOWN,PLAY,RIGHT,RIGHT,PLAY,ESC"},
    // The program left its event loop a few seconds after these.
    {"LeavesLoop", 31, 40,
     "DOWN,LEFT,OK,DOWN,SNAP,ESC,MENU,MENU,DEL,DEL,UP,UP,DEL,ESC,MENU,REC,OK,MENU,SNAP,DEL,STOP,MENU,UP,STOP,SNAP,ESC,"
     "REC,DEL,REC,LEFT,STOP,UP,DEL,PLAY,REC,PLAY,SNAP,MENU,SNAP,ESC,OK,RIGHT,ESC,OK,MENU,MENU,DEL,LEFT,UP,ESC,LEFT,"
     "PLAY,DOWN,LEFT,SNAP,UP,UP,OK,PLAY,RIGHT,STOP"},
    // The same fault at its smallest: keys that waited for the live picture's
    // start give OK to the main menu, which opens the video list, and ESC to
    // the menu still, which closes under the list; the list's question and
    // then the list itself are closed over the hidden menu.
    {"ListOverClosedMenu", 31, 0, "MENU,@menu,ESC,@start,MENU,OK,ESC,DEL,ESC,SNAP,ESC"},
    // The delete question or the main menu stayed on a screen that took no key.
    {"DeadScreen", 41, 20,
     "MENU,STOP,ESC,OK,RIGHT,DEL,MENU,DEL,SNAP,ESC,LEFT,PLAY,PLAY,REC,LEFT,DEL,RIGHT,LEFT,UP,DEL,REC,UP,ESC,UP,ESC,REC,"
     "LEFT"},
};

class KeyBurstCases : public KeyBursts, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(KeyBurstCases, LiveViewComesBackAndRecords) {
  const BurstCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start());
  if (c.recordedFirst > 0) {
    ASSERT_TRUE(RecordFor(c.recordedFirst)) << Tail();
  }
  Burst(Split(c.keys), c.perSecond);
  BackToLiveView();
  StillRunning();
  EXPECT_EQ(dvrtest::DvrPid(root), pid) << Tail();
}

INSTANTIATE_TEST_SUITE_P(Replayed, KeyBurstCases, ::testing::ValuesIn(kBursts),
                         [](const ::testing::TestParamInfo<BurstCase>& i) { return std::string(i.param.name); });

// SNAP and at once MENU or PLAY, which stop the live picture, maybe before
// the photo's next picture has come: the photo is taken at the request,
// under the time of the SNAP, or not at all. None comes out under that
// time's name once the live view is back (one did, seconds after the
// window). With the recording stopped first, the live picture stops within
// milliseconds of the key; a recording's stop takes longer than a picture.
TEST_F(KeyBursts, PhotoJustBeforeAWindow) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(RecordFor(40)) << Tail();
  auto photos = [&] { return dvrtest::CardFiles(root, 1, "photo", ".jpg"); };
  auto newer = [](const std::vector<std::string>& now, const std::vector<std::string>& before) {
    std::vector<std::string> v;
    for (const std::string& p : now)
      if (std::find(before.begin(), before.end(), p) == before.end()) v.push_back(p);
    return v;
  };
  for (const char* keys : {"SNAP,MENU", "SNAP,PLAY", "STOP,SNAP,MENU", "STOP,SNAP,PLAY"}) {
    SCOPED_TRACE(keys);
    const std::vector<std::string> burst = Split(keys);
    const std::vector<std::string> before = photos();
    // A photo of the same second would take an earlier one's name.
    int64_t newest = 0;
    for (const std::string& p : before) newest = std::max(newest, PhotoSeconds(p));
    ASSERT_TRUE(Eventually([&] { return BoardSeconds() > newest; }, 10000)) << Tail();
    const int64_t asked = BoardSeconds();
    ASSERT_NO_FATAL_FAILURE(Burst(burst, 31));
    // The window opens once the live picture has stopped, and its photo
    // thread with it.
    ASSERT_TRUE(Eventually([&] { return burst.back() == "MENU" ? MenuShown() : ListShown(); }, 30000)) << Tail();
    const std::vector<std::string> atWindow = photos();
    // A key that waited 2 s for the GUI thread is dropped.
    for (const std::string& p : newer(atWindow, before)) {
      const int64_t t = PhotoSeconds(p);
      EXPECT_TRUE(t >= asked && t <= asked + 3) << p << " is not named by the time of the SNAP, " << asked;
    }
    // Back in the live view (where ESC does nothing) it records again. No
    // layout key here: its restart of the display's channels can outlast
    // the photo thread's 2 s without a picture on a loaded machine, and the
    // thread then gives up.
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(SendKey("ESC"));
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    ASSERT_TRUE(Records({1, 2}, 90000)) << "no recording after ESC\n" << Tail();
    // A photo asked for now is taken: the photo thread has had pictures
    // since the live picture came back, and anything left from before would
    // have been written by then.
    ASSERT_TRUE(Eventually([&] { return BoardSeconds() > asked + 3; }, 10000)) << Tail();
    // On a loaded machine the photo thread may have given up after 2 s
    // without a picture; the SNAP is then refused, and that is all there
    // is to wait for.
    const int64_t again = BoardSeconds();
    const size_t refusedBefore = dvrtest::Occurrences(run->Output(), "snap thread not running!");
    ASSERT_TRUE(SendKey("SNAP"));
    std::vector<std::string> later;
    bool refused = false;
    EXPECT_TRUE(Eventually([&] {
      later = newer(photos(), atWindow);
      auto ofTheSnap = [&](const std::string& p) { return PhotoSeconds(p) >= again; };
      refused = dvrtest::Occurrences(run->Output(), "snap thread not running!") > refusedBefore;
      return refused || std::count_if(later.begin(), later.end(), ofTheSnap) >= 2;
    }, 30000)) << "no photo of the SNAP in the live view\n" << Tail();
    if (refused) std::printf("%s: the photo thread had given up; the SNAP in the live view was refused\n", keys);
    std::string stale;
    for (const std::string& p : later)
      if (PhotoSeconds(p) < again) stale += p + "\n";
    EXPECT_EQ(stale, "") << "written after the live view came back\n" << Tail();
  }
  StillRunning();
  EXPECT_EQ(dvrtest::DvrPid(root), pid) << Tail();
}

// Visits of the main menu stop and start the live picture, its encoders
// and buffers: none of them stays behind. Both figures are taken while the
// main menu is on the display, where the live picture is stopped and no
// frame is in flight (in the live view they come and go by 10 MB and more):
// as the second visit begins, after the first, and as the 21st begins,
// after twenty.
TEST_F(KeyBursts, MenuVisitsDoNotAddMemory) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "freed memory stays in AddressSanitizer's quarantine";
#endif
  ASSERT_NO_FATAL_FAILURE(Start({"--speed", "4"}));
  ASSERT_TRUE(RecordedAWhile()) << Tail();
  long first = -1, last = -1;
  for (int n = 1; n <= 21; ++n) {
    ASSERT_TRUE(SendKey("MENU"));
    ASSERT_TRUE(Eventually([&] { return MenuShown(); }, 30000)) << "visit " << n << "\n" << Tail();
    if (n == 2) first = StillRssKb(pid);
    if (n == 21) last = StillRssKb(pid);
    ASSERT_TRUE(SendKey("ESC"));
    ASSERT_TRUE(Records({1, 2}, 90000)) << "visit " << n << "\n" << Tail();
  }
  std::printf("RSS after the first visit %ld kB, after 20 %ld kB\n", first, last);
  ASSERT_GT(first, 0);
  // Each visit once left about 29 MB behind.
  EXPECT_LE(last - first, 6 * 1024) << "kB more after 19 visits";
  StillRunning();
}

// Random keys from all twelve at 20 to 40 a second through every window,
// mixed with the serial ports' keys and lines; then ESC until the live view
// is back. A reboot the keys asked for (a factory reset, a new output) is
// the product's; a crash or an exit is not.
TEST_F(KeyBursts, KeyStorm) {
  // Nobody reads the remote while a reboot the keys asked for runs.
  rebootsAllowed = true;
  const char* seedsEnv = std::getenv("DVR_KEYSTORM_SEEDS");
  const char* keysEnv = std::getenv("DVR_KEYSTORM_KEYS");
#ifdef __SANITIZE_ADDRESS__
  // Several times slower here: the sanitizer build runs it only when asked.
  if (!seedsEnv || !*seedsEnv) GTEST_SKIP() << "set DVR_KEYSTORM_SEEDS (e.g. 1-2) to run";
#endif
  const std::vector<unsigned> seeds = Seeds(seedsEnv && *seedsEnv ? seedsEnv : "1");
  const int count = keysEnv && std::atoi(keysEnv) > 0 ? std::atoi(keysEnv) : 2000;
  ASSERT_FALSE(seeds.empty());
  for (unsigned seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (DVR_KEYSTORM_SEEDS=" + std::to_string(seed) + ")");
    std::printf("key storm: seed %u, %d keys\n", seed, count);
    ASSERT_NO_FATAL_FAILURE(Start());
    // The reference is a board that has recorded for a while.
    ASSERT_TRUE(RecordedAWhile()) << Tail();
    const long rssAtStart = RssKb(pid);
    unreadKeys = 0;
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
      next += std::chrono::milliseconds(25 + pick(26));  // 20 to 40 a second
      std::this_thread::sleep_until(next);
      const std::string key = kAllKeys[pick(12)];
      if (pick(8) != 0) {
        SendKey(key, pick(4) == 0 ? 1 : 0);
        continue;
      }
      static const char* const kLines[] = {"AT\r\n", "AT+GETTIME\r\n", "AT+RECORD\r\n", "AT+CNT_M=1\r\n"};
      const int port = 1 + pick(2);
      const std::string line = pick(3) != 0 ? "AT+KEY=" + key + "\r\n" : kLines[pick(4)];
      run->Ctl({"serial", std::to_string(port), line, "1"});
    }
    // A reboot the keys asked for may still be under way, or asked for but
    // not yet begun: every reboot asked for has its program's interface up.
    auto reboots = [&] { return dvrtest::Occurrences(run->Output(), "[sim] reboot requested"); };
    auto upAgain = [&] {
      const std::string out = run->Output();
      return dvrtest::DvrPid(root) > 0 &&
             dvrtest::Occurrences(out, dvrtest::kGuiUp) == 1 + dvrtest::Occurrences(out, "[sim] reboot requested");
    };
    ASSERT_TRUE(Eventually(upAgain, 120000)) << Tail();
    const size_t rebootsBefore = reboots();
    if (unreadKeys) std::printf("key storm: seed %u: %d keys found no reader\n", seed, unreadKeys);
    bool rebooted = rebootsBefore > 0;
    // Leaving the image settings with a new output restarts the board: an
    // ESC can ask for a reboot too.
    BackToLiveView(12, 20000, [&] {
      EXPECT_TRUE(Eventually(upAgain, 120000)) << Tail();
      if (reboots() > rebootsBefore) rebooted = true;
      return rebooted ? 90000 : 20000;
    });
    StillRunning();
    if (!rebooted) {
      EXPECT_EQ(dvrtest::DvrPid(root), pid) << Tail();
      const long rss = RssKb(pid);
      std::printf("key storm: seed %u, RSS %ld kB at the start, %ld kB at the end\n", seed, rssAtStart, rss);
#ifndef __SANITIZE_ADDRESS__
      // Under AddressSanitizer freed memory stays in its quarantine.
      EXPECT_LT(rss - rssAtStart, 50 * 1024) << "kB more after the storm";
#endif
    } else {
      std::printf("key storm: seed %u: the keys rebooted the board\n", seed);
    }
    if (HasFailure()) {
      // The board's whole output, for the replay of this seed.
      const std::string log = dvrtest::BuildDir() + "/shots/key_storm_seed_" + std::to_string(seed) + ".log";
      std::ofstream(log) << run->Output();
      std::printf("key storm: seed %u: the board's output is in %s\n", seed, log.c_str());
      return;
    }
  }
}

}  // namespace

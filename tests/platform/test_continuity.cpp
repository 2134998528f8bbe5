// Continuity of recording on the whole simulated board: random schedules of
// card, camera, menu, key, serial and restart events, drawn from fixed seeds.
// A model of the board says after each event whether both cameras should be
// recording, and the card files themselves are checked against it for the
// promises of design/recording.md on card events, overwrite and resuming
// (the 20 s of board time get a few real seconds more, for the work the
// simulated board does at the PC's pace) and for the clips a cut leaves.
//
// DVR_CONTINUITY_SEEDS ("7", "1-20", "3,5,9-12") picks the seeds,
// DVR_CONTINUITY_EVENTS the events per seed (at least 40),
// DVR_CONTINUITY_SPEED the board clock's speed, DVR_CONTINUITY_KEEP_GOING=1
// runs a seed on after its first failing event, DVR_CONTINUITY_PLAN_ONLY=1
// prints the schedules and runs nothing, DVR_CONTINUITY_LOG_DIR keeps the
// board's output of each seed there (seed-N.log).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/SystemConfig.h"
#include "platform/sim/cards_sim.h"
#include "tests/support/board_test.h"
#include "tests/support/facility.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using Steady = std::chrono::steady_clock;

constexpr int kLowMb = 200;                // the card manager's free-space threshold
constexpr double kRecordWithin = 20;       // board seconds for recording to come back
constexpr double kPassInterval = 10;       // board seconds between the card manager's passes
constexpr int kCardSizes[2] = {288, 320};  // MiB; a fresh card takes the other size
// Free space near the threshold is left alone: the card manager measures
// every 10 s while the clips grow it down.
constexpr int kSureRoomMb = kLowMb + 6;
constexpr int kSureLowMb = kLowMb - 4;
// Fragments are a board second apart: a camera whose clips do not grow for
// longer than this is not recording.
constexpr double kStretch = 2.0;
// The simulated board does its work (starting programs and encoders, the
// first pictures through a fresh encoder) at the PC's pace while its clock
// runs several times as fast: a start is given this much real time on top.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kWorkMs = 8000;
#else
constexpr int kWorkMs = 4000;
#endif

// Its schedule holds every kind of event and state the product has failed in:
// a switch-over, a card filled with overwrite on and off, a card pulled while
// the other is usable and put back, room back after a full card, kills within
// a clip's first second, shutdowns with a menu or the login dialog open.
constexpr const char* kDefaultSeeds = "2777";
constexpr double kDefaultSpeed = 4;

// ---------------------------------------------------------------- options

struct Options {
  std::vector<unsigned> seeds;
  int events = 40;
  double speed = kDefaultSpeed;
  bool keepGoing = false;
};

// "7", "1-20", "3,5,9-12".
bool ParseSeeds(const std::string& text, std::vector<unsigned>* out) {
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    unsigned long a = 0, b = 0;
    char dash = 0;
    std::stringstream p(part);
    if (!(p >> a)) return false;
    b = a;
    if (p >> dash) {
      if (dash != '-' || !(p >> b) || b < a || b - a > 100000) return false;
    }
    for (unsigned long s = a; s <= b; ++s) out->push_back(unsigned(s));
  }
  return !out->empty();
}

Options ReadOptions() {
  Options o;
  const char* seeds = std::getenv("DVR_CONTINUITY_SEEDS");
  if (!ParseSeeds(seeds && *seeds ? seeds : kDefaultSeeds, &o.seeds)) {
    ADD_FAILURE() << "DVR_CONTINUITY_SEEDS=" << seeds << " is no list of seeds (e.g. 7, 1-20, 3,5,9-12)";
    ParseSeeds(kDefaultSeeds, &o.seeds);
  }
  if (const char* n = std::getenv("DVR_CONTINUITY_EVENTS")) o.events = std::max(40, std::atoi(n));
  if (const char* s = std::getenv("DVR_CONTINUITY_SPEED")) {
    double v = std::atof(s);
    if (v > 0) o.speed = v;
  }
  const char* k = std::getenv("DVR_CONTINUITY_KEEP_GOING");
  o.keepGoing = k && *k && std::strcmp(k, "0") != 0;
  return o;
}

// ---------------------------------------------------------------- schedule

// The same numbers from a seed on every machine.
class Rng {
 public:
  explicit Rng(unsigned seed) : m_gen(seed) {}
  int Below(int n) { return int(m_gen() % uint32_t(n)); }
  bool Percent(int p) { return Below(100) < p; }

 private:
  std::mt19937 m_gen;
};

enum class Kind { kPull, kInsert, kFill, kOverwrite, kMenu, kCamera, kStopRec, kKill, kShutdown, kCancel };

struct Event {
  Kind kind = Kind::kKill;
  int which = 0;         // the card or the camera, 1 or 2
  int value = 0;         // insert: size of a fresh card, 0 the same card; fill: MiB left free; overwrite, camera: 1 on
  int dwell = 0;         // board seconds between the halves of a menu, STOP and REC, a shutdown and its cancel
  bool variant = false;  // menu: AT+SHUTDOWN_DELAY while it is open, or AT+SHUTDOWN in the login dialog;
                         // kill: again as soon as clips start; shutdown: its cancel comes with a later event
  int login = -1;        // overwrite: the login switched on (1) or off (0) too; menu: 1 when a login guards it

  std::string Text() const {
    char t[160];
    switch (kind) {
      case Kind::kPull: std::snprintf(t, sizeof t, "pull card %d", which); break;
      case Kind::kInsert:
        if (value)
          std::snprintf(t, sizeof t, "insert a fresh %d MiB card in reader %d", value, which);
        else
          std::snprintf(t, sizeof t, "insert card %d again", which);
        break;
      case Kind::kFill: std::snprintf(t, sizeof t, "fill card %d to %d MiB free", which, value); break;
      case Kind::kOverwrite:
        std::snprintf(t, sizeof t, "overwrite %s%s in the settings, restart (kill -9)", value ? "on" : "off",
                      login < 0 ? "" : (login ? ", login on" : ", login off"));
        break;
      case Kind::kMenu:
        if (login == 1 && variant)
          std::snprintf(t, sizeof t, "MENU (the login dialog), AT+SHUTDOWN, %d s, the power goes (kill -9)", dwell);
        else if (login == 1)
          std::snprintf(t, sizeof t, "MENU (the login dialog), %d s, ESC ESC", dwell);
        else
          std::snprintf(t, sizeof t, "MENU, %d s%s, ESC", dwell, variant ? " with AT+SHUTDOWN_DELAY in it" : "");
        break;
      case Kind::kCamera: std::snprintf(t, sizeof t, "camera %d %s", which, value ? "on" : "off"); break;
      case Kind::kStopRec: std::snprintf(t, sizeof t, "STOP, %d s, REC", dwell); break;
      case Kind::kKill:
        std::snprintf(t, sizeof t, "kill -9 dvr%s", variant ? ", again as soon as its clips start" : "");
        break;
      case Kind::kShutdown:
        if (variant)
          std::snprintf(t, sizeof t, "AT+SHUTDOWN_DELAY (cancelled later)");
        else
          std::snprintf(t, sizeof t, "AT+SHUTDOWN_DELAY, %d s, AT+SHUTDOWN_DELAY_CANCEL", dwell);
        break;
      case Kind::kCancel: std::snprintf(t, sizeof t, "AT+SHUTDOWN_DELAY_CANCEL"); break;
    }
    return t;
  }
};

struct Plan {
  bool card[2] = {true, true};
  std::vector<Event> events;
};

Plan MakePlan(unsigned seed, int count) {
  Rng r(seed * 2654435761u + 12345u);
  Plan p;
  const int start = r.Below(4);  // both cards, or one in reader 1 or 2
  p.card[0] = start != 3;
  p.card[1] = start != 2;
  bool in[2] = {p.card[0], p.card[1]};
  int image[2] = {kCardSizes[0], kCardSizes[0]};
  bool overwrite = true, cam[2] = {true, true}, login = false;
  bool low[2] = {false, false};  // filled under the threshold (the clips take a card there slowly too)
  int cur = in[0] ? 1 : 2;       // the card recorded on, as far as the schedule can tell
  int cancelIn = -1;             // events left before the cancel of an ended countdown
  while (int(p.events.size()) < count) {
    Event e;
    const bool pending = cancelIn >= 0;
    if (cancelIn == 0) {
      e.kind = Kind::kCancel;
      cancelIn = -1;
      p.events.push_back(e);
      continue;
    }
    int w = r.Below(100);
    // With overwrite off and every card low nothing records: such a stretch
    // is left by a fresh card or by overwrite on, sooner than by chance.
    const bool stuck = !overwrite && (!in[0] || low[0]) && (!in[1] || low[1]);
    if (stuck && r.Percent(50)) w = r.Percent(50) ? 35 : 0;  // overwrite on, or a card
    if (w < 22) {
      e.which = 1 + r.Below(2);
      // The last card goes out less often than a card comes in.
      if (in[e.which - 1] && !in[2 - e.which] && r.Percent(60)) e.which = 3 - e.which;
      if (in[e.which - 1]) {
        e.kind = Kind::kPull;
        if (cur == e.which) cur = in[2 - e.which] ? 3 - e.which : 0;
      } else {
        if (cur == 0) cur = e.which;
        e.kind = Kind::kInsert;
        if (r.Percent(low[e.which - 1] ? 70 : 40)) {
          e.value = image[e.which - 1] == kCardSizes[0] ? kCardSizes[1] : kCardSizes[0];
          image[e.which - 1] = e.value;
          low[e.which - 1] = false;
        }
      }
      in[e.which - 1] = !in[e.which - 1];
    } else if (w < 33) {
      const bool can[2] = {in[0] && !low[0], in[1] && !low[1]};
      if (!can[0] && !can[1]) continue;
      e.kind = Kind::kFill;
      // Mostly the card in use while a camera records, which the card
      // manager then has to deal with.
      if (cur && can[cur - 1] && (cam[0] || cam[1]) && r.Percent(70))
        e.which = cur;
      else
        e.which = can[0] && can[1] ? 1 + r.Below(2) : (can[0] ? 1 : 2);
      e.value = 140 + r.Below(51);
      low[e.which - 1] = true;
      if (e.which == cur && in[2 - cur] && !low[2 - cur]) cur = 3 - cur;  // the switch-over
    } else if (w < 40) {
      e.kind = Kind::kOverwrite;
      overwrite = !overwrite;
      e.value = overwrite;
      // A login before the main menu now and then: MENU then opens its
      // dialog over the recording live view.
      if (r.Percent(login ? 70 : 25)) {
        login = !login;
        e.login = login;
      }
      cam[0] = cam[1] = true;  // the cameras come back with the restarted board
      cancelIn = -1;
    } else if (w < 52) {
      e.kind = Kind::kMenu;
      e.dwell = 2 + r.Below(7);
      e.login = login;
      if (login) {
        e.variant = !pending && r.Percent(50);  // with recording to stop
        if (e.variant) cam[0] = cam[1] = true;  // the board starts again after it
      } else {
        e.variant = !pending && r.Percent(30);
        if (e.variant) cancelIn = 1 + r.Below(3);
      }
    } else if (w < 67) {
      e.kind = Kind::kCamera;
      e.which = 1 + r.Below(2);
      if (cam[e.which - 1] && !cam[2 - e.which] && r.Percent(60)) e.which = 3 - e.which;  // restored more often
      cam[e.which - 1] = !cam[e.which - 1];
      e.value = cam[e.which - 1];
    } else if (w < 78) {
      if (pending) continue;  // REC after the countdown ended: no rule for it
      e.kind = Kind::kStopRec;
      e.dwell = 1 + r.Below(5);
    } else if (w < 88) {
      e.kind = Kind::kKill;
      e.variant = r.Percent(35) && (in[0] || in[1]) && !stuck;  // a clip to cut in its first second
      cam[0] = cam[1] = true;
      cancelIn = -1;
    } else {
      if (pending) continue;
      e.kind = Kind::kShutdown;
      e.variant = r.Percent(50);
      e.dwell = 1 + r.Below(4);
      if (e.variant) cancelIn = 1 + r.Below(3);
    }
    p.events.push_back(e);
    if (pending && cancelIn > 0) --cancelIn;
  }
  return p;
}

// ---------------------------------------------------------------- clip probes

// Opens and decodes clips that are no longer written, in a thread of its own
// so that the board is watched meanwhile.
class Prober {
 public:
  Prober() : m_thread([this] { Loop(); }) {}
  ~Prober() {
    {
      std::lock_guard<std::mutex> l(m_mutex);
      m_stop = true;
    }
    m_cv.notify_all();
    m_thread.join();
  }
  // A closed clip must hold pictures. A clip a cut left (never closed) must
  // hold a whole fragment: at a fast board clock a fresh encoder's first
  // pictures may come after the first fragments of sound.
  void Add(const std::string& path, const std::string& what, bool closed = true) {
    {
      std::lock_guard<std::mutex> l(m_mutex);
      m_queue.push_back({path, what, closed});
    }
    m_cv.notify_all();
  }
  // Waits (real time, bounded) until every clip handed in was probed.
  bool Drain(int realMs) {
    std::unique_lock<std::mutex> l(m_mutex);
    return m_cv.wait_for(l, std::chrono::milliseconds(realMs), [&] { return m_queue.empty() && !m_busy; });
  }
  // Failures not yet taken: the clip and what is wrong with it.
  std::vector<std::pair<std::string, std::string>> TakeFailures() {
    std::lock_guard<std::mutex> l(m_mutex);
    std::vector<std::pair<std::string, std::string>> f;
    f.swap(m_failures);
    return f;
  }
  int probed() const { return m_probed; }
  int gone() const { return m_gone; }

 private:
  struct Job {
    std::string path, what;
    bool closed = true;
  };
  void Loop() {
    std::unique_lock<std::mutex> l(m_mutex);
    while (true) {
      m_cv.wait(l, [&] { return m_stop || !m_queue.empty(); });
      if (m_stop) return;
      Job job = m_queue.front();
      m_queue.pop_front();
      m_busy = true;
      l.unlock();
      const uintmax_t size = dvrtest::FileSize(job.path);
      dvrtest::ProbeResult p = dvrtest::ProbeMp4(job.path);
      std::string failure;
      const bool media = job.closed ? p.videoFrames > 0 : p.videoFrames + p.audioFrames > 0;
      if (!(p.opened && media && p.decodeErrors == 0)) {
        std::error_code ec;
        if (!fs::exists(job.path, ec)) {
          ++m_gone;  // deleted (overwrite) or its card pulled before it was read
        } else {
          char t[512];
          std::snprintf(t, sizeof t, "%s (%ju bytes, %s): %s, %d video and %d audio frames, %d decode errors",
                        job.path.c_str(), size, job.what.c_str(),
                        p.opened ? "opened" : ("does not open: " + p.error).c_str(), p.videoFrames, p.audioFrames,
                        p.decodeErrors);
          failure = t;
        }
      }
      ++m_probed;
      l.lock();
      if (!failure.empty()) m_failures.push_back({job.path, failure});
      m_busy = false;
      m_cv.notify_all();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<Job> m_queue;
  std::vector<std::pair<std::string, std::string>> m_failures;
  bool m_stop = false, m_busy = false;
  std::atomic<int> m_probed{0}, m_gone{0};
  std::thread m_thread;
};

// ---------------------------------------------------------------- the board

// Whether the clip holds a fragment of pictures, not only its header (which
// is written in more than one step).
bool HasFragment(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const off_t end = ::lseek(fd, 0, SEEK_END);
  bool found = false;
  for (off_t at = 0; at + 8 <= end;) {
    unsigned char h[16];
    if (::pread(fd, h, 16, at) < 8) break;
    uint64_t size = (uint64_t(h[0]) << 24) | (uint64_t(h[1]) << 16) | (uint64_t(h[2]) << 8) | h[3];
    if (size == 1 && at + 16 <= end) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | h[i];
    }
    if (std::memcmp(h + 4, "moof", 4) == 0) {
      found = true;
      break;
    }
    if (size < 8) break;
    at += off_t(size);
  }
  ::close(fd);
  return found;
}

// A clip ends in the fragment index's last box once the recorder closed it.
bool TailClosed(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char tail[16];
  off_t end = ::lseek(fd, 0, SEEK_END);
  bool closed = end >= 16 && ::pread(fd, tail, 16, end - 16) == 16 && std::memcmp(tail, "\0\0\0\x10mfro", 8) == 0;
  ::close(fd);
  return closed;
}

int FreeMb(const std::string& dir) {
  struct statvfs st;
  if (::statvfs(dir.c_str(), &st) != 0) return -1;
  // As the card manager counts: free blocks in MiB.
  return int(((uint64_t(st.f_bfree) * st.f_frsize + 512) / 1024) / 1024);
}

std::set<std::string> MountPoints() {
  std::set<std::string> out;
  std::ifstream in("/proc/self/mounts");
  std::string src, dir, rest;
  while (in >> src >> dir && std::getline(in, rest)) out.insert(dir);
  return out;
}

struct Clip {
  int card = 0, cam = 0;
  std::string board;  // its path on the board: /mnt/SdCardN/video/DAY/NAME
  uintmax_t size = 0;
  bool closed = false;
  bool pictures = false;                              // holds a fragment
  int epoch = 0;                                      // the card's mount it was last seen in
  bool earlier = false;                               // seen in an earlier mount of its card
  double firstSeen = 0, lastSeen = 0, lastGrow = -1;  // board seconds
  size_t lastSeenOut = 0;                             // the board's output when it was last seen
  uintmax_t probedSize = UINTMAX_MAX;
  int event = 0;
};

struct Card {
  bool mounted = false;
  int epoch = 0;
  int freeMb = -1;
  bool low = false;
  size_t lowAt = 0;  // length of the board's output when it was first seen under the threshold
  double mountedAt = -1;
};

// What the board should do, from what the test did to it.
struct Model {
  bool overwrite = true;  // m_Overwrite 0: the oldest clips make room
  bool cam[2] = {true, true};
  bool menuOpen = false;
  bool countdownEnded = false;  // AT+SHUTDOWN_DELAY ended its countdown, no cancel yet
  bool liveAgain = false;       // the live picture started again since (a menu closed)
  bool stopped = false;         // STOP (or AT+SHUTDOWN) without REC yet
  bool login = false;           // a login guards the main menu
};

// kFull: no card has room (overwrite off). A clip started then (the
// recorder learns of the room at the card manager's next pass) must end
// within that pass. kEither: the countdown ended and a menu closed since,
// which starts the live picture with its power-up recording again; nothing
// says whether it should.
enum class Want { kRecord, kNothing, kFull, kUnsure, kNoCamera, kEither };

struct Outcome {
  Want want = Want::kRecord;
  std::string why;
  double gap = -1;  // board seconds without recording in the event, when recording was expected
};

class Continuity {
 public:
  Continuity(unsigned seed, const Options& o) : m_seed(seed), m_opt(o), m_plan(MakePlan(seed, o.events)) {}
  ~Continuity() {
    if (const char* dir = std::getenv("DVR_CONTINUITY_LOG_DIR"); dir && *dir && m_board.run) {
      ReadOutput();
      dvrtest::WriteFile(std::string(dir) + "/seed-" + std::to_string(m_seed) + ".log", m_out);
    }
    m_board.End();
  }

  void PrintPlan() const {
    std::printf("seed %u: %s\n", m_seed,
                m_plan.card[0] && m_plan.card[1] ? "a card in each reader"
                                                 : (m_plan.card[0] ? "a card in reader 1" : "a card in reader 2"));
    for (size_t i = 0; i < m_plan.events.size(); ++i)
      std::printf("seed %u #%02zu: %s\n", m_seed, i + 1, m_plan.events[i].Text().c_str());
    std::fflush(stdout);
  }

  // Runs the schedule; false when the board could not be brought up.
  void Run();

  double TotalGap() const { return m_totalGap; }
  double BoardSeconds() const { return Now(); }
  int Failures() const { return m_failures; }

 private:
  // ---- time and output
  double Now() const {
    return m_boardAt + std::chrono::duration<double>(Steady::now() - m_realAt).count() * m_speed;
  }
  // Real milliseconds for board seconds, with a margin for the test's own polling and tools.
  int RealMs(double board) const { return int(board / m_speed * 1000) + 1500; }
  // The board's clock (and this test's count of it) at another speed from now on.
  bool SetSpeed(double speed);
  void ReadOutput() {
    std::ifstream in(m_board.run->OutputPath(), std::ios::binary);
    in.seekg(std::streamoff(m_out.size()));
    std::string more((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    m_out += more;
  }
  size_t Count(const std::string& what) { return dvrtest::Occurrences(m_out, what); }
  std::string Mount(int card) const { return m_mnt[card - 1]; }

  // ---- watching
  void Sample();
  void NewClip(Clip& c);
  void Vanished(const Clip& c);
  // Watches the board until cond holds, for `board` seconds of board time
  // (and extraMs of real time, for what the board's clock does not pace).
  template <class F>
  bool Until(F cond, double board, int pollMs = 100, int extraMs = 0) {
    auto end = Steady::now() + std::chrono::milliseconds(RealMs(board) + extraMs);
    while (true) {
      Sample();
      if (cond()) return true;
      if (Steady::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
  }
  double LastGrowth() const {
    double t = -1;
    for (const auto& kv : m_clips) t = std::max(t, kv.second.lastGrow);
    return t;
  }
  bool Grew(int cam, double since, int card = 0) const {
    for (const auto& kv : m_clips) {
      const Clip& c = kv.second;
      if (c.cam == cam && (card == 0 || c.card == card) && c.lastGrow > since) return true;
    }
    return false;
  }
  int RecordingCard() const {
    const Clip* best = nullptr;
    for (const auto& kv : m_clips)
      if (kv.second.lastGrow >= 0 && (!best || kv.second.lastGrow > best->lastGrow)) best = &kv.second;
    return best && Now() - best->lastGrow < kStretch ? best->card : 0;
  }
  // Board seconds camera cam spent without a growing clip in [from, to],
  // counting only stretches longer than a fragment's spacing.
  double GapOf(int cam, double from, double to) const {
    double prev = from, gap = 0;
    for (double t : m_growth[cam - 1]) {
      if (t <= from) continue;
      if (t > to) break;
      if (t - prev > kStretch) gap += t - prev;
      prev = t;
    }
    if (to - prev > kStretch) gap += to - prev;
    return gap;
  }

  // ---- the model's expectation
  Want Expect(std::string* why) const;
  std::vector<int> Cameras() const {
    std::vector<int> v;
    for (int c = 1; c <= 2; ++c)
      if (m_model.cam[c - 1]) v.push_back(c);
    return v;
  }

  // ---- checks
  void Fail(const std::string& what);
  // Holds that nothing starts by itself after an event that starts the
  // live picture, the cards or the recorder (its power-up start comes in
  // 20 s), and after any other event.
  static constexpr double kLongHold = kRecordWithin, kShortHold = 6;
  Outcome Settle(double eventStart, double ref, double within, double hold, int card = 0);
  bool SettleNothing(const std::string& why);
  void HoldNothing(double board, const std::string& why, bool full = false);
  void HoldRecording(double board);
  void ProbeAfterMount(const int epochs[2]);
  void TakeProbeFailures() {
    for (const auto& f : m_prober.TakeFailures()) {
      m_unplayable.insert(f.first);
      Fail("a clip does not play: " + f.second);
    }
  }

  // ---- acting
  bool Tool(const std::vector<std::string>& args, std::string* out = nullptr);
  bool Key(const char* name);
  bool Serial(const char* line, int waitMs = 200);
  bool MenuShown();
  bool LoginShown();
  bool Restart(bool quickAgain, int overwriteSetting, int loginSetting = -1);
  bool GuiUp();
  Outcome Do(const Event& e);

  unsigned m_seed;
  Options m_opt;
  Plan m_plan;
  dvrtest::Board m_board;
  std::string m_mnt[2];
  Steady::time_point m_realAt;  // the board's time was m_boardAt then, and runs at m_speed since
  double m_boardAt = 0, m_speed = 1;
  std::string m_out;
  Card m_card[2];
  std::map<std::string, Clip> m_clips;  // by real path
  std::vector<double> m_growth[2];      // board times a clip of each camera was seen growing
  Model m_model;
  Prober m_prober;
  int m_event = 0;
  size_t m_eventOut = 0;  // the board's output when the event began
  bool m_eventFailed = false;
  int m_failures = 0;
  double m_totalGap = 0;
  double m_servicesUpAt = 0;
  bool m_inserted[2] = {false, false};
  int m_image[2] = {0, 0};             // MiB of the card image of each reader, 0 before its first card
  std::set<std::string> m_unplayable;  // clips already reported
};

void Continuity::Sample() {
  ReadOutput();
  const double now = Now();
  const std::set<std::string> mounts = MountPoints();
  for (int n = 1; n <= 2; ++n) {
    Card& card = m_card[n - 1];
    const bool mounted = mounts.count(Mount(n)) != 0;
    if (mounted && !card.mounted) {
      ++card.epoch;
      card.mountedAt = now;
    }
    card.mounted = mounted;
    card.freeMb = mounted ? FreeMb(Mount(n)) : -1;
    if (mounted && card.freeMb >= 0 && card.freeMb < kLowMb) {
      if (!card.low) card.lowAt = m_out.size();
      card.low = true;
    } else if (mounted && card.freeMb >= kLowMb) {
      card.low = false;
    }
  }
  std::set<std::string> seen;
  bool listed[2] = {false, false};  // the card's whole listing was read while it stayed mounted
  for (int n = 1; n <= 2; ++n) {
    const Card& card = m_card[n - 1];
    if (!card.mounted) continue;
    std::error_code ec;
    bool whole = true;
    for (fs::directory_iterator day(Mount(n) + "/video", ec), end; !ec && day != end; day.increment(ec)) {
      std::error_code ec2;
      if (!day->is_directory(ec2)) continue;
      fs::directory_iterator f(day->path(), ec2), fend;
      if (ec2) whole = false;
      for (; !ec2 && f != fend; f.increment(ec2)) {
        const std::string name = f->path().filename().string();
        if (name.size() < 6 || name.compare(name.size() - 4, 4, ".mp4") != 0) continue;
        const int cam = name[name.size() - 5] - '0';
        if (cam != 1 && cam != 2) continue;
        std::error_code ec3;
        const uintmax_t size = fs::file_size(f->path(), ec3);
        if (ec3) continue;
        const std::string path = f->path().string();
        seen.insert(path);
        auto it = m_clips.find(path);
        const bool fresh = it == m_clips.end();
        if (fresh) {
          Clip c;
          c.card = n;
          c.cam = cam;
          c.board = "/mnt/SdCard" + std::to_string(n) + "/video/" + day->path().filename().string() + "/" + name;
          c.size = size;
          c.closed = TailClosed(path);
          c.epoch = card.epoch;
          c.firstSeen = c.lastSeen = now;
          c.event = m_event;
          it = m_clips.emplace(path, c).first;
          NewClip(it->second);
        }
        Clip& c = it->second;
        if (fresh) {
        } else if (c.epoch != card.epoch) {  // back after a remount
          c.epoch = card.epoch;
          c.earlier = true;
          c.size = size;
          c.closed = TailClosed(path);
        } else if (size != c.size) {
          const bool grew = size > c.size;
          c.size = size;
          c.closed = TailClosed(path);
          if (grew && !c.closed && !c.pictures) c.pictures = HasFragment(path);
          if (grew && !c.closed && c.pictures) {
            c.lastGrow = now;
            m_growth[cam - 1].push_back(now);
          }
        }
        c.lastSeen = now;
        c.lastSeenOut = m_out.size();
        if (c.closed && c.probedSize != c.size) {
          c.probedSize = c.size;
          m_prober.Add(path, "closed, first seen in event " + std::to_string(c.event));
        }
      }
      if (ec2) whole = false;
    }
    if (ec) whole = false;
    // An unmount while the folders were read shows them empty.
    listed[n - 1] = whole && MountPoints().count(Mount(n)) != 0;
  }
  for (auto it = m_clips.begin(); it != m_clips.end();) {
    const Card& card = m_card[it->second.card - 1];
    if (!seen.count(it->first) && listed[it->second.card - 1] && it->second.epoch == card.epoch) {
      Vanished(it->second);
      it = m_clips.erase(it);
    } else {
      ++it;
    }
  }
}

void Continuity::NewClip(Clip& c) {
  // A clip on a card under the threshold while the other card has room,
  // after the card manager's pass has found that room ("availableSize").
  const Card& mine = m_card[c.card - 1];
  const Card& other = m_card[2 - c.card];
  if (!mine.low || mine.freeMb >= kSureLowMb || !other.mounted || other.freeMb <= kSureRoomMb ||
      Now() - other.mountedAt < kStretch)
    return;
  size_t startLine = m_out.rfind("[DVR]" + c.board);
  if (startLine == std::string::npos) startLine = m_out.size();
  const std::string mark = "availableSize ===";
  for (size_t at = m_out.find(mark, mine.lowAt); at != std::string::npos && at < startLine;
       at = m_out.find(mark, at + 1)) {
    const int room = std::atoi(m_out.c_str() + at + mark.size());
    if (room <= kLowMb) continue;
    char t[400];
    std::snprintf(t, sizeof t,
                  "clip %s started on card %d with %d MiB free, after the card manager had found %d MiB free "
                  "on card %d (it now has %d MiB)",
                  c.board.c_str(), c.card, mine.freeMb, room, 3 - c.card, other.freeMb);
    Fail(t);
    return;
  }
}

void Continuity::Vanished(const Clip& c) {
  const bool written = !c.closed && c.lastGrow >= 0 && c.lastSeen - c.lastGrow <= kStretch + 0.5;
  if (!written) return;
  ReadOutput();  // the recorder logs a deletion just before it
  if (m_out.find("delete short clip " + c.board) != std::string::npos) return;  // STOP within its first 2 s
  // Its recording thread ended (the recorder closes the clip right after)
  // before the card manager deleted it: it was closed and deleted between
  // two looks.
  const std::string exit = "[DVR]record thread " + std::to_string(c.cam - 1) + " exit!";
  const size_t deleted = m_out.find("delete file is " + c.board, c.lastSeenOut);
  const size_t ended = m_out.find(exit, c.lastSeenOut);
  if (ended != std::string::npos && (deleted == std::string::npos || ended < deleted)) return;
  std::string lines;
  for (size_t at = m_out.find(c.board); at != std::string::npos; at = m_out.find(c.board, at + 1)) {
    size_t b = m_out.rfind('\n', at);
    b = b == std::string::npos ? 0 : b + 1;
    lines += "    " + m_out.substr(b, m_out.find('\n', at) - b) + "\n";
  }
  char t[300];
  std::snprintf(t, sizeof t,
                "the clip %s was being written (%ju bytes, grew %.1f s before) and vanished from card %d, "
                "which stayed mounted; the board's lines naming it:\n",
                c.board.c_str(), c.size, c.lastSeen - c.lastGrow, c.card);
  Fail(t + lines);
}

Want Continuity::Expect(std::string* why) const {
  if (m_model.menuOpen) return *why = "the main menu is open", Want::kNothing;
  if (m_model.countdownEnded && m_model.liveAgain)
    return *why = "the shutdown countdown ended, a menu closed since", Want::kEither;
  if (m_model.countdownEnded) return *why = "the shutdown countdown ended", Want::kNothing;
  if (m_model.stopped) return *why = "STOP", Want::kNothing;
  if (!m_model.cam[0] && !m_model.cam[1]) return *why = "no camera has a signal", Want::kNoCamera;
  bool sure = false, unsure = false;
  std::string cards;
  for (int n = 1; n <= 2; ++n) {
    const Card& c = m_card[n - 1];
    if (!c.mounted) continue;
    cards += " card " + std::to_string(n) + ": " + std::to_string(c.freeMb) + " MiB free;";
    if (m_model.overwrite || c.freeMb >= kSureRoomMb)
      sure = true;
    else if (c.freeMb >= kSureLowMb)
      unsure = true;
  }
  if (sure) return *why = (m_model.overwrite ? "overwrite on;" : "overwrite off;") + cards, Want::kRecord;
  if (unsure) return *why = "a card near the threshold;" + cards, Want::kUnsure;
  if (cards.empty()) return *why = "no card mounted", Want::kNothing;
  *why = "overwrite off and no card with room;" + cards;
  return Want::kFull;
}

void Continuity::Fail(const std::string& what) {
  ++m_failures;
  m_eventFailed = true;
  std::string clips;
  for (int n = 1; n <= 2; ++n) {
    const Card& c = m_card[n - 1];
    char t[160];
    std::snprintf(t, sizeof t, "  card %d: %s, %d MiB free\n", n, c.mounted ? "mounted" : "not mounted", c.freeMb);
    clips += t;
  }
  // The newest clips of each camera.
  for (int cam = 1; cam <= 2; ++cam) {
    std::vector<const Clip*> v;
    for (const auto& kv : m_clips)
      if (kv.second.cam == cam) v.push_back(&kv.second);
    std::sort(v.begin(), v.end(), [](const Clip* a, const Clip* b) { return a->firstSeen < b->firstSeen; });
    for (size_t i = v.size() > 3 ? v.size() - 3 : 0; i < v.size(); ++i) {
      char t[300];
      std::snprintf(t, sizeof t, "  %s: %ju bytes, %s, grew last at %.1f s\n", v[i]->board.c_str(), v[i]->size,
                    v[i]->closed ? "closed" : "open", v[i]->lastGrow);
      clips += t;
    }
  }
  // The board's output since the event began, its last lines.
  std::string out = m_out.substr(std::min(m_eventOut, m_out.size()));
  size_t cut = out.size(), lines = 0;
  while (cut > 0 && lines < 60) {
    cut = out.rfind('\n', cut - 1);
    if (cut == std::string::npos) {
      cut = 0;
      break;
    }
    ++lines;
  }
  const Event& e = m_plan.events[size_t(std::max(0, m_event - 1))];
  ADD_FAILURE() << "seed " << m_seed << " event " << m_event << " (" << (m_event ? e.Text() : "power-up") << ") at "
                << Now() << " s of board time: " << what << "\n"
                << clips << "board output of the event (its last lines):\n"
                << out.substr(cut) << "\n(replay: DVR_CONTINUITY_SEEDS=" << m_seed << ")";
}

// Recording is expected back: each camera with a signal grows (on `card`
// when given) within `within` board seconds of `ref`.
Outcome Continuity::Settle(double eventStart, double ref, double within, double hold, int card) {
  Outcome o;
  o.want = Expect(&o.why);
  if (o.want == Want::kNothing || o.want == Want::kFull) {
    SettleNothing(o.why);
    HoldNothing(hold, o.why, o.want == Want::kFull);
    return o;
  }
  if (o.want == Want::kNoCamera || o.want == Want::kEither) return o;
  const std::vector<int> cams = Cameras();
  auto all = [&] {
    for (int c : cams)
      if (!Grew(c, ref, card)) return false;
    return true;
  };
  const bool ok = Until(all, ref + within - Now(), 100, kWorkMs);
  const double end = Now();
  if (ok) {
    double gap = 0;
    for (int c : cams) gap = std::max(gap, GapOf(c, eventStart, end));
    o.gap = gap;
    return o;
  }
  if (o.want == Want::kUnsure) return o;  // a card at the threshold: either may be right
  std::string missing;
  for (int c : cams)
    if (!Grew(c, ref, card)) missing += " " + std::to_string(c);
  char t[300];
  std::snprintf(t, sizeof t, "no clip of camera(s)%s grew%s within %.0f s of board time and %d s of real time (%s)",
                missing.c_str(), card ? (" on card " + std::to_string(card)).c_str() : "", within, kWorkMs / 1000,
                o.why.c_str());
  Fail(t);
  return o;
}

// Recording is expected to stop: no clip grows for two fragments' time,
// within 20 s of board time (a card-manager pass and the stop).
bool Continuity::SettleNothing(const std::string& why) {
  bool ok = Until([&] { return Now() - std::max(LastGrowth(), 0.0) > kStretch + 0.5; }, kRecordWithin);
  if (!ok) Fail("recording goes on (" + why + ")");
  return ok;
}

// Nothing may start for `board` seconds; with `full`, what starts must end
// within a card-manager pass.
void Continuity::HoldNothing(double board, const std::string& why, bool full) {
  if (!m_card[0].mounted && !m_card[1].mounted && !m_inserted[0] && !m_inserted[1]) return;  // nowhere to record
  const double from = Now();
  double runFrom = -1;  // when the clips began to grow again
  auto wrong = [&] {
    const double last = LastGrowth();
    if (last <= from) return false;
    if (!full) return true;
    if (Now() - last > kStretch + 0.5)
      runFrom = -1;
    else if (runFrom < 0)
      runFrom = last;
    return runFrom >= 0 && Now() - runFrom > kPassInterval + kStretch + 2;
  };
  if (!Until(wrong, board)) return;
  const Clip* clip = nullptr;
  for (const auto& kv : m_clips)
    if (kv.second.lastGrow > from && (!clip || kv.second.lastGrow > clip->lastGrow)) clip = &kv.second;
  Fail(std::string(full ? "recording goes on for more than a card-manager pass" : "recording started by itself") +
       " (" + why + "): " + (clip ? clip->board : std::string("?")));
}

// Recording must go on for `board` seconds (a card-manager pass falls
// inside, and the stretch a pause of it would show for): no camera pauses
// for longer than a few fragments.
void Continuity::HoldRecording(double board) {
  const double from = Now();
  Until([] { return false; }, board);
  for (int c : Cameras())
    if (GapOf(c, from, Now()) > 3 * kStretch) {
      char t[200];
      std::snprintf(t, sizeof t, "camera %d stopped recording for %.1f s within %.0f s after the card ran low", c,
                    GapOf(c, from, Now()), board);
      Fail(t);
      return;
    }
}

// After a card's next mount, the clips it held before must open and decode:
// a cut that left an empty or header-only clip must not leave it there.
void Continuity::ProbeAfterMount(const int epochs[2]) {
  for (int n = 1; n <= 2; ++n) {
    const Card& card = m_card[n - 1];
    if (!card.mounted || card.epoch == epochs[n - 1]) continue;
    // The card manager cleans up while it mounts; its mount is done well
    // within this time.
    Until([&] { return Now() - card.mountedAt > 3; }, 4);
    Sample();
    for (auto it = m_clips.begin(); it != m_clips.end();) {
      Clip& c = it->second;
      if (c.card != n) {
        ++it;
        continue;
      }
      if (c.epoch != card.epoch) {  // gone with the mount: nothing of it is left
        it = m_clips.erase(it);
        continue;
      }
      if (c.earlier && c.lastGrow < card.mountedAt && c.probedSize != c.size) {
        c.probedSize = c.size;
        m_prober.Add(it->first,
                     "held by card " + std::to_string(n) + " before its mount in event " + std::to_string(m_event),
                     c.closed);
      }
      ++it;
    }
  }
}

bool Continuity::Tool(const std::vector<std::string>& args, std::string* out) {
  std::vector<std::string> argv = {dvrtest::SimTool()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string text;
  const int rc = dvrtest::RunTool(argv, &text, 60);
  if (out) *out = text;
  if (rc != 0) {
    std::string cmd;
    for (const auto& a : args) cmd += " " + a;
    Fail("dvr-sim" + cmd + " failed (" + std::to_string(rc) + "): " + text);
  }
  return rc == 0;
}

bool Continuity::SetSpeed(double speed) {
  m_boardAt = Now();
  m_realAt = Steady::now();
  m_speed = speed;
  char text[32];
  std::snprintf(text, sizeof text, "%g", speed);
  return Tool({"ctl", m_board.root, "speed", text});
}

bool Continuity::Key(const char* name) {
  const std::string logged = std::string("[DVR]key ") + name;
  const size_t before = Count(logged);
  m_board.panel->Key(name);
  if (Until([&] { return Count(logged) > before; }, 5)) return true;
  Fail(std::string("the board did not read the key ") + name);
  return false;
}

bool Continuity::Serial(const char* line, int waitMs) {
  return Tool({"serial", m_board.root, "1", line, "--wait", std::to_string(waitMs)});
}

// The login dialog over the live view (320x220, centred, a blue gradient).
bool Continuity::LoginShown() {
  QImage img = m_board.panel->Screenshot("login");
  return !img.isNull() && dvrtest::ColourDist(img.pixel(dvrtest::UiPoint(250, 300)), qRgb(35, 71, 154)) < 40;
}

bool Continuity::MenuShown() {
  QImage img = m_board.panel->Screenshot("menu");
  return !img.isNull() && dvrtest::ColourDist(img.pixel(dvrtest::UiPoint(120, 110)), qRgb(0, 162, 223)) < 20;
}

// kill -9 of dvr; the armed watchdog resets the board and dvr starts again.
// overwriteSetting >= 0 is written to m_Overwrite while dvr is down, and
// loginSetting >= 0 to m_LoginEnable (with a password).
bool Continuity::Restart(bool quickAgain, int overwriteSetting, int loginSetting) {
  for (int round = 0; round < (quickAgain ? 2 : 1); ++round) {
    const std::string wd = m_board.root + "/run/watchdog";
    if (!Until([&] { return dvrtest::ReadFile(wd).find("armed 1") != std::string::npos; }, kRecordWithin)) {
      Fail("the watchdog is not armed");
      return false;
    }
    const pid_t pid = dvrtest::DvrPid(m_board.root);
    if (pid <= 0) {
      Fail("no dvr runs on the board");
      return false;
    }
    const size_t starts = Count("[DVR]services up");
    ::kill(pid, SIGKILL);
    if (!Until([&] { return ::kill(pid, 0) != 0; }, 2)) {
      Fail("dvr outlived kill -9");
      return false;
    }
    if (overwriteSetting >= 0 && round == 0) {
      const std::string file = m_board.root + "/mnt/config/vezuvoz";
      std::string block = dvrtest::ReadFile(file);
      if (block.size() != sizeof(SystemConfigData)) {
        SystemConfigData d;
        CSystemConfig::FillDefaults(&d);
        block.assign(reinterpret_cast<const char*>(&d), sizeof d);
      }
      const int32_t v = overwriteSetting;
      block.replace(offsetof(SystemConfigData, m_Overwrite), sizeof v, reinterpret_cast<const char*>(&v), sizeof v);
      if (loginSetting >= 0) {
        block[offsetof(SystemConfigData, m_LoginEnable)] = char(loginSetting);
        const char password[8] = {'1', '2', '3', '4', 0, 0, 0, 0};
        block.replace(offsetof(SystemConfigData, m_Password), sizeof password, password, sizeof password);
      }
      if (!dvrtest::WriteFile(file, block)) Fail("cannot write " + file);
    }
    // The watchdog's 10 s, then the program's start.
    if (!Until([&] { return Count("[DVR]services up") > starts; }, kPassInterval, 100, 30000)) {
      Fail("dvr did not start again after the watchdog reset");
      return false;
    }
    m_servicesUpAt = Now();
    if (!Until([&] { return (!m_inserted[0] || m_card[0].mounted) && (!m_inserted[1] || m_card[1].mounted); },
               kRecordWithin)) {
      Fail("the cards are not mounted after the start");
    }
    if (round == 0 && quickAgain) {
      // As soon as the new clips are there: a cut within their first second.
      const double since = Now();
      auto started = [&] {
        for (const auto& kv : m_clips)
          if (kv.second.firstSeen >= since) return true;
        return false;
      };
      if (!Until(started, kRecordWithin + 10, 10)) {
        std::printf("seed %u #%02d: no clip started for the second kill; it is left out\n", m_seed, m_event);
        break;
      }
    }
  }
  return GuiUp();
}

// The program's interface is up (each start logs it once, after its
// services): keys sent before it are lost.
bool Continuity::GuiUp() {
  auto up = [&] {
    const size_t start = m_out.rfind("[DVR]services up");
    return start != std::string::npos && m_out.find(dvrtest::kGuiUp, start) != std::string::npos;
  };
  if (Until(up, kRecordWithin, 100, kWorkMs)) return true;
  Fail("the program's interface does not come up");
  return false;
}

Outcome Continuity::Do(const Event& e) {
  const double start = Now();
  Outcome o;
  switch (e.kind) {
    case Kind::kPull:
      m_inserted[e.which - 1] = false;
      Tool({"card", m_board.root, std::to_string(e.which), "remove"});
      if (!Until([&] { return !m_card[e.which - 1].mounted; }, kRecordWithin)) Fail("the pulled card stays mounted");
      return Settle(start, Now(), kRecordWithin, kShortHold);
    case Kind::kInsert: {
      m_inserted[e.which - 1] = true;
      if (e.value) {  // a fresh card: the clips of the one before are gone with it
        for (auto it = m_clips.begin(); it != m_clips.end();)
          it = it->second.card == e.which ? m_clips.erase(it) : std::next(it);
        Tool({"card", m_board.root, std::to_string(e.which), "insert", std::to_string(e.value)});
        m_image[e.which - 1] = e.value;
      } else if (m_image[e.which - 1]) {
        Tool({"card", m_board.root, std::to_string(e.which), "insert"});
      } else {  // this reader never held a card: one of this test's size
        Tool({"card", m_board.root, std::to_string(e.which), "insert", std::to_string(kCardSizes[0])});
        m_image[e.which - 1] = kCardSizes[0];
      }
      if (!Until([&] { return m_card[e.which - 1].mounted; }, kRecordWithin)) Fail("the inserted card is not mounted");
      return Settle(start, Now(), kRecordWithin, kLongHold);
    }
    case Kind::kFill: {
      Sample();
      const Card& card = m_card[e.which - 1];
      if (!card.mounted || card.freeMb <= e.value + 3) {
        std::printf("seed %u #%02d: card %d %s; not filled\n", m_seed, m_event, e.which,
                    card.mounted ? "has no more room than that" : "is not mounted");
        return Settle(start, Now(), kRecordWithin, kShortHold);
      }
      const int recordingOn = RecordingCard();
      Tool({"card", m_board.root, std::to_string(e.which), "fill", std::to_string(card.freeMb - e.value)});
      Sample();
      const Card& other = m_card[2 - e.which];
      std::string why;
      if (recordingOn != e.which || Expect(&why) != Want::kRecord)
        return Settle(start, Now(), kRecordWithin, kShortHold);
      // The card in use ran low: at the next pass the recording goes over
      // to the other card when that has room, else (overwrite on) old clips
      // make room and it goes on.
      if (other.mounted && other.freeMb > kSureRoomMb) {
        std::printf("seed %u #%02d: card %d in use ran low, card %d has %d MiB free: a switch-over\n", m_seed,
                    m_event, e.which, 3 - e.which, other.freeMb);
        return Settle(start, Now(), kPassInterval + kRecordWithin, kShortHold, 3 - e.which);
      }
      if (m_model.overwrite) {
        std::printf("seed %u #%02d: card %d in use ran low, overwrite on: old clips make room\n", m_seed, m_event,
                    e.which);
        // At the board's own pace: a PC too busy for a board several times
        // as fast (frames, the card's syncs, this test's looks at the card)
        // would otherwise stall it for seconds of its clock.
        const bool slow = m_opt.speed > 1 && SetSpeed(1);
        HoldRecording(kPassInterval + 4 * kStretch);
        if (slow) SetSpeed(m_opt.speed);
        return Settle(start, Now(), kRecordWithin, kShortHold);
      }
      return Settle(start, Now(), kRecordWithin, kShortHold);
    }
    case Kind::kOverwrite: {
      Model next;  // a fresh program on the board, with its cameras back
      next.overwrite = e.value != 0;
      next.login = e.login < 0 ? m_model.login : e.login == 1;
      m_model = next;
      Restart(false, e.value ? 0 : 1, e.login);
      return Settle(start, m_servicesUpAt, kRecordWithin, kLongHold);
    }
    case Kind::kKill: {
      Model next;
      next.overwrite = m_model.overwrite;
      next.login = m_model.login;
      m_model = next;
      Restart(e.variant, -1);
      return Settle(start, m_servicesUpAt, kRecordWithin, kLongHold);
    }
    case Kind::kMenu: {
      if (m_model.login) {
        // The login dialog opens over the live view, which records on.
        Key("MENU");
        if (!Until([&] { return LoginShown(); }, kRecordWithin)) Fail("the login dialog does not show");
        if (e.variant) {
          // The controller's shutdown: the clips are closed before its
          // reply (3 s later), after which the power may go.
          Serial("AT+SHUTDOWN\r\n", int(3000 / m_opt.speed) + 3000);
          m_model.stopped = true;
          Sample();
          for (const auto& kv : m_clips)
            if (!kv.second.closed && kv.second.lastGrow > Now() - kStretch - 1) {
              Fail("AT+SHUTDOWN was answered while " + kv.second.board + " was still being written");
              break;
            }
          SettleNothing("AT+SHUTDOWN");
          HoldNothing(e.dwell, "AT+SHUTDOWN");
          // Then the controller cuts the power: the board starts again.
          Model next;
          next.overwrite = m_model.overwrite;
          next.login = m_model.login;
          m_model = next;
          Restart(false, -1);
          return Settle(start, m_servicesUpAt, kRecordWithin, kLongHold);
        } else {
          Until([] { return false; }, e.dwell);
        }
        const double ref = Now();
        Key("ESC");  // from the password field to the buttons
        Key("ESC");  // cancels the login
        if (!Until([&] { return !LoginShown(); }, kRecordWithin)) Fail("the login dialog does not close");
        return Settle(start, ref, kRecordWithin, kLongHold);
      }
      Key("MENU");
      m_model.menuOpen = true;
      if (!Until([&] { return MenuShown(); }, kRecordWithin)) Fail("the main menu does not show");
      SettleNothing("the main menu is open");
      if (e.variant) {
        const size_t offs = dvrtest::Occurrences(dvrtest::ReadFile(m_board.root + "/run/ttyS1.log"), "AT+PWOER_OFF");
        Serial("AT+SHUTDOWN_DELAY\r\n");
        if (!Until(
                [&] {
                  return dvrtest::Occurrences(dvrtest::ReadFile(m_board.root + "/run/ttyS1.log"), "AT+PWOER_OFF") > offs;
                },
                5))
          Fail("no AT+PWOER_OFF after AT+SHUTDOWN_DELAY with the main menu open");
        m_model.countdownEnded = true;
      }
      HoldNothing(e.dwell, "the main menu is open");
      const double ref = Now();
      Key("ESC");
      m_model.menuOpen = false;
      m_model.stopped = false;  // the live picture starts again, with its power-up recording
      if (m_model.countdownEnded) m_model.liveAgain = true;
      return Settle(start, ref, kRecordWithin, kLongHold);
    }
    case Kind::kCamera: {
      Tool({"camera", m_board.root, std::to_string(e.which), e.value ? "on" : "off"});
      m_model.cam[e.which - 1] = e.value != 0;
      return Settle(start, Now(), kRecordWithin, kShortHold);
    }
    case Kind::kStopRec: {
      Key("STOP");
      m_model.stopped = true;
      SettleNothing("STOP");
      HoldNothing(e.dwell, "STOP");
      const double ref = Now();
      Key("REC");
      m_model.stopped = false;
      return Settle(start, ref, kRecordWithin, kShortHold);
    }
    case Kind::kShutdown: {
      const size_t offs = dvrtest::Occurrences(dvrtest::ReadFile(m_board.root + "/run/ttyS1.log"), "AT+PWOER_OFF");
      Serial("AT+SHUTDOWN_DELAY\r\n");
      if (!Until(
              [&] { return dvrtest::Occurrences(dvrtest::ReadFile(m_board.root + "/run/ttyS1.log"), "AT+PWOER_OFF") > offs; },
              5))
        Fail("no AT+PWOER_OFF after AT+SHUTDOWN_DELAY");
      m_model.countdownEnded = true;
      if (e.variant) {
        o.want = Want::kNothing;
        o.why = "the shutdown countdown ended";
        SettleNothing(o.why);
        HoldNothing(kRecordWithin, o.why);
        return o;
      }
      SettleNothing("the shutdown countdown ended");
      HoldNothing(e.dwell, "the shutdown countdown ended");
      const double ref = Now();
      Serial("AT+SHUTDOWN_DELAY_CANCEL\r\n");
      m_model.countdownEnded = false;
      return Settle(start, ref, kRecordWithin, kLongHold);
    }
    case Kind::kCancel: {
      const double ref = Now();
      Serial("AT+SHUTDOWN_DELAY_CANCEL\r\n");
      m_model.countdownEnded = false;
      return Settle(start, ref, kRecordWithin, kLongHold);
    }
  }
  return o;
}

void Continuity::Run() {
  m_board.LayOut(0, "continuity");
  for (int n = 1; n <= 2; ++n) m_mnt[n - 1] = fs::weakly_canonical(m_board.root + "/mnt/SdCard" + std::to_string(n));
  for (int n = 1; n <= 2; ++n) {
    m_inserted[n - 1] = m_plan.card[n - 1];
    if (!m_plan.card[n - 1]) continue;
    m_image[n - 1] = kCardSizes[0];
    std::string out;
    ASSERT_EQ(
        dvrtest::RunTool(
            {dvrtest::SimTool(), "card", m_board.root, std::to_string(n), "insert", std::to_string(kCardSizes[0])}, &out),
        0)
        << out;
  }
  char speed[32];
  std::snprintf(speed, sizeof speed, "%g", m_opt.speed);
  m_board.Launch({"--speed", speed, "--clock", "2025-06-01 08:00:00"});
  m_realAt = Steady::now();
  m_boardAt = 0;
  m_speed = m_opt.speed;
  const auto realStart = Steady::now();

  // Power-up: the first recording.
  m_eventOut = 0;
  if (!Until([&] { return Count("[DVR]services up") > 0; }, 0, 100, 60000)) {
    Fail("dvr does not start");
    return;
  }
  m_servicesUpAt = Now();
  if (!Until([&] { return (!m_inserted[0] || m_card[0].mounted) && (!m_inserted[1] || m_card[1].mounted); },
             kRecordWithin))
    Fail("the cards are not mounted after the start");
  GuiUp();
  Outcome first = Settle(0, m_servicesUpAt, kRecordWithin, kLongHold);
  std::printf("seed %u #00 at %6.1f s: power-up: recording after %.1f s\n", m_seed, Now(), first.gap);
  std::fflush(stdout);
  if (m_failures && !m_opt.keepGoing) return;

  for (size_t i = 0; i < m_plan.events.size(); ++i) {
    const Event& e = m_plan.events[i];
    m_event = int(i) + 1;
    m_eventOut = m_out.size();
    m_eventFailed = false;
    int epochs[2] = {m_card[0].epoch, m_card[1].epoch};
    const double at = Now();
    Outcome o = Do(e);
    ProbeAfterMount(epochs);
    TakeProbeFailures();
    char result[200];
    switch (o.want) {
      case Want::kRecord:
      case Want::kUnsure:
        if (o.gap >= 0) {
          std::snprintf(result, sizeof result, "%.1f s without recording", o.gap);
          m_totalGap += o.gap;
        } else {
          std::snprintf(result, sizeof result, "%s", o.want == Want::kUnsure ? "not recording, room unsure" : "FAILED");
        }
        break;
      case Want::kNothing:
      case Want::kFull: std::snprintf(result, sizeof result, "not recording as expected (%s)", o.why.c_str()); break;
      case Want::kNoCamera: std::snprintf(result, sizeof result, "no camera with a signal"); break;
      case Want::kEither: std::snprintf(result, sizeof result, "not checked (%s)", o.why.c_str()); break;
    }
    std::printf("seed %u #%02d at %6.1f s: %-58s %s%s\n", m_seed, m_event, at, e.Text().c_str(), result,
                m_eventFailed ? " [FAILED]" : "");
    std::fflush(stdout);
    if (m_failures && !m_opt.keepGoing) return;
  }

  // The end: STOP closes the clips, and every clip left on the cards must
  // play (a stopped board ends its mounts).
  if (Key("STOP")) SettleNothing("STOP at the end");
  for (int n = 1; n <= 2; ++n) {
    if (!m_card[n - 1].mounted) continue;
    for (const std::string& clip : dvrtest::CardFiles(m_board.root, n, "video", ".mp4"))
      if (!m_unplayable.count(clip))
        m_prober.Add(clip, "left on card " + std::to_string(n) + " at the end", TailClosed(clip));
  }
  if (!m_prober.Drain(600000)) Fail("the clips were not all probed within 10 minutes");
  TakeProbeFailures();
  m_board.run->Stop();
  ReadOutput();
  const double real = std::chrono::duration<double>(Steady::now() - realStart).count();
  std::printf(
      "seed %u: %zu events, %.0f s of board time in %.0f s, %.1f s without recording in all, %d clips probed "
      "(%d gone before), %d failures\n",
      m_seed, m_plan.events.size(), Now(), real, m_totalGap, m_prober.probed(), m_prober.gone(), m_failures);
  std::fflush(stdout);
}

TEST(ContinuityBoard, RandomEventSchedulesKeepTheCamerasRecording) {
  const Options opt = ReadOptions();
  std::printf("board clock %gx, %d events a seed; seeds:", opt.speed, opt.events);
  for (unsigned s : opt.seeds) std::printf(" %u", s);
  std::printf("\n");
  if (const char* only = std::getenv("DVR_CONTINUITY_PLAN_ONLY"); only && *only && std::strcmp(only, "0") != 0) {
    for (unsigned seed : opt.seeds) Continuity(seed, opt).PrintPlan();
    return;
  }
  DVR_REQUIRE_FACILITY(sim::RealCardsAvailable(), "root, loop devices, FUSE, losetup, mkfs.exfat or exfat-fuse");
  double total = 0;
  for (unsigned seed : opt.seeds) {
    Continuity c(seed, opt);
    c.PrintPlan();
    c.Run();
    total += c.TotalGap();
  }
  std::printf("all seeds: %.1f s without recording in all\n", total);
}

}  // namespace

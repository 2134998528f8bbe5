// dvr-sim: lays out a simulated board, runs the recorder on it and drives its
// virtual hardware from a shell or a test.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/board_sim.h"
#include "platform/sim/card_files.h"
#include "platform/sim/cards_sim.h"
#include "platform/sim/clock_sim.h"
#include "platform/sim/control.h"
#include "platform/sim/remote_sim.h"
#include "platform/sim/settings_verb.h"

namespace fs = std::filesystem;

namespace {
volatile sig_atomic_t g_stop = 0;  // a stop was asked for (Ctrl-C, SIGTERM)

// The run stops dvr itself, once the controller's shutdown is done.
void AskStop(int) { g_stop = 1; }

int Usage() {
  std::fprintf(stderr,
               "usage:\n"
               "  dvr-sim init ROOT [--cards 0|1|2]     lay out a fresh simulated board (a card in reader 1,\n"
               "                                        or none, or one in each reader)\n"
               "  dvr-sim run ROOT [--seconds N] [--clock 'YYYY-MM-DD HH:MM:SS'] [--speed X] [--no-serial] [--check]\n"
               "                                        run dvr on it (until Ctrl-C, or N seconds); --check: only\n"
               "                                        check the options\n"
               "  dvr-sim export ROOT 1|2 DIR|--list    copy a card's recordings and photos to DIR on this PC\n"
               "                                        (or list them), read-only, with or without a running board\n"
               "  dvr-sim settings ROOT [NAME=VALUE...] print the board's settings by field, or set fields\n"
               "                                        (NAME[I]=VALUE: one element; NAME=V1,V2: all) before a run\n"
               "  dvr-sim ctl ROOT VERB [ARG...]        send a request to the running board\n"
               "  dvr-sim screenshot ROOT FILE.png [--sd]  PNG of the running board's HD (or SD) output\n"
               "  dvr-sim card ROOT 1|2 insert [SIZE_MB] | remove | fill MB\n"
               "                                        insert (a 4096 MB card unless told), remove or fill a card\n"
               "  dvr-sim key ROOT NAME [--remote B]    press a remote key (REC SNAP UP DOWN LEFT RIGHT\n"
               "                                        OK MENU STOP ESC PLAY DEL)\n"
               "  dvr-sim serial ROOT 1|2 'LINE' [--wait MS]  send LINE (\\r \\n \\xHH) to ttyS1/ttyS2 and\n"
               "                                        print the reply, CR and LF shown as \\r \\n\n"
               "  dvr-sim camera ROOT 1|2 on|off|mode HEX [std N]\n"
               "                                        cut, restore or switch a camera of the running board\n");
  return 2;
}

// A whole number from 1 on, digits only.
bool PositiveNumber(const char* text, int* out) {
  if (!*text) return false;
  long long v = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    v = v * 10 + (*c - '0');
    if (v > 1 << 30) return false;
  }
  *out = int(v);
  return v > 0;
}

std::string SelfDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

int ExitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

pid_t StartDvr(const std::string& dvr, const fs::path& abs, const std::string& clock, const std::string& speed,
               bool noSerial) {
  pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("dvr-sim: fork");
    return -1;
  }
  if (pid == 0) {
    ::setenv("DVR_BOARD_ROOT", abs.c_str(), 1);
    // Qt's runtime folder lies in the board, not in the PC's /tmp.
    ::setenv("XDG_RUNTIME_DIR", (abs / "run/runtime").c_str(), 1);
    if (!clock.empty()) ::setenv("DVR_SIM_CLOCK", clock.c_str(), 1);
    if (!speed.empty()) ::setenv("DVR_SIM_SPEED", speed.c_str(), 1);
    if (noSerial) ::setenv("DVR_SIM_NO_SERIAL", "1", 1);
    // A group of its own: a Ctrl-C in the terminal reaches dvr-sim only,
    // which shuts the board down first.
    ::setpgid(0, 0);
    // A stop asked for before dvr has its handler waits for it (dvr unblocks).
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    ::execl(dvr.c_str(), "dvr", static_cast<char*>(nullptr));
    std::fprintf(stderr, "dvr-sim: cannot run %s: %s\n", dvr.c_str(), std::strerror(errno));
    ::_exit(127);
  }
  return pid;
}

// A board stops as a vehicle does when its ignition goes off: the power
// controller sends "AT+SHUTDOWN" on port 1 and waits for the recorder's "OK"
// (it closes its clips first), at most 10 s. False when none came: no
// serial ports, a recorder not up yet or not answering.
bool ShutDownLikeTheController(const std::string& root) {
  const fs::path log = fs::absolute(root) / "run/ttyS1.log";
  std::error_code ec;
  const uintmax_t from = fs::exists(log, ec) ? fs::file_size(log, ec) : 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const sim::ControlReply r = sim::ControlRequest(root, {"serial", "1", "AT+SHUTDOWN\\r\\n", "10000"}, 12000);
  if (r.status != 0) return false;
  // The reply as the port's log holds it: other lines may come before it.
  while (true) {
    std::ifstream in(log, std::ios::binary);
    in.seekg(std::streamoff(from));
    const std::string since((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (since.find("OK\r\n") != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Until dvr ends; stops it once a stop is asked for or `seconds` (from
// start, across restarts) have passed: the controller's shutdown first, then
// SIGTERM, and SIGKILL 10 s later. False when waiting failed.
bool WaitDvr(const std::string& root, pid_t pid, std::chrono::steady_clock::time_point start, double seconds,
             bool noSerial, bool* asked, int* status) {
  std::chrono::steady_clock::time_point askedAt;
  bool killed = false;
  while (true) {
    pid_t r = ::waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return false;
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!*asked && (g_stop || (seconds >= 0 && elapsed >= seconds))) {
      if (!noSerial && !ShutDownLikeTheController(root))
        std::fprintf(stderr, "dvr-sim: no \"OK\" to \"AT+SHUTDOWN\" on ttyS1; stopping the board\n");
      ::kill(pid, SIGTERM);
      *asked = true;
      askedAt = std::chrono::steady_clock::now();
    }
    if (*asked && !killed && std::chrono::steady_clock::now() - askedAt >= std::chrono::seconds(10)) {
      std::fprintf(stderr, "dvr-sim: dvr did not stop within 10 s; killed\n");
      ::kill(pid, SIGKILL);
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string Ending(int status) {
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "exited with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

// The timeout of the watchdog as dvr left it in run/watchdog when it was
// armed, else 0; *lastFeed is when that file was last written (every feed
// writes it).
int ArmedWatchdog(const fs::path& abs, std::chrono::system_clock::time_point* lastFeed) {
  fs::path file = abs / "run/watchdog";
  std::ifstream in(file);
  std::string key;
  int value = 0, armed = 0, timeout = 0;
  while (in >> key >> value) {
    if (key == "armed") armed = value;
    if (key == "timeout") timeout = value;
    if (key == "feeds") break;
  }
  *lastFeed = std::chrono::system_clock::now();
  std::error_code ec;
  auto written = fs::last_write_time(file, ec);
  if (!ec)
    *lastFeed -= std::chrono::duration_cast<std::chrono::system_clock::duration>(
        fs::file_time_type::clock::now() - written);
  return armed && timeout > 0 ? timeout : 0;
}

// Where the board's clock stood at a moment, and its speed from then on.
struct ClockMark {
  int64_t held = -1;  // local time in seconds; -1 unknown
  std::chrono::system_clock::time_point at;
  double speed = 1;
};

// The time in the first line of `file`, the speed on the next when it
// gives one, and when the file was written, if that was after `after`.
bool ReadMark(const fs::path& file, std::chrono::system_clock::time_point after, ClockMark* mark) {
  std::error_code ec;
  auto written = fs::last_write_time(file, ec);
  if (ec) return false;
  const auto at = std::chrono::system_clock::now() - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                         fs::file_time_type::clock::now() - written);
  if (at < after) return false;
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line)) return false;
  const int64_t held = sim::ParseLocalTime(line.c_str());
  if (held < 0) return false;
  mark->held = held;
  mark->at = at;
  std::string word;
  double speed = 0;
  if (in >> word >> speed && word == "speed" && speed > 0) mark->speed = speed;
  return true;
}

// The latest of `from` (where this dvr's clock started), the recorder's
// last setting of the RTC (ROOT/run/rtc0) and the last change of the
// clock's speed (ROOT/run/clock) since.
ClockMark LatestMark(const fs::path& abs, const ClockMark& from) {
  ClockMark best = from, speed = from, rtc;
  if (ReadMark(abs / "run/clock", from.at, &speed)) best = speed;
  if (ReadMark(abs / "run/rtc0", from.at, &rtc) && rtc.at >= best.at) {
    rtc.speed = best.speed;  // the RTC runs at the speed of its board's clock
    best = rtc;
  }
  return best;
}

// The local time (in seconds) a mark has run on to by now; -1 unknown.
int64_t RunOn(const ClockMark& m) {
  if (m.held < 0) return -1;
  return m.held + int64_t(std::chrono::duration<double>(std::chrono::system_clock::now() - m.at).count() * m.speed);
}

// The links to the ptys of a dvr that is gone.
void DropSerialLinks(const fs::path& abs) {
  for (const char* name : {"dev/ttyS1", "dev/ttyS2"}) {
    std::error_code ec;
    if (fs::is_symlink(abs / name, ec)) fs::remove(abs / name, ec);
  }
}

struct RunOptions {
  double seconds = -1;  // -1: until stopped
  std::string clock, speed;
  bool noSerial = false;
  bool check = false;
};

// A number above 0 and up to `most`, the whole text.
bool NumberAbove0(const char* text, double most, double* out) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (end == text || *end || errno || !(v > 0 && v <= most)) return false;
  *out = v;
  return true;
}

// Every option checked before anything is made; false with the reason.
bool ParseRunOptions(int argc, char** argv, RunOptions* o, std::string* why) {
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    const bool valued = a == "--seconds" || a == "--clock" || a == "--speed";
    if (valued && (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0)) {
      *why = a + " needs a value";
      return false;
    }
    double v = 0;
    if (a == "--seconds") {
      if (!NumberAbove0(argv[++i], 1e9, &v)) {
        *why = std::string("--seconds ") + argv[i] + ": expected a number of seconds above 0";
        return false;
      }
      o->seconds = v;
    } else if (a == "--speed") {
      if (!NumberAbove0(argv[++i], 1000, &v)) {
        *why = std::string("--speed ") + argv[i] + ": expected a factor above 0, up to 1000";
        return false;
      }
      o->speed = argv[i];
    } else if (a == "--clock") {
      if (sim::ParseLocalTime(argv[++i]) < 0) {
        *why = std::string("--clock ") + argv[i] + ": expected 'YYYY-MM-DD HH:MM:SS'";
        return false;
      }
      o->clock = argv[i];
    } else if (a == "--no-serial") {
      o->noSerial = true;
    } else if (a == "--check") {
      o->check = true;
    } else {
      *why = "unknown run option " + a;
      return false;
    }
  }
  return true;
}

// The slots that hold a card now.
std::vector<int> InsertedSlots(const std::string& root) {
  std::vector<int> slots;
  for (int slot = 1; slot <= 2; ++slot)
    if (!sim::CardStore(root, slot).empty()) slots.push_back(slot);
  return slots;
}

// What each card holds once the board has stopped and its mounts are ended.
void ReportCards(const std::string& root, const std::vector<int>& slots) {
  for (int slot : slots) std::fprintf(stderr, "dvr-sim: %s\n", sim::CardSummary(root, slot).c_str());
  if (!slots.empty())
    std::fprintf(stderr, "dvr-sim: to copy a card's files to this PC: dvr-sim export %s %d DIR\n",
                 fs::absolute(root).c_str(), slots.front());
}

int Run(const std::string& root, int argc, char** argv) {
  RunOptions options;
  std::string why;
  if (!ParseRunOptions(argc, argv, &options, &why)) {
    std::fprintf(stderr,
                 "dvr-sim: %s\nusage: dvr-sim run ROOT [--seconds N] [--clock 'YYYY-MM-DD HH:MM:SS'] [--speed X] "
                 "[--no-serial]\n",
                 why.c_str());
    return 2;
  }
  if (options.check) return 0;
  const double seconds = options.seconds;
  std::string clock = options.clock;
  const std::string speed = options.speed;
  const bool noSerial = options.noSerial;
  fs::path abs = fs::absolute(root);
  if (!fs::is_directory(abs / "mnt/config")) {
    std::fprintf(stderr, "dvr-sim: %s is not a board; lay one out with: dvr-sim init %s\n", abs.c_str(),
                 root.c_str());
    return 2;
  }
  // One run per board: the lock lives as long as this process, and a board
  // whose dvr outlived its dvr-sim still answers on its socket.
  std::error_code ec;
  fs::create_directories(abs / "run", ec);
  int lock = ::open((abs / "run/dvr-sim.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0 || sim::ControlRequest(root, {"ping"}, 2000).status >= 0) {
    std::fprintf(stderr, "dvr-sim: a board already runs at %s; stop it first\n", abs.c_str());
    return 3;
  }
  fs::path runtime = abs / "run/runtime";
  fs::create_directories(runtime, ec);
  if (::chmod(runtime.c_str(), 0700) != 0) {
    std::fprintf(stderr, "dvr-sim: cannot make %s: %s\n", runtime.c_str(), std::strerror(errno));
    return 1;
  }
  std::string dvr = SelfDir() + "/dvr";
  // The recorder's "reboot" leaves this mark: the board comes up again.
  const fs::path rebootMark = abs / "run/reboot";
  fs::remove(rebootMark, ec);
  struct sigaction sa = {};
  sa.sa_handler = AskStop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  // The board's clock starts at the given time or the PC's.
  const auto runStart = std::chrono::system_clock::now();
  const int64_t clockStart = clock.empty() ? int64_t(std::time(nullptr)) : sim::ParseLocalTime(clock.c_str());
  const double rate = speed.empty() || std::atof(speed.c_str()) <= 0 ? 1.0 : std::atof(speed.c_str());
  for (const std::string& line : sim::CardPlaces(root)) std::fprintf(stderr, "dvr-sim: %s\n", line.c_str());
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  // Where the clock of the dvr that runs started, at the run's speed.
  ClockMark started{clockStart, runStart, rate};
  bool asked = false;
  while (true) {
    fs::remove(abs / "run/watchdog", ec);  // a board comes up with its watchdog off
    pid_t pid = StartDvr(dvr, abs, clock, speed, noSerial);
    if (pid < 0) return 1;
    int status = 0;
    if (!WaitDvr(root, pid, start, seconds, noSerial, &asked, &status)) return 1;
    if (asked || g_stop) {
      // A board that stops leaves nothing mounted on the PC; its cards stay
      // in their readers for the next run.
      sim::CardsUnmount(root);
      ReportCards(root, InsertedSlots(root));
      return ExitStatus(status);
    }
    if (fs::exists(rebootMark, ec)) {
      fs::remove(rebootMark, ec);
      // A reboot ends every mount, as a reset does.
      sim::CardsUnmount(root);
      std::fprintf(stderr, "dvr-sim: the board rebooted; starting dvr again\n");
    } else {
      // dvr ended by itself. An armed watchdog that nobody feeds resets the
      // board; without one the board stays down.
      DropSerialLinks(abs);
      // The board's time runs on through the reset at the speed its clock
      // last had.
      const double lastSpeed = LatestMark(abs, started).speed;
      std::chrono::system_clock::time_point lastFeed;
      int timeout = ArmedWatchdog(abs, &lastFeed);
      if (timeout == 0) {
        std::fprintf(stderr, "dvr-sim: dvr %s with no armed watchdog: the board stops\n", Ending(status).c_str());
        const std::vector<int> slots = InsertedSlots(root);
        sim::CardsCleanup(root);
        ReportCards(root, slots);
        return ExitStatus(status);
      }
      std::fprintf(stderr, "dvr-sim: dvr %s; the armed watchdog resets the board %d s after its last feed\n",
                   Ending(status).c_str(), timeout);
      auto reset = lastFeed + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                  std::chrono::duration<double>(timeout / lastSpeed));
      while (std::chrono::system_clock::now() < reset && !g_stop && !(seconds >= 0 && elapsed() >= seconds))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (g_stop || (seconds >= 0 && elapsed() >= seconds)) {
        sim::CardsUnmount(root);
        ReportCards(root, InsertedSlots(root));
        return 0;
      }
      // A reset ends every mount; the cards stay in their readers.
      sim::CardsUnmount(root);
      std::fprintf(stderr, "dvr-sim: watchdog reset: the board starts again\n");
    }
    // The board's kernel takes its time from the RTC at every start after
    // the first: what the recorder set the RTC to in this run, run on since;
    // never set, the RTC runs on from the board's first start (at the speed
    // its clock had, which a test may have changed).
    const int64_t rtc = RunOn(LatestMark(abs, started));
    started = ClockMark{rtc, std::chrono::system_clock::now(), rate};
    if (rtc >= 0) {
      time_t now = time_t(rtc);
      struct tm tm;
      localtime_r(&now, &tm);
      char text[32];
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
      clock = text;
    }
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string verb = argv[1], root = argv[2];
  // "dvr-sim run --seconds 10" names no board: nothing is laid out or run
  // in a folder called "--seconds".
  if (root[0] == '-' || root.empty()) {
    std::fprintf(stderr, "dvr-sim: \"%s\" is no board folder (a folder whose name begins with '-' is taken "
                 "for an option; name it ./%s); see dvr-sim with no arguments\n", root.c_str(), root.c_str());
    return 2;
  }
  if (verb == "init") {
    // A new board has a card in reader 1 unless told otherwise.
    int cards = 1;
    if (argc == 5 && std::string(argv[3]) == "--cards" && std::strchr("012", argv[4][0]) && argv[4][0] &&
        !argv[4][1])
      cards = argv[4][0] - '0';
    else if (argc != 3)
      return Usage();
    if (!sim::LayoutBoard(root)) return 1;
    std::printf("board laid out in %s\n", fs::absolute(root).c_str());
    // A board laid out again starts with its readers empty (images are kept).
    sim::CardsCleanup(root);
    for (int slot = 1; slot <= cards; ++slot) {
      sim::ControlReply r = sim::CardInsert(root, slot);
      std::fputs(r.text.c_str(), r.status == 0 ? stdout : stderr);
      if (r.status != 0) return 1;
    }
    return 0;
  }
  if (verb == "run") return Run(root, argc - 3, argv + 3);
  if (verb == "screenshot") {
    if (argc < 4 || argc > 5 || (argc == 5 && std::string(argv[4]) != "--sd")) return Usage();
    std::vector<std::string> req = {"screenshot", fs::absolute(argv[3]).string()};
    if (argc == 5) req.push_back("--sd");
    sim::ControlReply r = sim::ControlRequest(root, req);
    if (r.status < 0) std::fprintf(stderr, "dvr-sim: no board runs at %s\n", root.c_str());
    std::fputs(r.text.c_str(), r.status == 0 ? stdout : stderr);
    return r.status < 0 ? 1 : r.status;
  }
  if (verb == "card") {
    // The cards are the board's own (images, loop devices, sysfs, uevents):
    // no running dvr is needed.
    if (argc < 5) return Usage();
    int slot = std::atoi(argv[3]);
    std::string what = argv[4];
    int mb = 0;
    if ((what == "insert" || what == "fill") && argc == 6 && !PositiveNumber(argv[5], &mb)) {
      std::fprintf(stderr, "dvr-sim: %s is no size in MiB (a whole number from 1)\n", argv[5]);
      return 2;
    }
    sim::ControlReply r{2, ""};
    if (what == "insert" && argc <= 6) r = sim::CardInsert(root, slot, mb);
    else if (what == "remove" && argc == 5) r = sim::CardRemove(root, slot);
    else if (what == "fill" && argc == 6) r = sim::CardFill(root, slot, mb);
    else return Usage();
    std::fputs(r.text.c_str(), r.status == 0 ? stdout : stderr);
    return r.status;
  }
  if (verb == "key") {
    if (argc != 4 && !(argc == 6 && std::string(argv[4]) == "--remote")) return Usage();
    int set = argc == 6 && std::string(argv[5]) == "B" ? 1 : 0;
    std::string error;
    int rc = sim::SendRemoteKey(fs::absolute(root).string(), argv[3], set, &error);
    if (rc != 0) std::fprintf(stderr, "dvr-sim: %s\n", error.c_str());
    return rc;
  }
  if (verb == "serial") {
    if (!(argc == 5 || (argc == 7 && std::string(argv[5]) == "--wait"))) return Usage();
    std::string port = argv[3];
    if (port != "1" && port != "2") return Usage();
    // The request is one tab-separated line: real tabs and line ends go as escapes.
    std::string line;
    for (const char* c = argv[4]; *c; ++c) {
      if (*c == '\n') line += "\\n";
      else if (*c == '\r') line += "\\r";
      else if (*c == '\t') line += "\\t";
      else line += *c;
    }
    std::string wait = argc == 7 ? argv[6] : "1000";
    sim::ControlReply r = sim::ControlRequest(root, {"serial", port, line, wait}, std::atoi(wait.c_str()) + 10000);
    if (r.status < 0) {
      std::fprintf(stderr, "dvr-sim: %s\n", r.text.c_str());
      return 1;
    }
    std::fputs(r.text.c_str(), r.status == 0 ? stdout : stderr);
    if (r.status == 0 && r.text.empty()) std::fprintf(stderr, "dvr-sim: no reply within %s ms\n", wait.c_str());
    return r.status;
  }
  if (verb == "camera") {
    if (argc < 5) return Usage();
    std::vector<std::string> req{"camera"};
    req.insert(req.end(), argv + 3, argv + argc);
    sim::ControlReply r = sim::ControlRequest(root, req);
    if (r.status < 0) std::fprintf(stderr, "dvr-sim: no board runs at %s\n", root.c_str());
    std::fputs(r.text.c_str(), r.status == 0 ? stdout : stderr);
    return r.status < 0 ? 1 : r.status;
  }
  if (verb == "export") {
    if (argc != 5) return Usage();
    const std::string slot = argv[3], dest = argv[4];
    if (slot != "1" && slot != "2") {
      std::fprintf(stderr, "dvr-sim: no card reader %s (readers 1 and 2)\n", slot.c_str());
      return 2;
    }
    const bool list = dest == "--list";
    if (!list && (dest.empty() || dest[0] == '-')) {
      std::fprintf(stderr, "dvr-sim: \"%s\" is no folder to copy to (name it ./%s), nor --list\n", dest.c_str(),
                   dest.c_str());
      return 2;
    }
    // An interrupted copy still ends its mount and frees its loop device.
    struct sigaction sa = {};
    sa.sa_handler = [](int) { g_stop = 1; };
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sim::ControlReply r = sim::CardExport(root, slot[0] - '0', list ? "" : dest, &g_stop);
    std::fputs(r.text.c_str(), r.status == 0 ? stdout : stderr);
    return r.status;
  }
  if (verb == "settings") return sim::SettingsVerb(root, std::vector<std::string>(argv + 3, argv + argc));
  if (verb == "ctl") {
    if (argc < 4) return Usage();
    std::vector<std::string> req(argv + 3, argv + argc);
    sim::ControlReply r = sim::ControlRequest(root, req);
    std::fputs(r.text.c_str(), r.status == 0 ? stdout : stderr);
    return r.status < 0 ? 1 : r.status;
  }
  return Usage();
}

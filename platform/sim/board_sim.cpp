#include "platform/sim/board_sim.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "common/log.h"
#include "platform/board.h"
#include "platform/paths.h"
#include "platform/sim/cards_sim.h"
#include "platform/sim/cameras_sim.h"
#include "platform/sim/commands_sim.h"
#include "platform/sim/control.h"
#include "platform/sim/devices_sim.h"
#include "platform/sim/rtc_sim.h"
#include "platform/sim/serial_sim.h"
#include "platform/sim/watchdog_sim.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/kit_board.h"
#include "platform/sim/kit/audio_sim.h"

#ifndef DVR_SOURCE_DIR
#define DVR_SOURCE_DIR "."
#endif
#ifndef DVR_RES_DIR
#define DVR_RES_DIR DVR_SOURCE_DIR "/res"
#endif

namespace fs = std::filesystem;

namespace sim {
namespace {
int g_stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
  char c = 1;
  if (g_stopPipe[1] >= 0) (void)!::write(g_stopPipe[1], &c, 1);
}

bool MakeDirs(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) std::fprintf(stderr, "dvr-sim: cannot create %s: %s\n", p.c_str(), ec.message().c_str());
  return !ec;
}

bool WriteText(const fs::path& p, const std::string& text, mode_t mode = 0644) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) {
    std::fprintf(stderr, "dvr-sim: cannot write %s: %s\n", p.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ::close(fd);
  return ok;
}

const char* kFontSource = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
}  // namespace

VirtualClock& BoardClock() {
  static VirtualClock* clock = new VirtualClock(1.0);
  return *clock;
}

void RequestStop() { OnStopSignal(0); }

std::string ControlSocketName(const std::string& root) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(fs::absolute(root), ec);
  std::string key = ec ? root : real.string();
  uint64_t h = 1469598103934665603ULL;  // FNV-1a
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ULL;
  char name[64];
  std::snprintf(name, sizeof name, "dvr-sim-%016llx", (unsigned long long)h);
  return name;
}

bool LayoutBoard(const std::string& rootArg) {
  fs::path root = fs::absolute(rootArg);
  bool ok = true;
  for (const char* d : {"dev/input", "mnt/config", "mnt/SdCard1", "mnt/SdCard2", "sys/class/gpio",
                        "sys/block", "sys/module", "etc", "proc", "proc/umap", "kwo/app/res", "kwo/app/font", "tmp",
                        "run", "cards"})
    ok = MakeDirs(root / d) && ok;
  ok = WriteText(root / "sys/class/gpio/export", "", 0200) && ok;
  ok = WriteText(root / "sys/class/gpio/unexport", "", 0200) && ok;
  // Node files of the emulated RTC and watchdog.
  ok = WriteText(root / "dev/rtc0", "", 0600) && ok;
  ok = WriteText(root / "dev/watchdog", "", 0600) && ok;
  // Device nodes the media kit emulates (the framebuffer's memory lives in its node).
  for (const char* node : {"dev/fb0", "dev/tp2830"})
    if (!fs::exists(root / node)) ok = WriteText(root / node, "", 0666) && ok;
  ok = WriteText(root / "proc/umap/ad", "") && ok;  // the audio codec's register file
  // Parameters of the receiver's and the video input's kernel modules.
  ok = MakeDirs(root / "sys/module/tp2830/parameters") && ok;
  ok = MakeDirs(root / "sys/module/viu/parameters") && ok;
  ok = WriteText(root / "sys/module/tp2830/parameters/output", "3\n") && ok;
  ok = WriteText(root / "sys/module/viu/parameters/vi_vb_source", "0\n") && ok;
  // The remote control: a FIFO of struct input_event records.
  fs::path event0 = root / "dev/input/event0";
  std::error_code ec;
  fs::remove(event0, ec);
  if (::mkfifo(event0.c_str(), 0666) != 0) {
    std::fprintf(stderr, "dvr-sim: cannot make %s: %s\n", event0.c_str(), std::strerror(errno));
    ok = false;
  }
  // Our own images (those the build draws win over any kept in the sources)
  // and a free CJK-capable font.
  for (fs::path res : {fs::path(DVR_SOURCE_DIR) / "res", fs::path(DVR_RES_DIR)}) {
    if (!fs::is_directory(res, ec)) continue;
    for (const auto& e : fs::directory_iterator(res, ec)) {
      if (e.path().extension() != ".png") continue;
      std::error_code cec;
      fs::copy_file(e.path(), root / "kwo/app/res" / e.path().filename(), fs::copy_options::overwrite_existing, cec);
      if (cec) ok = false;
    }
  }
  if (fs::exists(kFontSource, ec)) {
    fs::copy_file(kFontSource, root / "kwo/app/font/wqy-microhei.ttc", fs::copy_options::overwrite_existing, ec);
    if (ec) ok = false;
  } else {
    std::fprintf(stderr, "dvr-sim: font %s missing (fonts-wqy-microhei)\n", kFontSource);
    ok = false;
  }
  return ok;
}

}  // namespace sim

namespace plat {

TimeSource& DefaultTimeSource() { return sim::BoardClock(); }

void BoardInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The board's kit keeps its frames and encoder buffers in a memory zone
    // of its own; here they are heap blocks of up to megabytes, made and
    // freed by the kit's and the encoders' threads at every start and stop
    // of the live picture. With glibc's sliding mmap threshold, once freed
    // they stay in per-thread arenas: tens of MB more per menu visit. A fixed
    // threshold gives them back to the system; two arenas keep the small
    // blocks from spreading over one per thread.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    ::mallopt(M_ARENA_MAX, 2);
    // The kit's call log is for the unit tests; kept here it would grow by
    // some 7 MB over the first minutes of every run.
    simkit::SetCallLogLimit(0);
    if (const char* speed = std::getenv("DVR_SIM_SPEED")) {
      double s = std::atof(speed);
      if (s > 0) sim::BoardClock().SetSpeed(s);
    }
    if (const char* clock = std::getenv("DVR_SIM_CLOCK")) {
      int64_t t = sim::ParseLocalTime(clock);
      if (t >= 0) sim::BoardClock().SetNow(WallTime{t, 0});
      else DVR_ERROR("[sim] DVR_SIM_CLOCK \"%s\" is not YYYY-MM-DD HH:MM:SS", clock);
    }
    sim::RegisterBuiltinCommands();
    sim::RegisterDevice("/dev/rtc0", std::make_shared<sim::RtcSim>());
    sim::RegisterDevice("/dev/watchdog", std::make_shared<sim::WatchdogSim>());
    // The serial ports: fresh pseudo-terminals, or none at all (a stale link
    // could name another program's terminal).
    if (!BoardRoot().empty()) {
      if (std::getenv("DVR_SIM_NO_SERIAL")) {
        std::error_code ec;
        fs::remove(fs::path(BoardRoot()) / "dev/ttyS1", ec);
        fs::remove(fs::path(BoardRoot()) / "dev/ttyS2", ec);
      } else {
        sim::CreateSerialPorts(BoardRoot());
      }
    }
    simkit::BoardBoot();
    simkit::RegisterAudioCodecCommand();
    sim::RegisterCardCommands();
    DVR_INFO(sim::RealCardsAvailable() ? "[sim] cards are exFAT images on loop devices (exfat-fuse)"
                                       : "[sim] cards are folders: no loop devices or FUSE here (not root)");
    sim::RegisterCameraControls();
    if (::pipe2(sim::g_stopPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
      struct sigaction sa = {};
      sa.sa_handler = sim::OnStopSignal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      sigaction(SIGTERM, &sa, nullptr);
      sigaction(SIGINT, &sa, nullptr);
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    sim::RegisterControl("ping", [](const std::vector<std::string>&) { return sim::ControlReply{0, "pong\n"}; });
    sim::RegisterControl("time", [](const std::vector<std::string>&) {
      time_t t = time_t(Time().Now().sec);
      struct tm tm;
      localtime_r(&t, &tm);
      char buf[64];
      std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S\n", &tm);
      return sim::ControlReply{0, buf};
    });
    // The board's clock from here on at another speed, for as long as this
    // dvr runs. ROOT/run/clock keeps the time and the speed from then on, so
    // that a reset starts the clock where it had got to.
    sim::RegisterControl("speed", [](const std::vector<std::string>& a) {
      if (a.size() > 1) return sim::ControlReply{2, "usage: speed [FACTOR]\n"};
      if (a.size() == 1) {
        char* end = nullptr;
        const double s = std::strtod(a[0].c_str(), &end);
        if (end == a[0].c_str() || *end || !(s > 0 && s <= 1000))
          return sim::ControlReply{2, "speed: expected a factor above 0, up to 1000\n"};
        sim::BoardClock().SetSpeed(s);
        const time_t t = time_t(Time().Now().sec);
        struct tm tm;
        localtime_r(&t, &tm);
        char text[96];
        const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S\n", &tm);
        std::snprintf(text + n, sizeof text - n, "speed %.17g\n", s);
        sim::WriteText(fs::path(Path("/run/clock")), text);
      }
      char buf[64];
      std::snprintf(buf, sizeof buf, "speed %g\n", sim::BoardClock().Speed());
      return sim::ControlReply{0, buf};
    });
  });
}

void BoardStartServices() {
  sim::StartSerialPorts();
  std::string root = BoardRoot();
  if (!root.empty()) sim::StartControlServer(root);
}

int StopRequestFd() { return sim::g_stopPipe[0]; }

bool BoardPresent(std::string* why) {
  if (!BoardRoot().empty()) return true;
  *why = "no simulated board; start it with: dvr-sim run ROOT";
  return false;
}

// A PC's clock is never set by this program.
int KernelTime::SetNow(const WallTime&) {
  errno = EPERM;
  return -1;
}

}  // namespace plat

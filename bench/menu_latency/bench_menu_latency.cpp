// MENU in the live view to the main menu on the display, on a board that
// `dvr-sim run` runs. Reference, measured the same way in the same run:
// RIGHT in the main menu to the focus border moving (a key's way through
// the remote, Qt and the display with nothing to stop). The display is read
// back by screenshots, as fast as the board takes them; the time of one
// screenshot is printed as the measurement's resolution.
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/control.h"
#include "platform/sim/remote_sim.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Board {
  std::string root, shot;
  QImage Shot() {
    sim::ControlReply r = sim::ControlRequest(root, {"screenshot", shot});
    if (r.status != 0) return QImage();
    return QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
  }
  bool Key(const char* name) {
    std::string error;
    if (sim::SendRemoteKey(root, name, 0, &error) == 0) return true;
    std::fprintf(stderr, "key %s: %s\n", name, error.c_str());
    return false;
  }
};

// The main menu's background beside its tiles (interface 40,300 of 800x600).
bool MenuShown(const QImage& img) {
  if (img.isNull()) return false;
  const QRgb p = img.pixel(img.width() * 40 / 800, img.height() * 300 / 600);
  return std::abs(qRed(p) - 47) < 12 && std::abs(qGreen(p) - 49) < 12 && std::abs(qBlue(p) - 139) < 12;
}

template <class Pred>
double Until(Board& b, Clock::time_point from, Pred pred, double limitMs) {
  for (;;) {
    QImage img = b.Shot();
    if (pred(img)) return Ms(Clock::now() - from);
    if (Ms(Clock::now() - from) > limitMs) return -1;
  }
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_menu_latency ROOT [RUNS=5] [SETTLE_S=12]\n"
                         "  ROOT: a board that `dvr-sim run ROOT` runs, past its start-up\n");
    return 2;
  }
  Board b{argv[1], std::string("/tmp/bench_menu_latency_") + std::to_string(::getpid()) + ".png"};
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const int settle = argc > 3 ? std::atoi(argv[3]) : 12;
  std::vector<double> menu, ref, shot;
  for (int i = 0; i < runs; ++i) {
    // The live view with its recording running again.
    if (Until(b, Clock::now(), [](const QImage& img) { return !img.isNull() && !MenuShown(img); }, 30000) < 0) {
      std::fprintf(stderr, "no live view\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(settle));
    auto t0 = Clock::now();
    b.Shot();
    shot.push_back(Ms(Clock::now() - t0));

    t0 = Clock::now();
    if (!b.Key("MENU")) return 1;
    const double m = Until(b, t0, MenuShown, 30000);
    if (m < 0) {
      std::fprintf(stderr, "the main menu did not show\n");
      return 1;
    }
    menu.push_back(m);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const QImage before = b.Shot();
    t0 = Clock::now();
    if (!b.Key("RIGHT")) return 1;
    ref.push_back(Until(b, t0, [&](const QImage& img) { return !img.isNull() && img != before; }, 10000));
    std::printf("run %d: MENU to the menu %.0f ms, RIGHT in the menu %.0f ms\n", i + 1, menu.back(), ref.back());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (!b.Key("ESC")) return 1;
  }
  const double m = Median(menu), r = Median(ref);
  std::printf("median of %d: MENU to the main menu %.0f ms; reference RIGHT in the menu %.0f ms; ratio %.2fx; "
              "one screenshot %.0f ms\n",
              runs, m, r, r > 0 ? m / r : 0.0, Median(shot));
  ::unlink(b.shot.c_str());
  return 0;
}

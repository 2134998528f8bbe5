#pragma once
// What whole-board tests share: waiting on the real clock for what the board
// shows, its cards' files, its display and its remote control.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/camera_pattern.h"
#include "tests/support/board_run.h"
#include "tests/support/test_support.h"

namespace dvrtest {

// Polls cond until it holds or realMs have passed.
template <class F>
bool Eventually(F cond, int realMs = 60000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return cond();
}

// Watches cond for realMs: false as soon as it fails. For what must not
// happen (a paused picture that moves), which no event announces.
template <class F>
bool Holds(F cond, int realMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
  while (std::chrono::steady_clock::now() < end) {
    if (!cond()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return cond();
}

// A clip the recorder has closed ends in the fragment index's last box;
// one it is still writing does not.
inline bool ClipClosed(const std::string& path) {
  std::string data = ReadFile(path);
  static const char kTail[8] = {0, 0, 0, 16, 'm', 'f', 'r', 'o'};
  return data.size() >= 16 && data.compare(data.size() - 16, 8, kTail, 8) == 0;
}

// Every file of a kind ("video" or "photo") under a card's folder whose name
// ends in suffix, sorted by path.
inline std::vector<std::string> CardFiles(const std::string& root, int card, const char* kind,
                                          const std::string& suffix) {
  namespace fs = std::filesystem;
  std::vector<std::string> v;
  std::error_code ec;
  fs::path top = fs::path(root) / ("mnt/SdCard" + std::to_string(card)) / kind;
  for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
    std::string p = it->path().string();
    if (p.size() > suffix.size() && p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0) v.push_back(p);
  }
  std::sort(v.begin(), v.end());
  return v;
}

inline uintmax_t FileSize(const std::string& p) {
  std::error_code ec;
  uintmax_t s = std::filesystem::file_size(p, ec);
  return ec ? 0 : s;
}

inline int ColourDist(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// The colour of camera c's simulated picture.
inline QRgb CameraRgb(int c) {
  sim::Rgb k = sim::CameraColour(c);
  return qRgb(k.r, k.g, k.b);
}

// The 800x600 interface lies stretched over the 1920x1080 display.
inline QPoint UiPoint(int x, int y) { return QPoint(x * 1920 / 800, y * 1080 / 600); }

// The remote control and the display of one running board.
class BoardPanel {
 public:
  // Screenshots go to BUILD/shots/PREFIX_NAME.png.
  BoardPanel(std::string root, std::string prefix) : m_root(std::move(root)), m_prefix(std::move(prefix)) {}

  QImage Screenshot(const std::string& name) const {
    std::string dir = BuildDir() + "/shots";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::string file = dir + "/" + m_prefix + "_" + name + ".png";
    std::string out;
    if (RunTool({SimTool(), "screenshot", m_root, file}, &out) != 0) return QImage();
    return QImage(QString::fromStdString(file));
  }

  // The same remote key again within 200 ms of its time stamp is a held
  // key's repeat and is dropped, so a second press waits past that window.
  std::string Key(const std::string& name) {
    if (m_lastKey == name) {
      auto due = m_lastKeyAt + std::chrono::milliseconds(300);
      if (std::chrono::steady_clock::now() < due) std::this_thread::sleep_until(due);
    }
    std::string out;
    EXPECT_EQ(RunTool({SimTool(), "key", m_root, name}, &out, 20), 0) << out;
    m_lastKey = name;
    m_lastKeyAt = std::chrono::steady_clock::now();
    return out;
  }
  void Keys(std::initializer_list<const char*> names) {
    for (const char* n : names) Key(n);
  }

 private:
  std::string m_root, m_prefix;
  std::string m_lastKey;
  std::chrono::steady_clock::time_point m_lastKeyAt;
};

}  // namespace dvrtest

#pragma once
// A whole-board test: a board laid out by `dvr-sim init`, the program running
// on it, its display and remote control; the cards the test inserted are
// removed again at the end.
#include <gtest/gtest.h>

#include <QImage>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/cards_sim.h"
#include "tests/support/board_screen.h"

namespace dvrtest {

// The whole line of the n-th (from 0) occurrence of text in out, or "" while
// there is none or it is still being written.
inline std::string NthLine(const std::string& out, const std::string& text, size_t n) {
  size_t at = out.find(text);
  for (; at != std::string::npos && n > 0; --n) at = out.find(text, at + 1);
  if (at == std::string::npos) return "";
  const size_t end = out.find('\n', at);
  return end == std::string::npos ? "" : out.substr(at, end - at);
}

class BoardTest : public ::testing::Test {
 protected:
  void TearDown() override {
    run.reset();
    if (!root.empty()) sim::CardsCleanup(root);
  }
  // Lays out a board with `cards` cards, starts the program on it and waits
  // for its interface; screenshots are named after `shots`.
  bool StartBoard(int cards, const std::string& shots, const std::vector<std::string>& args = {}) {
    root = NewSimBoard(dir, cards);
    panel = std::make_unique<BoardPanel>(root, shots);
    run = std::make_unique<BoardRun>(root, args);
    return run->WaitFor("[DVR]GUI up", 60000);
  }
  QImage Screenshot(const std::string& name) { return panel->Screenshot(name); }
  // Presses a remote key and waits until the program has taken it. The
  // program drops a key that waited more than 2 s for its GUI thread (it
  // says so); a busy PC can hold a sanitizer build's thread that long, and
  // the key is then pressed again, as a user would.
  std::string Key(const char* name) {
    const std::string seen = std::string("[DVR]key ") + name + " (";
    std::string out;
    for (int press = 0; press < 5; ++press) {
      const size_t before = Occurrences(run->Output(), seen);
      out = panel->Key(name);
      std::string line;
      if (!Eventually([&] { return !(line = NthLine(run->Output(), seen, before)).empty(); }, 20000)) return out;
      if (line.find(" dropped: it waited ") == std::string::npos) return out;
      std::cerr << "pressed again: " << line << "\n";
    }
    return out;
  }

  TempDir dir;
  std::string root;
  std::unique_ptr<BoardRun> run;
  std::unique_ptr<BoardPanel> panel;
};

}  // namespace dvrtest

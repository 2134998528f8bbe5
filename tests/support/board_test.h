#pragma once
// A whole-board test: a board laid out by `dvr-sim init`, the program running
// on it, its display and remote control; the cards the test inserted are
// removed again at the end. Board is the way a test gets a running board;
// BoardTest is the gtest fixture of one.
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

// What each start of the program logs once its interface is up (keys sent
// before it are lost).
constexpr const char* kGuiUp = "[DVR]GUI up";

// A board in a folder of its own and the runs of `dvr-sim run` on it. A test
// may run it again (after a stop), or lay out another in its place; when it
// goes, the run is stopped and the cards the test inserted are taken out.
class Board {
 public:
  Board() = default;
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;
  ~Board() { End(); }

  // Lays out a fresh board with `cards` cards (the one before ended first);
  // screenshots are named after `shots`. False when `dvr-sim init` failed
  // (which has failed the test).
  bool LayOut(int cards, const std::string& shots = "board") {
    End();
    dir = std::make_unique<TempDir>();
    root = *dir / "board";
    panel = std::make_unique<BoardPanel>(root, shots);
    std::string out;
    const int status = RunTool({SimTool(), "init", root, "--cards", std::to_string(cards)}, &out);
    EXPECT_EQ(status, 0) << out;
    return status == 0;
  }
  // Starts `dvr-sim run ROOT args` (a run still going is stopped first).
  BoardRun& Launch(const std::vector<std::string>& args = {}) {
    run.reset();
    run = std::make_unique<BoardRun>(root, args);
    return *run;
  }
  // Launches the run and waits up to timeoutMs for the program's interface.
  bool Boot(const std::vector<std::string>& args = {}, int timeoutMs = 90000) {
    Launch(args);
    return GuiUp(1, timeoutMs);
  }
  // Waits until the run's program has had its interface up `starts` times
  // (each reboot or reset starts it again).
  bool GuiUp(size_t starts = 1, int timeoutMs = 90000) { return run && run->WaitFor(kGuiUp, timeoutMs, starts); }
  // Stops the run and takes out the board's cards.
  void End() {
    run.reset();
    if (!root.empty()) sim::CardsCleanup(root);
    root.clear();
  }

  std::unique_ptr<TempDir> dir;
  std::string root;
  std::unique_ptr<BoardRun> run;
  std::unique_ptr<BoardPanel> panel;
};

class BoardTest : public ::testing::Test, public Board {
 protected:
  void TearDown() override { End(); }
  // Lays out a board with `cards` cards, starts the program on it and waits
  // for its interface; screenshots are named after `shots`.
  bool StartBoard(int cards, const std::string& shots, const std::vector<std::string>& args = {}) {
    const bool laidOut = LayOut(cards, shots);
    return Boot(args, 60000) && laidOut;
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
};

}  // namespace dvrtest

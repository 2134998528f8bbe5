#pragma once
// A whole-board test: a board laid out by `dvr-sim init`, the program running
// on it, its display and remote control; the cards the test inserted are
// removed again at the end.
#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/cards_sim.h"
#include "tests/support/board_screen.h"

namespace dvrtest {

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
  std::string Key(const char* name) { return panel->Key(name); }

  TempDir dir;
  std::string root;
  std::unique_ptr<BoardRun> run;
  std::unique_ptr<BoardPanel> panel;
};

}  // namespace dvrtest

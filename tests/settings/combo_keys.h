#pragma once
// Choosing in a window's combo boxes by the remote's keys.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>

#include "common/keycodes.h"
#include "tests/support/ui_test.h"

namespace settingstest {

// Presses DOWN until w has the focus (the chain wraps).
inline void FocusByKeys(QWidget* w) {
  for (int i = 0; i < 12 && QApplication::focusWidget() != w; ++i) dvrtest::PressKey(KEY_DOWN);
  ASSERT_EQ(QApplication::focusWidget(), w);
}

// Opens the box's list with OK, walks to the item, takes it with OK.
inline void Choose(QComboBox* box, int index) {
  FocusByKeys(box);
  dvrtest::PressKey(KEY_OK);
  ASSERT_TRUE(box->view()->isVisible());
  for (int at = box->currentIndex(); at < index; ++at) dvrtest::PressKey(KEY_DOWN);
  for (int at = box->currentIndex(); at > index; --at) dvrtest::PressKey(KEY_UP);
  dvrtest::PressKey(KEY_OK);
  ASSERT_FALSE(box->view()->isVisible());
  ASSERT_EQ(box->currentIndex(), index);
}

}  // namespace settingstest

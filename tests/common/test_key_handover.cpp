// The process-wide key hand-over: what a key meets before a sink is
// installed, while one is, and after it is removed.
#include <gtest/gtest.h>

#include <vector>

#include "common/keycodes.h"
#include "common/keyhandover.h"

TEST(KeyHandOver, AKeyReachesOnlyTheInstalledSinkAndIsDroppedWithoutOne) {
  SetKeyHandOver(nullptr);
  EXPECT_FALSE(HandOverKey(KEY_OK));  // nothing installed yet: dropped

  std::vector<int> first, second;
  SetKeyHandOver([&](int code) {
    first.push_back(code);
    return true;
  });
  EXPECT_TRUE(HandOverKey(KEY_OK));
  EXPECT_TRUE(HandOverKey(KEY_MENU));

  // Another sink takes the place of the first; the sink's answer is the caller's.
  SetKeyHandOver([&](int code) {
    second.push_back(code);
    return false;
  });
  EXPECT_FALSE(HandOverKey(KEY_REC));

  SetKeyHandOver(nullptr);
  EXPECT_FALSE(HandOverKey(KEY_STOP));
  EXPECT_EQ(first, (std::vector<int>{KEY_OK, KEY_MENU}));
  EXPECT_EQ(second, std::vector<int>{KEY_REC});
}

#pragma once
// Tests that need something of the machine (root, loop devices, FUSE, a
// tool): on a developer's machine without it the test is skipped, saying
// what is missing; on CI (CI set in the environment), which has all of
// them, a missing one fails the test instead of leaving the run green.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace dvrtest {

inline bool OnCi() {
  const char* ci = std::getenv("CI");
  return ci && *ci && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
}

}  // namespace dvrtest

// Ends the test (skip or fatal failure) when `available` is false; use it
// where a fatal assertion may stand (a void function, SetUp, a test body).
#define DVR_REQUIRE_FACILITY(available, what)                                         \
  do {                                                                                \
    if (!(available)) {                                                               \
      if (::dvrtest::OnCi()) FAIL() << "CI is set but this machine lacks " << what;   \
      GTEST_SKIP() << "this machine lacks " << what;                                  \
    }                                                                                 \
  } while (0)

/*
 * Links source files to test programs and narrows a googletest run to one program. TestProgram
 * objects fill two shared tables, which have to be complete before main reads them. main takes the
 * program from the command line or from the name it was started under, and SelectProgram then
 * excludes the tests of the others by name. With no program chosen, the filter stays as the caller
 * gave it.
 */
#include "tests/support/test_programs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace dvrtest {
namespace {

// source (relative to the source folder) -> program
std::map<std::string, std::string>& Owners() {
  // Built on first use, so a TestProgram constructed during static initialization finds the map
  // ready whatever the order of the translation units.
  static std::map<std::string, std::string> owners;
  return owners;
}

std::set<std::string>& Programs() {
  static std::set<std::string> programs;
  return programs;
}

// The program whose source `file` (a test's __FILE__, absolute or relative to
// where it was compiled) is; empty when none.
std::string OwnerOf(const std::string& file) {
  for (const auto& [source, program] : Owners()) {
    if (file == source) return program;
    // The slash keeps the match on whole path parts: "tests/a.cpp" fits "/src/tests/a.cpp" but not
    // "/src/mytests/a.cpp". The size test comes first so that the index cannot wrap below zero.
    if (file.size() > source.size() && file[file.size() - source.size() - 1] == '/' &&
        file.compare(file.size() - source.size(), source.size(), source) == 0)
      return program;
  }
  return {};
}

// Leaves the tests of `program` only. False (with a message) when a test
// cannot be told apart from one of another program.
bool SelectProgram(const std::string& program) {
  testing::UnitTest* unit = testing::UnitTest::GetInstance();
  std::set<std::string> mine, others;
  bool ok = true;
  for (int i = 0; i < unit->total_test_suite_count(); ++i) {
    const testing::TestSuite* suite = unit->GetTestSuite(i);
    for (int j = 0; j < suite->total_test_count(); ++j) {
      const testing::TestInfo* info = suite->GetTestInfo(j);
      std::string full = std::string(info->test_suite_name()) + "." + info->name();
      std::string owner = OwnerOf(info->file());
      if (owner.empty() && Programs().size() == 1) owner = program;
      if (owner.empty()) {
        std::fprintf(stderr, "%s (%s:%d) is in none of the sources of this folder's programs\n",
                     full.c_str(), info->file(), info->line());
        ok = false;
      }
      (owner == program ? mine : others).insert(full);
    }
  }
  // The filter knows tests by full name only, so excluding a shared name would drop this program's
  // test too.
  for (const std::string& name : mine) {
    if (others.count(name)) {
      std::fprintf(stderr, "%s is a test of %s and of another program of its folder: rename one\n",
                   name.c_str(), program.c_str());
      ok = false;
    }
  }
  if (!ok || others.empty()) return ok;
  std::string filter = GTEST_FLAG_GET(filter);
  // Everything after the first '-' of a googletest filter excludes: "*" becomes "*-A.x:B.y", while
  // "U.*-U.Slow" becomes "U.*-U.Slow:A.x:B.y".
  filter += filter.find('-') == std::string::npos ? "-" : ":";
  bool first = true;
  for (const std::string& name : others) {
    if (!first) filter += ':';
    filter += name;
    first = false;
  }
  GTEST_FLAG_SET(filter, filter);
  return true;
}

}  // namespace

TestProgram::TestProgram(const char* name, std::initializer_list<const char*> sources) {
  Programs().insert(name);
  for (const char* s : sources) Owners().emplace(s, name);
}

}  // namespace dvrtest

int main(int argc, char** argv) {
  // Has to come before SelectProgram, which extends the filter parsed here.
  testing::InitGoogleTest(&argc, argv);
  std::string program;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--dvr_program=", 14) == 0) program = argv[i] + 14;
  }
  if (program.empty() && argc > 0) {
    const char* base = std::strrchr(argv[0], '/');
    base = base ? base + 1 : argv[0];
    if (dvrtest::Programs().count(base)) program = base;
  }
  if (!program.empty()) {
    if (!dvrtest::Programs().count(program)) {
      std::fprintf(stderr, "no test program %s here\n", program.c_str());
      return 2;
    }
    if (!dvrtest::SelectProgram(program)) return 2;
  }
  return RUN_ALL_TESTS();
}

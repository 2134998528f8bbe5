#pragma once
// The test programs of one folder are linked into one executable (a link
// step per program made most of a build's time). Each program's sources say
// which program they belong to; the executable runs the tests of one program
// at a time: the one named by --dvr_program=NAME or by the name it was started
// under (build/tests/<folder>/NAME is a link to it).
#include <initializer_list>
#include <string>

namespace dvrtest {

// One object per program, made by the build: its name and its sources,
// relative to the source folder.
class TestProgram {
 public:
  TestProgram(const char* name, std::initializer_list<const char*> sources);
};

}  // namespace dvrtest

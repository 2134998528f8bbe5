/*
 * Drives the board's GPIO lines by running echo commands against their sysfs files through
 * plat::System. InitGpio exports the lines that are not there yet, makes six of them outputs,
 * pulls those low and then raises 0, 2 and 3. The setters write only the value file, so they
 * depend on InitGpio having exported the line and made it an output. The results of the commands
 * are not looked at, so a line that could not be driven goes unreported.
 */
#include "utils/systemUtils/SystemUtils.h"

#include <sys/stat.h>

#include "platform/commands.h"
#include "platform/paths.h"

namespace {
struct Line {
  int number;
  const char* dir;
  const char* exportCmd;
};
const Line kLines[] = {
    {0, "/sys/class/gpio/gpio0", "echo 0 > /sys/class/gpio/export"},
    {2, "/sys/class/gpio/gpio2", "echo 2 > /sys/class/gpio/export"},
    {3, "/sys/class/gpio/gpio3", "echo 3 > /sys/class/gpio/export"},
    {4, "/sys/class/gpio/gpio4", "echo 4 > /sys/class/gpio/export"},
    {61, "/sys/class/gpio/gpio61", "echo 61 > /sys/class/gpio/export"},
    {62, "/sys/class/gpio/gpio62", "echo 62 > /sys/class/gpio/export"},
    {63, "/sys/class/gpio/gpio63", "echo 63 > /sys/class/gpio/export"},
    {65, "/sys/class/gpio/gpio65", "echo 65 > /sys/class/gpio/export"},
};
const char* const kDirections[] = {
    "echo out > /sys/class/gpio/gpio0/direction",  "echo out > /sys/class/gpio/gpio2/direction",
    "echo out > /sys/class/gpio/gpio3/direction",  "echo out > /sys/class/gpio/gpio4/direction",
    "echo out > /sys/class/gpio/gpio63/direction", "echo out > /sys/class/gpio/gpio65/direction",
};
const char* const kLow[] = {
    "echo 0 > /sys/class/gpio/gpio0/value",  "echo 0 > /sys/class/gpio/gpio2/value",
    "echo 0 > /sys/class/gpio/gpio3/value",  "echo 0 > /sys/class/gpio/gpio4/value",
    "echo 0 > /sys/class/gpio/gpio63/value", "echo 0 > /sys/class/gpio/gpio65/value",
};
const char* const kUnexport[] = {
    "echo 4 > /sys/class/gpio/unexport",  "echo 61 > /sys/class/gpio/unexport",
    "echo 62 > /sys/class/gpio/unexport", "echo 63 > /sys/class/gpio/unexport",
    "echo 65 > /sys/class/gpio/unexport",
};

bool DirExists(const char* boardPath) {
  struct stat st;
  return ::stat(plat::Path(boardPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

void CSystemUtils::InitGpio() {
  // The export comes first because sysfs creates a line's direction and value files only then. A
  // line already exported is skipped, since the kernel refuses to export it twice.
  for (const Line& line : kLines)
    if (!DirExists(line.dir)) plat::System(line.exportCmd);
  // The direction must precede the level: sysfs refuses a value written to an input.
  for (const char* cmd : kDirections) plat::System(cmd);
  for (const char* cmd : kLow) plat::System(cmd);
  SetGpio0(true);
  SetGpio2(true);
  SetGpio3(true);
}

void CSystemUtils::UnInitGpio() {
  for (const char* cmd : kUnexport) plat::System(cmd);
}

void CSystemUtils::SetGpio0(bool high) {
  plat::System(high ? "echo 1 > /sys/class/gpio/gpio0/value" : "echo 0 > /sys/class/gpio/gpio0/value");
}
void CSystemUtils::SetGpio2(bool high) {
  plat::System(high ? "echo 1 > /sys/class/gpio/gpio2/value" : "echo 0 > /sys/class/gpio/gpio2/value");
}
void CSystemUtils::SetGpio3(bool high) {
  plat::System(high ? "echo 1 > /sys/class/gpio/gpio3/value" : "echo 0 > /sys/class/gpio/gpio3/value");
}
void CSystemUtils::SetGpio4(bool high) {
  plat::System(high ? "echo 1 > /sys/class/gpio/gpio4/value" : "echo 0 > /sys/class/gpio/gpio4/value");
}
void CSystemUtils::SetGpio63(bool high) {
  plat::System(high ? "echo 1 > /sys/class/gpio/gpio63/value" : "echo 0 > /sys/class/gpio/gpio63/value");
}
void CSystemUtils::SetGpio65(bool high) {
  plat::System(high ? "echo 1 > /sys/class/gpio/gpio65/value" : "echo 0 > /sys/class/gpio/gpio65/value");
}

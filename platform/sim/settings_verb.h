#pragma once
// dvr-sim's settings verb: the board's settings file by field name.
#include <string>
#include <vector>

namespace sim {

// Prints every field of ROOT/mnt/config/vezuvoz (dvr's defaults when there
// is none yet), or sets the fields NAME=VALUE (NAME[I]=VALUE for one element
// of an array, NAME=V1,V2,... for all of it) and prints what changed. All
// or nothing: an unknown field or a value out of its range changes nothing.
// The exit status: 0, 2 for a refused request, 1 when the file cannot be written.
int SettingsVerb(const std::string& root, const std::vector<std::string>& assignments);

}  // namespace sim

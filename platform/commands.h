#pragma once
// Command seam: every shell command the application runs. Only fixed strings
// go through System/Popen; anything built from outside input goes through
// Exec as an argument list. On the simulated board each command is served by
// the board's own counterpart; the PC's clock, mounts and power are never
// touched.
#include <cstdio>
#include <string>
#include <vector>

namespace plat {
// Exit status as system() reports it in the shell's terms (0 success).
int System(const char* command);
FILE* Popen(const char* command, const char* mode);
int Pclose(FILE* f);
// Runs argv[0] with the given arguments, no shell. Returns the exit status,
// -1 when it could not be run. With out set, standard output is collected.
int Exec(const std::vector<std::string>& argv, std::string* out = nullptr);
}  // namespace plat

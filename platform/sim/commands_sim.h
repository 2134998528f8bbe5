#pragma once
// The simulated board's counterparts of the board's shell commands.
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace sim {

// A fixed command string (System/Popen) is served by the first counterpart
// whose pattern matches the whole string.
using ShellHandler = std::function<int(const std::smatch& match, std::string* out)>;
void RegisterShellCommand(const std::string& pattern, ShellHandler handler);

// An argument-list command (Exec) is served by the counterpart of argv[0].
using ExecHandler = std::function<int(const std::vector<std::string>& argv, std::string* out)>;
void RegisterExecCommand(const std::string& program, ExecHandler handler);

// Every command run since the last clear, as the application gave it
// (argument lists joined by single spaces).
std::vector<std::string> CommandLog();
void ClearCommandLog();

// The counterparts every board has (tmp remount, sync, reboot, sysfs writes).
void RegisterBuiltinCommands();

// Set by the "reboot" counterpart.
bool RebootRequested();

}  // namespace sim

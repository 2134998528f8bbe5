#pragma once
// Start-up of the platform itself, before the application's first step.

#include <string>

namespace plat {
// No threads are started here (the application sets its environment after).
void BoardInit();
// After BoardInit: whether there is a board to run on; when not, *why says
// what is missing and the program ends.
bool BoardPresent(std::string* why);
// Services of the platform that run threads (the simulated board's control
// socket). Called once the application's environment is set.
void BoardStartServices();
// A descriptor that becomes readable when the process is asked to stop
// (SIGTERM/SIGINT on the simulated board); -1 where nothing asks.
int StopRequestFd();
}  // namespace plat

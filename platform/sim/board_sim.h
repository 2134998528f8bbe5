#pragma once
// The simulated board: its folder tree, its clock and its control socket.
#include <string>

#include "platform/sim/clock_sim.h"

namespace sim {

// Lays out a fresh board tree under root; false with a message on stderr when
// a part of it cannot be made.
bool LayoutBoard(const std::string& root);

// The board's system clock (the default time source of the simulated board).
VirtualClock& BoardClock();

// Asks the running application to stop (as SIGTERM does).
void RequestStop();

// Name of the board's control socket (abstract namespace, derived from the
// board's real path, so that any length of path works).
std::string ControlSocketName(const std::string& root);

}  // namespace sim

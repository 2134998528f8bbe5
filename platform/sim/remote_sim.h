#pragma once
// The board's remote control: a FIFO (dev/input/event0) that the recorder
// reads; a key press is one input event record with the remote's code.
#include <string>

namespace sim {

// Writes the code of key NAME (REC SNAP UP DOWN LEFT RIGHT OK MENU STOP ESC
// PLAY DEL) of remote A (set 0) or B (set 1) into the board's FIFO without
// blocking. 0 on success; otherwise a message in *error and an exit status.
int SendRemoteKey(const std::string& root, const std::string& name, int set, std::string* error);

}  // namespace sim

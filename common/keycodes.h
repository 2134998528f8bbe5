#pragma once
// The recorder's key codes: Qt key values outside Qt's own set. Every key
// source (remote control, serial ports) delivers these as key presses.
#include <cstdint>

enum KeyCode : int {
  KEY_PLAY = 0x0110002F,
  KEY_REC = 0x01100030,
  KEY_SNAP = 0x01100031,
  KEY_UP = 0x11000032,  // not 0x01100032: every sender and receiver uses this value
  KEY_DOWN = 0x01100033,
  KEY_LEFT = 0x01100034,
  KEY_RIGHT = 0x01100035,
  KEY_OK = 0x01100036,
  KEY_MENU = 0x01100037,
  KEY_STOP = 0x01100038,
  KEY_ESC = 0x01100039,
  KEY_DEL = 0x0110003B,
};

namespace keys {
// The Linux input event record in the machine's native layout (the kernel
// header is not included: its KEY_* macros would clash with the codes above).
struct InputEvent {
  long sec;
  long usec;
  uint16_t type;
  uint16_t code;
  int32_t value;
};
static_assert(sizeof(InputEvent) == 2 * sizeof(long) + 8, "struct input_event layout");

// The key of a remote-control code of either remote (A: 0x00FExxxx,
// B: 0xxxxxFF00); 0 when it is none.
int FromRemoteCode(uint32_t value);
// The code remote A (set 0) or remote B (set 1) sends for key; 0 for none.
uint32_t RemoteCode(int key, int set);
// "UP", "MENU", ... as the serial commands name them; 0 / nullptr for none.
int FromName(const char* name);
const char* Name(int key);
}  // namespace keys

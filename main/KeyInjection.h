#pragma once
// Injection of key presses from the reader threads (remote control, serial
// ports): the code is handed to the GUI thread through its event queue, which
// gives one press of it to the focus window. Never a release.
class QObject;

namespace plat {
class TimeSource;
}

// A key that waited longer than this for the GUI thread is dropped when its
// turn comes. The wait is the user's: it is timed on the PC's steady clock,
// not on the board's (which tests and the simulated board run fast), unless
// a test sets a clock of its own (nullptr: the steady clock again).
constexpr int kStaleKeyMs = 2000;
void SetKeyWaitClock(plat::TimeSource* clock);

// What becomes of a key that waited longer than kStaleKeyMs.
enum class StaleKey {
  kDrop,     // the remote's: pressed for a screen the user no longer sees
  kDeliver,  // the serial link's: it answered "OK" already, the key must act
};

// Any thread. Null app (no application object yet): the key is dropped.
// Keys are injected in the order they were handed over.
bool PostKeyPress(QObject* app, int code, StaleKey stale = StaleKey::kDrop);

// GUI thread: one key press of code to the focus window.
void InjectKeyPress(int code);

#pragma once
// Keys read by the services (the serial link) go up to whoever shows them
// through one process-wide hand-over, which the application installs at start
// (the services sit below it and cannot name it).
#include <functional>

// Takes a key code; false when the key was dropped.
using KeySink = std::function<bool(int code)>;

// Installs the hand-over's sink; an empty one removes it. The sink runs on
// the reader's thread, and SetKeyHandOver waits for a call under way: the
// sink must not install another.
void SetKeyHandOver(KeySink sink);

// Any thread: the key to the installed sink. Nothing installed: the key is
// dropped (false).
bool HandOverKey(int code);

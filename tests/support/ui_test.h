#pragma once
// Widget tests: the one application object of the process and keys through
// the board's path (queued hand-over, QWindowSystemInterface, the
// application object's rewriting, the focus widget, the window's handler).
#include <initializer_list>

class KWO_QApplication;
class QWidget;

namespace dvrtest {

// The application object, created on first use on the offscreen platform
// unless QT_QPA_PLATFORM is already set. Without a simulated board in force it
// first lays one out for the whole program, so the settings singleton never
// reads or writes the PC's own paths. On offscreen, a window that hides
// or closes while active hands the activation to the window shown before it,
// as dvrfb does on the board.
KWO_QApplication* UiApp();
// The application object on dvrfb over the simulated board's framebuffer
// (/dev/fb0, set up by the caller), with the product's fonts and font, as
// the program starts it on the board.
KWO_QApplication* DvrfbApp();

// One key press through the board's path; returns once it was delivered and
// what it caused (focus moves, activations) has settled. A key that opens a
// modal loop returns only when that loop ends: post its keys first.
void PressKey(int code);
void PressKeys(std::initializer_list<int> codes);
// Hands keys over without waiting: a nested loop (exec()) delivers them.
void PostKeys(std::initializer_list<int> codes);

// Runs the events posted so far, window-system events included.
void ProcessEvents();
// Runs deferred deletes (WA_DeleteOnClose, deleteLater).
void FlushDeletes();

// Shows w, makes it the active window and waits until it is.
bool ShowActive(QWidget* w);

}  // namespace dvrtest

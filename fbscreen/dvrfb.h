#pragma once
// The application's side of the dvrfb screen: the background behind every
// window (in place of the window server's background call). Transparent by
// default, so the video layers show wherever no window covers them.
#include <QColor>

namespace dvrfb {
// false when the application does not run on dvrfb.
bool SetBackground(const QColor& colour);
}  // namespace dvrfb

#pragma once
// What the settings windows share: their style sheets and the choice of a
// text column by the language code of a window's settings copy.
#include <QApplication>
#include <QDesktopWidget>
#include <QPoint>
#include <QRect>
#include <QString>

namespace settings {

constexpr const char* kDialogStyle =
    "background-color: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 rgb(47, 49, 139),stop:1 rgb(4, 133, 195));";
constexpr const char* kMenuStyle = "background-color: rgba(47,49,139,255);color: rgb(255, 255, 255);";
constexpr const char* kTitleStyle = "background-color: rgba(0,0,0,0);color: rgb(255, 150, 40);";
constexpr const char* kClearStyle = "background-color: rgba(0,0,0,0);";
constexpr const char* kValueStyle = "background-color: rgba(0,0,0,0);color: rgb(255, 255, 0);";
constexpr const char* kButtonStyle = "border-top: 3px solid rgba(0);";

// Columns of the windows' text tables. Korean (6) and every code without
// texts of its own show English.
enum TextColumn { kEn, kZh, kFr, kEs, kDe, kPl, kJa, kColumns };

inline int TextColumnOf(int language) {
  switch (language) {
    case 1: return kZh;
    case 2: return kFr;
    case 3: return kEs;
    case 4: return kDe;
    case 5: return kPl;
    case 7: return kJa;
    default: return kEn;
  }
}

// The interface is 800x600, centred on a screen of the display's size. A
// window placed by screen coordinates (the on-screen keyboards) is given its
// place in the interface's own coordinates, so it stays where it belongs at
// every resolution.
constexpr int kInterfaceWidth = 800;
constexpr int kInterfaceHeight = 600;

inline QPoint InterfaceToScreen(const QRect& screen, int x, int y) {
  return QPoint(screen.x() + (screen.width() - kInterfaceWidth) / 2 + x,
                screen.y() + (screen.height() - kInterfaceHeight) / 2 + y);
}

inline QPoint InterfaceToScreen(int x, int y) {
  return InterfaceToScreen(QApplication::desktop()->geometry(), x, y);
}

inline QString Text(const char* const (&column)[kColumns], int language) {
  return QString::fromUtf8(column[TextColumnOf(language)]);
}

}  // namespace settings

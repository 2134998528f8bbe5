#pragma once
// What the settings windows share: their style sheets and the choice of a
// text column by the language code of a window's settings copy.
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

inline QString Text(const char* const (&column)[kColumns], int language) {
  return QString::fromUtf8(column[TextColumnOf(language)]);
}

}  // namespace settings

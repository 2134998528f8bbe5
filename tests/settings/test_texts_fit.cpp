// Every window in every language, with the product's font: each text of
// ours fits the label, button, check box or combo box that shows it.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <functional>
#include <set>

#include "tests/settings/picture_board.h"
#include "ui/base/KwoStyle.h"
#include "ui/base/Login.h"
#include "ui/base/MessageBox.h"
#include "ui/base/SoftKeyboard.h"
#include "ui/menu/MainMenu.h"
#include "ui/playback/PlaybackList.h"
#include "ui/settings/DateTimeSetup.h"
#include "ui/settings/ImageSetting.h"
#include "ui/settings/LanguageMenu.h"
#include "ui/settings/LoginSetting.h"
#include "ui/settings/MdSetting.h"
#include "ui/settings/OsdEnable.h"
#include "ui/settings/OsdSetting.h"
#include "ui/settings/RecordSetting.h"
#include "ui/settings/Reset.h"
#include "ui/settings/SetWeek.h"
#include "ui/settings/StorageSetting.h"
#include "ui/settings/SystemInfo.h"
#include "ui/settings/SystemSettingMenu.h"
#include "ui/settings/TimedRecordSet.h"
#include "ui/settings/VideoParameterSetting.h"

// Builds a fresh window for each pairing of language and table entry, once that language is in the
// settings, and compares the pixel width of every line of text in its child widgets with the width
// left for it. Room decides whether a widget is measured and how wide its text may be, Texts lists
// what it can show, and FixedTexts exempts certain lines. Misfits are gathered over the whole run
// and reported in one failure at the end.
Q_IMPORT_PLUGIN(DvrFbIntegrationPlugin)

using namespace settingstest;
using namespace picturetest;

namespace {

struct Window {
  const char* name;
  // Returns a new window without a parent, so the caller has to delete it. A function rather than
  // a ready widget, because the window must be created after the language is set.
  std::function<QWidget*()> make;
};

const Window kWindows[] = {
    {"main menu", [] { return new CMainMenu(nullptr); }},
    {"system settings", [] { return new CSystemSettingMenu(nullptr); }},
    {"language", [] { return new CLanguageMenu(nullptr); }},
    {"image", [] { return new CImageSetting(nullptr); }},
    {"video parameters", [] { return new CVideoParameterSetting(nullptr); }},
    {"record", [] { return new CRecordSetting(nullptr); }},
    {"motion", [] { return new CMdSetting(nullptr); }},
    {"timed", [] { return new CTimedRecordSet(nullptr); }},
    {"week", [] { return new CSetWeek(nullptr); }},
    {"storage", [] { return new CStorageSetting(nullptr); }},
    {"date and time", [] { return new CDateTimeSetup(nullptr); }},
    {"osd items", [] { return new COsdEnable(nullptr); }},
    {"osd text", [] { return new COsdSetting(nullptr); }},
    {"reset", [] { return new CReset(nullptr); }},
    {"info", [] { return new CSystemInfo(nullptr); }},
    {"login settings", [] { return new CLoginSetting(nullptr); }},
    {"login", [] { return new CLogin(nullptr); }},
    {"question", [] { return new KwoMessageBox(1, nullptr); }},
    {"playback list", [] { return new CPlaybackList(nullptr, CPlaybackList::kVideo, false); }},
    {"keyboard", [] { return new CSoftKeyboard(nullptr); }},
    {"plate keyboard", [] { return new CSoftKeyboard_PlqteNumber(nullptr); }},
};

// 6 is left out; the timed-recording dialog, for one, shows the same English texts for it as for
// 0.
const int kLanguages[] = {0, 1, 2, 3, 4, 5, 7};

// The product's fixed texts: they stand as they are, even where one does
// not fit its place.
const std::set<QString>& FixedTexts() {
  // Entries are compared with one whole line, trimmed at both ends, so a changed letter or case
  // brings the text back under the check.
  static const std::set<QString> texts = {
      "CONNEXION", "ANMELDUNG", "ZALOGUJ SIE",                         // the login's title and button
      "S'IL FAUT RESTAURER LES PARAMÈTRES", "YA SEA PARA RESTAURAR LA CONFIGURACIÓN",  // the reset question
      ": ¡NO HAY TARJETA SD INSERTADA!",                               // the storage state
  };
  return texts;
}

// The room a widget gives its text, in pixels, or -1 when it does not
// clip (word wrap, pictures, empty).
int Room(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) {
    // Only a label set explicitly to RichText is skipped here; one left on automatic format is
    // measured as plain text.
    if (l->wordWrap() || l->text().isEmpty() || l->textFormat() == Qt::RichText) return -1;
    // The margin counts on both sides, the indent once and only if positive, as Qt uses a negative
    // one for "automatic". A contents width of 200 with margin 2 and indent 10 leaves 186.
    return l->contentsRect().width() - 2 * l->margin() - (l->indent() > 0 ? l->indent() : 0);
  }
  // The indicator shares the width with the text, so its size and 8 more pixels come off.
  if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
    return w->contentsRect().width() - KwoStyle::kIndicator - 8;
  if (qobject_cast<QPushButton*>(w)) return w->contentsRect().width() - 4;
  if (qobject_cast<QComboBox*>(w)) return w->contentsRect().width() - 24;
  return -1;
}

// Split at line breaks, since each line has to fit by itself. A combo box gives all its items, not
// just the current one.
QStringList Texts(QWidget* w) {
  QStringList out;
  if (auto* l = qobject_cast<QLabel*>(w)) out = l->text().split('\n');
  else if (auto* b = qobject_cast<QAbstractButton*>(w)) out = b->text().split('\n');
  else if (auto* c = qobject_cast<QComboBox*>(w))
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
  return out;
}

TEST(TextsFit, EveryWindowInEveryLanguage) {
  TheBoard();
  std::vector<std::string> tooWide;
  for (int language : kLanguages) {
    for (const Window& win : kWindows) {
      ResetSettings([&](SystemConfigData& d) { d.m_Language = language; });
      QWidget* window = win.make();
      // The test does not show the window, and Qt otherwise polishes a widget only when it is
      // first shown; the style's font must be in place before measuring.
      window->ensurePolished();
      for (QWidget* w : window->findChildren<QWidget*>()) {
        w->ensurePolished();
        const int room = Room(w);
        if (room < 0) continue;
        const QFontMetrics fm = w->fontMetrics();
        for (const QString& text : Texts(w)) {
          // Leading blanks take room on the screen; trailing ones show nothing.
          QString t = text;
          while (!t.isEmpty() && t.back().isSpace()) t.chop(1);
          // The exemption ignores leading blanks, but the measured text keeps them.
          if (t.trimmed().isEmpty() || FixedTexts().count(t.trimmed())) continue;
          const int need = fm.horizontalAdvance(t);
          // An exact fit passes: 120 of 120 is fine, 121 of 120 is reported.
          if (need > room)
            tooWide.push_back(std::string(win.name) + " [" + std::to_string(language) + "] " +
                              w->metaObject()->className() + " \"" + t.toStdString() + "\" needs " +
                              std::to_string(need) + " of " + std::to_string(room));
        }
      }
      // Deleted before the next round, so the settings are not reset under a window still open
      // from this one.
      delete window;
      dvrtest::FlushDeletes();
    }
  }
  std::string all;
  for (const std::string& s : tooWide) all += s + "\n";
  EXPECT_TRUE(tooWide.empty()) << tooWide.size() << " texts do not fit:\n" << all;
}

}  // namespace

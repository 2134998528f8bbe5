/*
 * Drives the two on-screen keyboards through a line edit: Open shows a dialog, presses OK on the
 * field and takes hold of the keyboard that appears, and Press then focuses a key and sends OK, so
 * text reaches the edit through the widgets' own key handling. The tests compare key labels, page
 * state and field text after such presses. The plate tests set the language in the shared
 * configuration before the keyboard opens, because it decides the first page.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <set>

#include "common/keycodes.h"
#include "config/SystemConfig.h"
#include "tests/support/ui_test.h"
#include "ui/base/CustomWidgets.h"
#include "ui/base/SoftKeyboard.h"

using dvrtest::PressKey;
using dvrtest::PressKeys;

namespace {

// A dialog with a field whose keyboard is open.
template <class Keyboard>
struct Open {
  // The comma expression calls UiApp() before the base window is built, since Qt aborts when a
  // widget is created without a QApplication. The edit's second argument selects the keyboard: 0
  // for CSoftKeyboard, 1 for the plate one. A failed EXPECT here does not stop the test, so each
  // test asserts kb before using it.
  explicit Open(int maxLength = 32, bool password = false) : dialog((dvrtest::UiApp(), nullptr), false) {
    dvrtest::UiApp();
    dialog.setWindowFlags(Qt::SplashScreen);
    dialog.setFixedSize(400, 300);
    edit = new CKeyLineedit(&dialog, std::is_same<Keyboard, CSoftKeyboard>::value ? 0 : 1);
    edit->setGeometry(10, 10, 200, 30);
    edit->setMaxLength(maxLength);
    if (password) edit->setEchoMode(QLineEdit::Password);
    EXPECT_TRUE(dvrtest::ShowActive(&dialog));
    PressKey(KEY_OK);
    kb = qobject_cast<Keyboard*>(edit->keyboard());
    EXPECT_NE(kb, nullptr);
  }
  // Pending deletions are flushed while the dialog and the edit still exist, because members are
  // destroyed only after this body.
  ~Open() {
    if (kb) kb->close();
    dvrtest::FlushDeletes();
  }
  // Presses the key at (row, column) as the user would: focus on it, OK.
  void Press(int row, int column) {
    kb->key(row, column)->setFocus();
    dvrtest::ProcessEvents();
    PressKey(KEY_OK);
  }
  QString Row(int row) const {
    QStringList s;
    // The ampersand key reads as "&&" here, Qt's escape for a literal ampersand in button text.
    for (int c = 0; c < 10; ++c) s << kb->key(row, c)->text();
    return s.join(' ');
  }
  CWindowBase dialog;
  CKeyLineedit* edit;
  QPointer<Keyboard> kb;
};

TEST(SoftKeyboard, OpensOnTheLowerCasePageWithTheFirstKeyFocused) {
  Open<CSoftKeyboard> o;
  ASSERT_TRUE(o.kb);
  EXPECT_EQ(o.kb->size(), QSize(300, 144));
  EXPECT_TRUE(o.kb->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(QApplication::focusWidget(), o.kb->key(0, 0));
  EXPECT_EQ(o.Row(0), "0 1 2 3 4 5 6 7 8 9");
  EXPECT_EQ(o.Row(1), "a b c d e f g h i j");
  EXPECT_EQ(o.Row(2), "k l m n o p q r s t");
  EXPECT_EQ(o.Row(3), "u v w x y z sp Aa ,. <-");
  // The keys sit on the grid with one pixel round them.
  EXPECT_EQ(o.kb->key(0, 0)->pos(), QPoint(1, 1));
  // QRect's bottomRight is the last pixel inside. The last pixel of a 300 by 144 window is (299,
  // 143), so (298, 142) leaves one pixel free.
  EXPECT_EQ(o.kb->key(3, 9)->geometry().bottomRight(), QPoint(298, 142));
}

TEST(SoftKeyboard, CasePagesAndSymbols) {
  Open<CSoftKeyboard> o;
  ASSERT_TRUE(o.kb);
  // Each step starts from the page the previous one left, so the order matters. The symbol page
  // keeps the case: caseState stays 1 there, and the next Aa flips it to 0 and shows the
  // lower-case letters.
  struct Step {
    int row, column;  // the key pressed
    int caseState;
    const char* row1;
    const char* row2;
    const char* row3;
  } steps[] = {
      {3, 7, 1, "A B C D E F G H I J", "K L M N O P Q R S T", "U V W X Y Z sp Aa ,. <-"},
      {3, 8, 1, "! @ # % && * _ - + =", "< > [ ] { } | \\ : ;", "\" ' , . ? / sp Aa ,. <-"},
      {3, 7, 0, "a b c d e f g h i j", "k l m n o p q r s t", "u v w x y z sp Aa ,. <-"},
      {3, 8, 0, "! @ # % && * _ - + =", "< > [ ] { } | \\ : ;", "\" ' , . ? / sp Aa ,. <-"},
      {3, 7, 1, "A B C D E F G H I J", "K L M N O P Q R S T", "U V W X Y Z sp Aa ,. <-"},
  };
  int i = 0;
  for (const Step& s : steps) {
    o.Press(s.row, s.column);
    EXPECT_EQ(o.kb->caseState(), s.caseState) << "step " << i;
    EXPECT_EQ(o.Row(1), s.row1) << "step " << i;
    EXPECT_EQ(o.Row(2), s.row2) << "step " << i;
    EXPECT_EQ(o.Row(3), s.row3) << "step " << i;
    EXPECT_EQ(o.Row(0), "0 1 2 3 4 5 6 7 8 9");
    ++i;
  }
  EXPECT_EQ(o.edit->text(), "") << "page keys type nothing";
}

TEST(SoftKeyboard, TypingKeys) {
  Open<CSoftKeyboard> o;
  ASSERT_TRUE(o.kb);
  o.Press(3, 9);  // "<-" on an empty field
  EXPECT_EQ(o.edit->text(), "");
  o.Press(1, 2);  // c
  o.Press(3, 6);  // sp
  o.Press(0, 7);  // 7
  o.Press(3, 8);  // symbols
  o.Press(1, 4);  // && types one ampersand
  o.Press(2, 7);  // backslash
  o.Press(3, 0);  // double quote
  EXPECT_EQ(o.edit->text(), "c 7&\\\"");
  o.Press(3, 9);
  o.Press(3, 9);
  EXPECT_EQ(o.edit->text(), "c 7&");
  // The arrows walk the grid as the base lays it out: wrap at the edges.
  o.kb->key(0, 0)->setFocus();
  dvrtest::ProcessEvents();
  PressKey(KEY_LEFT);
  EXPECT_EQ(QApplication::focusWidget(), o.kb->key(0, 9));
  // Up from row 0 skips row 3 and lands on row 2, while the two downs pass through row 3 and wrap
  // to row 0.
  PressKey(KEY_UP);
  EXPECT_EQ(QApplication::focusWidget(), o.kb->key(2, 9));
  PressKeys({KEY_DOWN, KEY_DOWN});
  EXPECT_EQ(QApplication::focusWidget(), o.kb->key(0, 9));
  PressKey(KEY_RIGHT);
  EXPECT_EQ(QApplication::focusWidget(), o.kb->key(0, 0));
}

// A stored password holding a character no key types locks the menus: the
// settings count such a password as not set. What the keys of the three
// pages type is exactly what the settings let a password hold.
TEST(SoftKeyboard, ItsKeysTypeWhatAStoredPasswordCanHold) {
  // Each page types 10 + 10 + 10 + 7 = 37 characters, 111 over three pages; the default limit of
  // 32 would cut them off.
  Open<CSoftKeyboard> o(1000);
  ASSERT_TRUE(o.kb);
  auto typePage = [&] {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < (r == 3 ? 7 : 10); ++c) o.Press(r, c);  // not "Aa", ",." or "<-"
  };
  typePage();
  o.Press(3, 7);  // upper case
  typePage();
  o.Press(3, 8);  // symbols
  typePage();
  const std::string typed = o.edit->text().toStdString();
  // Sets fold repeats, such as the digits typed on all three pages, and the comparison fails for a
  // character missing on either side.
  std::set<char> keys(typed.begin(), typed.end());
  const std::string allowed = CSystemConfig::kPasswordCharacters;
  EXPECT_EQ(keys, std::set<char>(allowed.begin(), allowed.end())) << typed;
}

TEST(SoftKeyboard, APasswordFieldTakesFourMaskedCharacters) {
  Open<CSoftKeyboard> o(4, true);
  ASSERT_TRUE(o.kb);
  // Five digits meet a limit of 4, so the 5 is dropped. text() still holds the plain digits while
  // displayText() holds the mask.
  for (int c : {1, 2, 3, 4, 5}) o.Press(0, c);
  EXPECT_EQ(o.edit->text(), "1234");
  EXPECT_EQ(o.edit->displayText(), QString(4, QChar(o.edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter))));
  EXPECT_FALSE(o.edit->displayText().contains('1'));
}

TEST(SoftKeyboard, TheFocusedKeyIsPlainToSee) {
  Open<CSoftKeyboard> o;
  ASSERT_TRUE(o.kb);
  o.kb->key(1, 1)->setFocus();
  dvrtest::ProcessEvents();
  const QImage img = o.kb->grab().toImage();
  const QRect focused = o.kb->key(1, 1)->geometry();
  const QRect plain = o.kb->key(1, 2)->geometry();
  // Share of a key's pixels that are clearly green, from 0 to 1. The loops run up to and including
  // bottom() and right(), which lie inside a QRect.
  auto greenShare = [&](const QRect& r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const QRgb p = img.pixel(x, y);
        n += qGreen(p) > 120 && qRed(p) < 90 && qBlue(p) < 110;
      }
    return double(n) / (r.width() * r.height());
  };
  EXPECT_GT(greenShare(focused), 0.5);
  EXPECT_EQ(greenShare(plain), 0.0);
}

struct Language {
  // saved is initialised before the body overwrites the setting, so the destructor can put the old
  // code back for later tests.
  explicit Language(int code) : saved(CSystemConfig::GetInstance()->m_Data.m_Language) {
    CSystemConfig::GetInstance()->m_Data.m_Language = code;
  }
  ~Language() { CSystemConfig::GetInstance()->m_Data.m_Language = saved; }
  int saved;
};

TEST(PlateKeyboard, FirstPageFollowsTheLanguage) {
  dvrtest::UiApp();
  struct Case {
    int language;
    int page;
    const char* row0;
  } cases[] = {{1, CSoftKeyboard_PlqteNumber::kChinese, "京 津 沪 渝 冀 豫 云 辽 黑 湘"},
               {0, CSoftKeyboard_PlqteNumber::kLatin, "0 1 2 3 4 5 6 7 8 9"},
               {6, CSoftKeyboard_PlqteNumber::kLatin, "0 1 2 3 4 5 6 7 8 9"},
               {7, CSoftKeyboard_PlqteNumber::kLatin, "0 1 2 3 4 5 6 7 8 9"}};
  for (const Case& c : cases) {
    // Declared before o, so the language is set when the keyboard opens and restored only after o
    // is gone.
    Language lang(c.language);
    Open<CSoftKeyboard_PlqteNumber> o(10);
    ASSERT_TRUE(o.kb);
    EXPECT_EQ(o.kb->pageState(), c.page) << c.language;
    EXPECT_EQ(o.Row(0), QString::fromUtf8(c.row0)) << c.language;
    EXPECT_EQ(o.kb->key(0, 0)->font().family(), "Microsoft YaHei");
    EXPECT_EQ(o.kb->key(0, 0)->font().pointSize(), 18);
  }
}

TEST(PlateKeyboard, PagesAndTyping) {
  Language lang(0);
  Open<CSoftKeyboard_PlqteNumber> o(10);
  ASSERT_TRUE(o.kb);
  EXPECT_EQ(o.Row(3), "U V W X Y Z . Sp Sw <-");
  o.Press(3, 8);  // Sw
  EXPECT_EQ(o.kb->pageState(), CSoftKeyboard_PlqteNumber::kChinese);
  EXPECT_EQ(o.Row(1), QString::fromUtf8("皖 鲁 新 苏 浙 赣 鄂 桂 甘 晋"));
  EXPECT_EQ(o.Row(2), QString::fromUtf8("蒙 陕 吉 闽 贵 粤 青 藏 川 宁"));
  // The two spaces after 军 surround the empty label of column 5.
  EXPECT_EQ(o.Row(3), QString::fromUtf8("琼 挂 警 港 军  . Sp Aa <-"));
  o.Press(0, 0);  // 京
  o.Press(3, 5);  // the empty key
  o.Press(3, 6);  // .
  o.Press(3, 7);  // Sp
  o.Press(3, 8);  // Aa: back to Latin
  EXPECT_EQ(o.kb->pageState(), CSoftKeyboard_PlqteNumber::kLatin);
  o.Press(1, 0);  // A
  o.Press(0, 5);  // 5
  EXPECT_EQ(o.edit->text(), QString::fromUtf8("京. A5"));
  o.Press(3, 9);  // <-
  EXPECT_EQ(o.edit->text(), QString::fromUtf8("京. A"));
}

TEST(PlateKeyboard, ThePlateFieldTakesTenCharacters) {
  Language lang(0);
  Open<CSoftKeyboard_PlqteNumber> o(10);
  ASSERT_TRUE(o.kb);
  // Twelve presses run A to J, then A and B again; the last two find the field full.
  for (int i = 0; i < 12; ++i) o.Press(1, i % 10);
  EXPECT_EQ(o.edit->text(), "ABCDEFGHIJ");
}

}  // namespace

// The OSD items and the plate number on the board's 1920x1080 screen,
// driven by the remote's keys: the boxes show and store their bits, the
// plate is typed on the plate keyboard (both pages) and stored within its
// field, and every close writes both.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <cstring>

#include "common/keycodes.h"
#include "tests/settings/picture_board.h"
#include "ui/base/CustomWidgets.h"
#include "ui/base/SoftKeyboard.h"
#include "ui/settings/OsdEnable.h"

Q_IMPORT_PLUGIN(DvrFbIntegrationPlugin)

using namespace settingstest;
using namespace picturetest;
using dvrtest::PressKey;
using dvrtest::PressKeys;
using Writes = std::vector<std::pair<long, long>>;

namespace {

const Writes kOsdWrites = {{132, 4}, {316, 32}};

std::string Plate(const std::string& file) { return file.size() >= 348 ? file.substr(316, 32) : std::string(); }
std::string Field(const std::string& text) {
  std::string f = text;
  f.resize(32, '\0');
  return f;
}

class OsdEnableTest : public ::testing::Test {
 protected:
  void SetUp() override { TheBoard(); }
  void TearDown() override { CloseAllWindows(); }
  // As the system settings menu opens it: no parent, centred.
  COsdEnable* Open() {
    auto* d = new COsdEnable(nullptr);
    d->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = d;
    d->showInCenter();
    EXPECT_TRUE(Settle([&] { return d->isActiveWindow() && QApplication::focusWidget() == d->box(0); }));
    return d;
  }
  // ESC from a box closes the dialog; what it wrote.
  Writes Close() {
    WriteLog::Get().Start();
    PressKey(KEY_ESC);
    dvrtest::FlushDeletes();
    EXPECT_TRUE(m_dialog.isNull());
    return WriteLog::Get().Stop();
  }
  CSoftKeyboard_PlqteNumber* Keyboard() {
    std::vector<CSoftKeyboard_PlqteNumber*> k = OpenWindows<CSoftKeyboard_PlqteNumber>();
    return k.size() == 1 ? k[0] : nullptr;
  }
  // Walks the keyboard's grid from its focused key to (row, column) and presses it.
  void Press(int row, int column) {
    CSoftKeyboard_PlqteNumber* kb = Keyboard();
    ASSERT_NE(kb, nullptr);
    int r = -1, c = -1;
    for (int i = 0; i < 4 * 10; ++i)
      if (kb->key(i / 10, i % 10) == QApplication::focusWidget()) r = i / 10, c = i % 10;
    ASSERT_GE(r, 0) << "no key has the focus";
    for (; r < row; ++r) PressKey(KEY_DOWN);
    for (; r > row; --r) PressKey(KEY_UP);
    for (; c < column; ++c) PressKey(KEY_RIGHT);
    for (; c > column; --c) PressKey(KEY_LEFT);
    ASSERT_EQ(QApplication::focusWidget(), kb->key(row, column));
    PressKey(KEY_OK);
  }

  QPointer<COsdEnable> m_dialog;
};

// The boxes show the stored bits; OK toggles the focused one; ESC stores the
// nine bits (the other seven of the second byte as they were) and the plate.
TEST_F(OsdEnableTest, BoxesShowTheBitsAndEveryCloseStoresThemAndThePlate) {
  ResetSettings([](SystemConfigData& d) {
    d.m_Language = 0;
    d.m_OsdEnable = 0xA5;   // bits 0, 2, 5, 7
    d.m_OsdEnable2 = 0xF0;  // plate burning off, the reserved bits set
    d.m_Reserved86[0] = 0x11;
    std::strcpy(d.m_PlateNumber, "AB-123");
  });
  const std::string before = FileBytes();
  COsdEnable* d = Open();
  const bool shown[9] = {true, true, false, true, true, false, false, false, false};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(d->box(i)->isChecked(), shown[i]) << i;
  EXPECT_EQ(d->plateEdit()->text(), "AB-123");

  // Unchanged, it still writes both fields, with the same bytes.
  EXPECT_EQ(Close(), kOsdWrites);
  EXPECT_EQ(FileBytes(), before);

  // PREVIEW TIME off, PLAYBACK LICENSE PLATE NUMBER on.
  d = Open();
  PressKey(KEY_OK);
  PressKeys({KEY_UP, KEY_UP});  // back along the chain past the line edit
  ASSERT_EQ(QApplication::focusWidget(), d->box(8));
  PressKey(KEY_OK);
  EXPECT_FALSE(d->box(0)->isChecked());
  EXPECT_TRUE(d->box(8)->isChecked());
  EXPECT_EQ(Close(), kOsdWrites);
  const std::string after = FileBytes();
  EXPECT_EQ(uint8_t(after[132]), 0xA4);
  EXPECT_EQ(uint8_t(after[133]), 0xF1);
  EXPECT_EQ(uint8_t(after[134]), 0x11);
  EXPECT_EQ(ChangedOffsets(before, after), (std::vector<int>{132, 133}));
  EXPECT_EQ(Config()->m_Data.m_OsdEnable, 0xA4);
  EXPECT_EQ(Config()->m_Data.m_OsdEnable2, 0xF1);
}

// Each box clears its own bit alone: box i (in the focus chain's order) off,
// everything else on.
TEST_F(OsdEnableTest, EachBoxStoresItsOwnBit) {
  struct Item {
    int offset;  // in the settings file
    int bit;
  };
  const Item items[9] = {{132, 0}, {132, 2}, {132, 4}, {132, 5}, {132, 7},  // PREVIEW
                         {132, 1}, {132, 3}, {132, 6}, {133, 0}};           // PLAYBACK
  for (int i = 0; i < 9; ++i) {
    ResetSettings([](SystemConfigData& d) {
      d.m_Language = 0;
      d.m_OsdEnable = 0xFF;
      d.m_OsdEnable2 = 0xFF;
    });
    COsdEnable* d = Open();
    for (int k = 0; k < i; ++k) PressKey(KEY_DOWN);
    ASSERT_EQ(QApplication::focusWidget(), d->box(i)) << i;
    PressKey(KEY_OK);
    ASSERT_FALSE(d->box(i)->isChecked()) << i;
    EXPECT_EQ(Close(), kOsdWrites) << i;
    const std::string after = FileBytes();
    const uint8_t want132 = items[i].offset == 132 ? uint8_t(0xFF & ~(1 << items[i].bit)) : 0xFF;
    const uint8_t want133 = items[i].offset == 133 ? uint8_t(0xFF & ~(1 << items[i].bit)) : 0xFF;
    EXPECT_EQ(int(uint8_t(after[132])), int(want132)) << "box " << i;
    EXPECT_EQ(int(uint8_t(after[133])), int(want133)) << "box " << i;
  }
}

// OK on the plate field opens the plate keyboard at the same place of the
// interface as always on the board (810, 450); its Latin and Chinese keys
// type the plate, which the close stores.
TEST_F(OsdEnableTest, PlateTypedOnBothPagesOfThePlateKeyboardIsStored) {
  ResetSettings([](SystemConfigData& d) {
    d.m_Language = 0;
    std::memset(d.m_PlateNumber, 'X', sizeof d.m_PlateNumber);  // a long old plate, no NUL
  });
  COsdEnable* d = Open();
  EXPECT_EQ(d->pos(), QPoint(560, 240));
  EXPECT_EQ(d->plateEdit()->text(), QString(10, 'X')) << "at most 10 characters";
  PressKey(KEY_UP);  // the chain wraps to the line edit
  ASSERT_EQ(QApplication::focusWidget(), d->plateEdit());
  d->plateEdit()->clear();
  PressKey(KEY_OK);
  CSoftKeyboard_PlqteNumber* kb = Keyboard();
  ASSERT_NE(kb, nullptr);
  EXPECT_EQ(kb->pos(), QPoint(810, 450));
  EXPECT_EQ(kb->pageState(), CSoftKeyboard_PlqteNumber::kLatin);
  ASSERT_TRUE(Settle([&] { return QApplication::focusWidget() == kb->key(0, 0); }));

  Press(1, 0);  // A
  Press(3, 8);  // Sw
  EXPECT_EQ(kb->pageState(), CSoftKeyboard_PlqteNumber::kChinese);
  Press(0, 8);  // 黑
  Press(0, 0);  // 京
  Press(3, 5);  // the empty key types nothing
  Press(3, 8);  // Aa
  EXPECT_EQ(kb->pageState(), CSoftKeyboard_PlqteNumber::kLatin);
  Press(0, 1);  // 1
  Press(3, 6);  // .
  EXPECT_EQ(d->plateEdit()->text(), QString::fromUtf8("A黑京1."));
  Settle([] { return false; }, 300);
  SaveDisplay("osd_items_plate_keyboard");

  PressKey(KEY_ESC);  // closes the keyboard
  ASSERT_TRUE(Settle([&] { return QApplication::focusWidget() == d->plateEdit(); }));
  PressKey(KEY_ESC);  // the field hands the focus on; the dialog stays
  ASSERT_FALSE(m_dialog.isNull());
  ASSERT_EQ(QApplication::focusWidget(), d->box(0));
  EXPECT_EQ(Close(), kOsdWrites);
  EXPECT_EQ(Plate(FileBytes()), Field("A黑京1."));
  EXPECT_EQ(Config()->PlateNumber(), "A黑京1.");
}

// Simplified Chinese opens the plate keyboard on its Chinese page.
TEST_F(OsdEnableTest, ChineseOpensThePlateKeyboardOnItsChinesePage) {
  ResetSettings([](SystemConfigData& d) { d.m_Language = 1; });
  COsdEnable* d = Open();
  PressKey(KEY_UP);
  PressKey(KEY_OK);
  CSoftKeyboard_PlqteNumber* kb = Keyboard();
  ASSERT_NE(kb, nullptr);
  EXPECT_EQ(kb->pageState(), CSoftKeyboard_PlqteNumber::kChinese);
  EXPECT_EQ(kb->key(0, 0)->text(), QString::fromUtf8("京"));
  (void)d;
}

// The stored plate never runs past its 32 bytes, keeps its terminating zero,
// and never ends in part of a character; nothing of a longer old plate stays.
TEST_F(OsdEnableTest, PlateIsStoredWithinItsFieldOnACharacterBoundary) {
  const std::string jing = "京";  // three bytes
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    std::string text, stored;
  };
  const Case cases[] = {
      {"", ""},
      {"AB", "AB"},
      {times(jing, 10), times(jing, 10)},                        // 30 bytes fit
      {times(jing, 11), times(jing, 10)},                        // 33: the eleventh is left out whole
      {"A" + times(jing, 11), "A" + times(jing, 10)},            // 31 bytes exactly
      {"AB" + times(jing, 10), "AB" + times(jing, 9)},           // 32: not cut inside a character
      {std::string(40, 'P'), std::string(31, 'P')},
      {"ABCD" + times("\xF0\x9F\x9A\x97", 7), "ABCD" + times("\xF0\x9F\x9A\x97", 6)},  // four-byte characters
  };
  for (const Case& c : cases) {
    char field[32];
    std::memset(field, 'X', sizeof field);
    COsdEnable::StorePlateNumber(QString::fromStdString(c.text), field);
    EXPECT_EQ(std::string(field, sizeof field), Field(c.stored)) << c.text;
  }

  // Through the dialog: an empty field stores 32 zeros.
  ResetSettings([](SystemConfigData& d) {
    d.m_Language = 0;
    std::strcpy(d.m_PlateNumber, "LONG-PLATE");
  });
  COsdEnable* d = Open();
  d->plateEdit()->clear();
  EXPECT_EQ(Close(), kOsdWrites);
  EXPECT_EQ(Plate(FileBytes()), std::string(32, '\0'));
}

TEST_F(OsdEnableTest, TextsByLanguage) {
  struct Case {
    int language;
    const char* title;
    const char* preview;
    const char* time;
    const char* plateLabel;
  };
  const Case cases[] = {
      {0, "OSD SETTING", "PREVIEW", "TIME", "LICENSE PLATE NUMBER:"},
      {6, "OSD SETTING", "PREVIEW", "TIME", "LICENSE PLATE NUMBER:"},
      {1, "OSD 设置", "预览", "时间", "车牌号:"},
      {2, " RÉGLAGE DE L'OSD", "APERÇU", "HEURE", "IMMATRICULATION:"},
      {3, " CONFIGURACIÓN OSD", "VISTA PREVIA", "HORA", "MATRÍCULA:"},
      {4, " OSD-EINSTELLUNG", "VORSCHAU", "ZEIT", "KENNZEICHEN:"},
      {5, " USTAWIENIA OSD", "PODGLĄD", "CZAS", "NUMER REJESTRACYJNY:"},
      {7, "OSD設定", "プレビュー", "時間", "ナンバープレート:"},
  };
  for (const Case& c : cases) {
    ResetSettings([&](SystemConfigData& d) { d.m_Language = c.language; });
    COsdEnable* d = Open();
    QStringList labels;
    for (QLabel* l : d->findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains(QString::fromUtf8(c.title))) << c.language;
    EXPECT_TRUE(labels.contains(QString::fromUtf8(c.plateLabel))) << c.language;
    QList<QGroupBox*> groups = d->findChildren<QGroupBox*>();
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0]->title(), QString::fromUtf8(c.preview)) << c.language;
    EXPECT_EQ(d->box(0)->text(), QString::fromUtf8(c.time)) << c.language;
    EXPECT_EQ(d->box(5)->text(), QString::fromUtf8(c.time)) << c.language;
    if (c.language == 0) {
      Settle([] { return false; }, 300);
      SaveDisplay("osd_items_en");
    }
    if (c.language == 1) {
      Settle([] { return false; }, 300);
      SaveDisplay("osd_items_zh");
    }
    Close();
  }
}

}  // namespace

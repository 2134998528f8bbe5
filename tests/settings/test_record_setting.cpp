// The record settings and the video parameters, driven by the remote's keys
// (combo lists, the on-screen keyboard); the settings file read back.
#include <QAbstractItemView>
#include <QLabel>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "common/keycodes.h"
#include "tests/settings/combo_keys.h"
#include "tests/settings/settings_test_util.h"
#include "ui/base/CustomWidgets.h"
#include "ui/base/SoftKeyboard.h"
#include "ui/settings/RecordSetting.h"
#include "ui/settings/SettingsCommon.h"
#include "ui/settings/VideoParameterSetting.h"

using namespace settingstest;

namespace {

// Copies with memcpy because a field's offset in the byte string need not suit an int32_t pointer.
// The result is in the machine's own byte order, the same as the struct written to the file. There
// is no range check: offset + 4 must not exceed bytes.size().
int32_t Word(const std::string& bytes, size_t offset) {
  int32_t v = 0;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

// Offsets of the fields in the settings file.
constexpr size_t kRecordFields[7] = {offsetof(SystemConfigData, m_VideoClipTime),
                                     offsetof(SystemConfigData, m_VideoClipTimeMd),
                                     offsetof(SystemConfigData, m_Compress),
                                     offsetof(SystemConfigData, m_PhotoQuality),
                                     offsetof(SystemConfigData, m_Overwrite),
                                     offsetof(SystemConfigData, m_RecordMode),
                                     offsetof(SystemConfigData, m_DelayShutdown)};
// Camera 1 and 2 of frame rate, quality, record.
constexpr size_t kVideoFields[6] = {
    offsetof(SystemConfigData, m_FrameRate),        offsetof(SystemConfigData, m_FrameRate) + 4,
    offsetof(SystemConfigData, m_VideoQuality),     offsetof(SystemConfigData, m_VideoQuality) + 4,
    offsetof(SystemConfigData, m_RecordDisable),    offsetof(SystemConfigData, m_RecordDisable) + 4};

// Each field covers the half-open range from its offset to offset + 4, so a field at 100 takes 100
// to 103 and leaves 104 to the next one. A negative offset turns into a huge size_t and matches no
// field.
bool InFields(int offset, const size_t* fields, int count) {
  for (int i = 0; i < count; ++i)
    if (size_t(offset) >= fields[i] && size_t(offset) < fields[i] + 4) return true;
  return false;
}

// Writes marker words into the file (not the live block) at the fields, so a
// write of unchanged values still shows.
void MarkFile(const size_t* fields, int count) {
  // Starts from the bytes already on disk, so everything outside the marked words stays as it was
  // and a later comparison shows only what a dialog wrote.
  std::string bytes = FileBytes();
  for (int i = 0; i < count; ++i) {
    // Adding i gives each field its own marker. All of them lie far above any value the tests
    // expect, so a word that was not rewritten cannot pass for a right one.
    const int32_t marker = 0x5A5A0000 + i;
    std::memcpy(&bytes[fields[i]], &marker, 4);
  }
  // Config()->m_Data is left alone, so file and live block now disagree on purpose: a dialog that
  // shows and saves the live values has to replace the markers. A failed ASSERT here leaves only
  // this helper; the calling test runs on.
  ASSERT_TRUE(dvrtest::WriteFile(Config()->FilePath(), bytes));
}

// The windows open now over the interface, composed as the screen shows
// them: the dialog first, then each other window (combo lists, keyboards).
std::string SaveScreen(QWidget* bottom, const std::string& name) {
  // The picture has the size of the 800x600 interface; whatever part of a window lies beyond it is
  // clipped by the painter.
  QImage screen(800, 600, QImage::Format_RGB32);
  screen.fill(Qt::black);
  QPainter p(&screen);
  p.drawPixmap(bottom->geometry().topLeft(), bottom->grab());
  // Windows over their openers, lists over everything.
  auto rank = [](QWidget* w) {
    // Depth is the number of parents above the window, so a dialog opened from another ranks above
    // its opener. The 1000 lifts every popup over ordinary windows: the video parameters, a child
    // of the parentless record dialog, get 1, while a combo list inside them gets more than 1000.
    int depth = 0;
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) ++depth;
    return (w->windowType() == Qt::Popup ? 1000 : 0) + depth;
  };
  std::vector<QWidget*> windows;
  // topLevelWidgets() also returns hidden windows, such as lists that are closed but still exist,
  // hence the visibility test. The bottom dialog is skipped because it is already painted and
  // would otherwise cover the others.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != bottom && w->isVisible() && w->windowType() != Qt::Desktop) windows.push_back(w);
  // Ascending rank is painting order: what is drawn later lies on top. The stable sort keeps
  // windows of equal rank in the order Qt listed them.
  std::stable_sort(windows.begin(), windows.end(), [&](QWidget* a, QWidget* b) { return rank(a) < rank(b); });
  for (QWidget* w : windows) p.drawPixmap(w->geometry().topLeft(), w->grab());
  // Painting has to be finished before the image is saved.
  p.end();
  std::string dir = dvrtest::BuildDir() + "/tests/settings/shots";
  std::filesystem::create_directories(dir);
  std::string path = dir + "/" + name + ".png";
  screen.save(QString::fromStdString(path));
  return path;
}

// Base of the fixtures here. Closing the windows in TearDown also covers a test that a failed
// ASSERT cut short, so that no leftover window takes the focus and the key presses of the next
// test.
class KeysTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseAllWindows(); }
  template <class W>
  W* Open() {
    // No parent and no owner in the test: the dialog deletes itself once it is closed. Callers
    // should therefore hold it in a QPointer, which turns null at that moment, rather than in a
    // plain pointer.
    auto* d = new W(nullptr);
    d->setAttribute(Qt::WA_DeleteOnClose);
    // EXPECT and not ASSERT, because ASSERT can only be used in functions returning void. The
    // dialog is returned even if it did not become active.
    EXPECT_TRUE(dvrtest::ShowActive(d));
    return d;
  }
};

// ---------------------------------------------------------------- record

class RecordSettingTest : public KeysTest {
 protected:
  // Every test starts in English with a delay of 30, whose two digits are what the keyboard tests
  // erase. The remaining fields keep what ResetSettings gives them; the "nothing chosen" case
  // below counts on 4, 1, 1, 0, 0, 1 for the six boxes.
  void SetUp() override {
    ResetSettings([](SystemConfigData& d) {
      d.m_Language = 0;
      d.m_DelayShutdown = 30;
    });
  }
  // Hides the base template of the same name, hence the qualified call, and stores the dialog in
  // m_dialog, on which the other helpers work. Call it before any of them.
  CRecordSetting* Open() { return m_dialog = KeysTest::Open<CRecordSetting>(); }
  // ESC from the first combo box closes the dialog (from the delay field it
  // only moves the focus on).
  void CloseByKeys() {
    FocusByKeys(m_dialog->combo(0));
    dvrtest::PressKey(KEY_ESC);
    // WA_DeleteOnClose only schedules the deletion. Without running the pending deletes the
    // QPointer would still be set and the next check would fail.
    dvrtest::FlushDeletes();
    ASSERT_TRUE(m_dialog.isNull());
  }
  // Types on the open full keyboard: digits on row 0, "<-" at row 3 column 9.
  static void TypeDigits(CSoftKeyboard* kb, const QString& digits, int erase) {
    // Expects the focus on the first key, row 0 column 0, as it is when the keyboard has just
    // opened. Three DOWN reach row 3, and LEFT wraps from column 0 to column 9.
    dvrtest::PressKeys({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_LEFT});
    ASSERT_EQ(kb->focusWidget(), kb->key(3, 9));
    // One press removes one character, so erase has to be the length of the text already in the
    // field.
    for (int i = 0; i < erase; ++i) dvrtest::PressKey(KEY_OK);
    dvrtest::PressKey(KEY_DOWN);  // row 0, column 9
    // Tracks the focused column by hand; on row 0 the digit d sits in column d. RIGHT wraps from 9
    // to 0, so "120" takes two steps (9, 0, 1), then one (2), then eight (3 to 9, 0). Pass digits
    // only: digitValue() is -1 for other characters, a column the loop never reaches.
    int column = 9;
    for (QChar c : digits) {
      while (column != c.digitValue()) {
        dvrtest::PressKey(KEY_RIGHT);
        column = (column + 1) % 10;
      }
      // Compares the tracked column with the real focus before each press, so a lost key press
      // stops the typing here instead of entering a wrong digit.
      ASSERT_EQ(kb->focusWidget(), kb->key(0, column));
      dvrtest::PressKey(KEY_OK);
    }
  }
  // Turns null when the dialog is deleted, which is how the tests tell closed from still open.
  QPointer<CRecordSetting> m_dialog;
};

// The stored values replace those of SetUp and differ from its defaults in each of the seven
// fields, so a box showing a default would be noticed.
TEST_F(RecordSettingTest, OpensWithTheStoredChoicesAndTheItemsOfEveryBox) {
  ResetSettings([](SystemConfigData& d) {
    d.m_Language = 0;
    d.m_VideoClipTime = 2;
    d.m_VideoClipTimeMd = 5;
    d.m_Compress = 0;
    d.m_PhotoQuality = 1;
    d.m_Overwrite = 1;
    d.m_RecordMode = 3;
    d.m_DelayShutdown = 45;
  });
  Open();
  EXPECT_EQ(m_dialog->title()->text(), "VIDEO SETTING");
  EXPECT_EQ(m_dialog->focusWidget(), m_dialog->combo(0));
  // Items are compared whole, including the leading and inner spaces, and their order matters: an
  // item's index is the number kept in the settings.
  const QStringList items[CRecordSetting::kCombos] = {
      {" 1  MINUTE", " 5  MINUTE", " 10 MINUTE", " 15 MINUTE", " 30 MINUTE", " 60 MINUTE"},
      {" 10 SECOND", " 30 SECOND", " 1  MINUTE", " 5  MINUTE", " 10 MINUTE", " 15 MINUTE"},
      {" H264", " H265"},
      {" HIGH", " MIDDLE", " LOW"},
      {" ENABLE", " DISABLE"},
      {" MANUAL", " POWER UP", " TIMING RECORD", " MOTION DETECTION"}};
  // The stored values from above in row order: clip time 2, motion clip time 5, codec 0, photo
  // quality 1, overwrite 1, mode 3.
  const int shown[CRecordSetting::kCombos] = {2, 5, 0, 1, 1, 3};
  const char* const labels[8] = {"  VIDEO CLIP TIME", "  VIDEO CLIP TIME(MD)", "  COMPRESS", "  PHOTO QUALITY",
                                 "  OVERWRITE",       "  RECORD MODE",         "  VIDEO QUALITY", "  DELAY SHUTDOWN"};
  for (int row = 0; row < CRecordSetting::kCombos; ++row) {
    QStringList got;
    for (int i = 0; i < m_dialog->combo(row)->count(); ++i) got << m_dialog->combo(row)->itemText(i);
    EXPECT_EQ(got, items[row]) << row;
    EXPECT_EQ(m_dialog->combo(row)->currentIndex(), shown[row]) << row;
  }
  // Eight labels for six boxes: row 6 belongs to the VIDEO QUALITY button and row 7 to the delay
  // field.
  for (int row = 0; row < 8; ++row) EXPECT_EQ(m_dialog->rowLabel(row)->text(), labels[row]);
  EXPECT_EQ(m_dialog->videoButton()->text(), "  VIDEO QUALITY");
  EXPECT_EQ(m_dialog->delayEdit()->text(), "45");
  // The focus order: the six boxes in row order, the button, the field.
  std::vector<QWidget*> order;
  for (int row = 0; row < CRecordSetting::kCombos; ++row) order.push_back(m_dialog->combo(row));
  order.push_back(m_dialog->videoButton());
  order.push_back(m_dialog->delayEdit());
  // Starts at 1 because the focus on the first box was checked right after opening.
  for (size_t i = 1; i < order.size(); ++i) {
    dvrtest::PressKey(KEY_DOWN);
    EXPECT_EQ(QApplication::focusWidget(), order[i]) << i;
  }
  // The focused row turns green with its label.
  EXPECT_EQ(m_dialog->rowLabel(5)->styleSheet(), kKwoComboFocusOutStyle);
  SavePicture(m_dialog, "record_setting_en");
}

// The seven words after closing, for some combinations of choices made by
// keys (-1: that box left alone). The file holds other values beforehand, so
// every word shows it was written, the unchanged ones too.
TEST_F(RecordSettingTest, SevenWordsAfterClosing) {
  // The columns of choose and the first six of want follow kRecordFields, so a chosen index
  // appears unchanged at the same place in want. In "manual only" the last choice, 0, turns the
  // sixth word from 1 to 0 and the others keep the stored values.
  struct Case {
    const char* name;
    int choose[CRecordSetting::kCombos];  // row order
    int32_t want[7];                      // row order, then the delay
  } cases[] = {
      {"nothing chosen", {-1, -1, -1, -1, -1, -1}, {4, 1, 1, 0, 0, 1, 30}},
      {"shortest clips, H264, low, no overwrite, motion", {0, 0, 0, 2, 1, 3}, {0, 0, 0, 2, 1, 3, 30}},
      {"longest clips, timed, the stored codec again", {5, 5, 1, 1, 0, 2}, {5, 5, 1, 1, 0, 2, 30}},
      {"manual only", {-1, -1, -1, -1, -1, 0}, {4, 1, 1, 0, 0, 0, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for every case, since the choices of the case before are now both in the file and in
    // the live block.
    ResetSettings([](SystemConfigData& d) {
      d.m_Language = 0;
      d.m_DelayShutdown = 30;
    });
    // Must come before the "before" snapshot: the comparison below would otherwise count the
    // markers themselves as changes.
    MarkFile(kRecordFields, 7);
    const std::string before = FileBytes();
    Open();
    for (int row = 0; row < CRecordSetting::kCombos; ++row)
      if (c.choose[row] >= 0) Choose(m_dialog->combo(row), c.choose[row]);
    CloseByKeys();
    const std::string after = FileBytes();
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Word(after, kRecordFields[i]), c.want[i]) << i;
    // Bytes may differ only inside the seven words; a change elsewhere would mean that closing the
    // dialog overwrote someone else's settings with other values.
    for (int off : ChangedOffsets(before, after)) EXPECT_TRUE(InFields(off, kRecordFields, 7)) << off;
    // The live block has to agree with the file, because the running program reads its settings
    // from there.
    EXPECT_EQ(Config()->m_Data.m_RecordMode, c.want[5]);
    EXPECT_EQ(Config()->m_Data.m_VideoClipTimeMd, c.want[1]);
  }
}

TEST_F(RecordSettingTest, DelayTypedOnTheKeyboardByKeys) {
  Open();
  FocusByKeys(m_dialog->delayEdit());
  dvrtest::PressKey(KEY_OK);
  // The keyboard is a window of its own, so it is found as the active window; the cast gives null
  // if OK opened nothing or something else.
  auto* kb = qobject_cast<CSoftKeyboard*>(QApplication::activeWindow());
  ASSERT_NE(kb, nullptr);
  // In the interface's own coordinates, wherever the interface is centred.
  EXPECT_EQ(kb->pos(), settings::InterfaceToScreen(CRecordSetting::kKeyboardX, CRecordSetting::kKeyboardY));
  // Both are top-level windows, so their geometries share screen coordinates and can be compared
  // directly.
  EXPECT_TRUE(m_dialog->geometry().contains(kb->geometry()));
  // Erases the stored "30" first; without the two erasures the new digits would be added to it.
  TypeDigits(kb, "120", 2);
  EXPECT_EQ(m_dialog->delayEdit()->text(), "120");
  SaveScreen(m_dialog, "record_setting_keyboard");
  dvrtest::PressKey(KEY_ESC);  // closes the keyboard only
  EXPECT_TRUE(m_dialog->isActiveWindow());
  EXPECT_EQ(QApplication::focusWidget(), m_dialog->delayEdit());
  dvrtest::PressKey(KEY_ESC);  // the field hands the focus on and keeps the dialog open
  ASSERT_FALSE(m_dialog.isNull());
  EXPECT_TRUE(m_dialog->isVisible());
  CloseByKeys();
  EXPECT_EQ(Word(FileBytes(), offsetof(SystemConfigData, m_DelayShutdown)), 120);
  EXPECT_EQ(Config()->m_Data.m_DelayShutdown, 120);
}

TEST_F(RecordSettingTest, TheFieldTakesFourDigitsAtMostAndNoLetters) {
  Open();
  FocusByKeys(m_dialog->delayEdit());
  dvrtest::PressKey(KEY_OK);
  auto* kb = qobject_cast<CSoftKeyboard*>(QApplication::activeWindow());
  ASSERT_NE(kb, nullptr);
  // All five digit keys are really pressed; the field has to drop the fifth, the 5, and keep 9876.
  TypeDigits(kb, "98765", 2);
  EXPECT_EQ(m_dialog->delayEdit()->text(), "9876");
  dvrtest::PressKeys({KEY_DOWN, KEY_OK});  // row 1, column 0: "a"
  EXPECT_EQ(m_dialog->delayEdit()->text(), "9876");
  dvrtest::PressKey(KEY_ESC);
  CloseByKeys();
  EXPECT_EQ(Word(FileBytes(), offsetof(SystemConfigData, m_DelayShutdown)), 9876);
}

// A stored delay outside 0..9999 (or a field emptied) is stored within the range.
TEST_F(RecordSettingTest, DelayStoredWithinItsRange) {
  // Covers both ends: 123456 and the largest int32_t are saved as 9999, -7 as 0. "0042" is read as
  // decimal 42, not octal, and an emptied field counts as 0.
  struct Case {
    int32_t stored;
    const char* typed;  // set into the field; null: left as shown
    int32_t want;
  } cases[] = {{123456, nullptr, 9999}, {-7, nullptr, 0},    {2147483647, nullptr, 9999},
               {30, "", 0},             {30, "0042", 42},    {30, "9999", 9999}};
  for (const Case& c : cases) {
    ResetSettings([&](SystemConfigData& d) {
      d.m_Language = 0;
      d.m_DelayShutdown = c.stored;
    });
    Open();
    // The field shows the stored number as it is, even out of range; the limit applies only to
    // what is saved, so opening and closing the dialog is enough to bring a bad value into range.
    EXPECT_EQ(m_dialog->delayEdit()->text(), QString::number(c.stored));
    if (c.typed) m_dialog->delayEdit()->setText(c.typed);
    CloseByKeys();
    EXPECT_EQ(Word(FileBytes(), offsetof(SystemConfigData, m_DelayShutdown)), c.want) << c.stored;
    EXPECT_EQ(Config()->m_Data.m_DelayShutdown, c.want);
  }
  struct Parse {
    const char* text;
    int32_t want;
  } parses[] = {{"", 0},         {"0", 0},     {"7", 7},      {"9999", 9999}, {"10000", 9999},
                {"99999999999999999999", 9999}, {"-5", 0},    {"12ab", 12},   {"ab12", 0},    {" 42 ", 42}};
  // Parsing skips surrounding spaces and stops at the first character that is no digit: "12ab"
  // gives 12 and "ab12" gives 0. Twenty nines end at 9999 instead of overflowing.
  for (const Parse& p : parses) EXPECT_EQ(CRecordSetting::ParseDelay(p.text), p.want) << p.text;
}

TEST_F(RecordSettingTest, ComboListOpenOnTheScreen) {
  Open();
  FocusByKeys(m_dialog->combo(CRecordSetting::kRecordMode));
  dvrtest::PressKey(KEY_OK);
  ASSERT_TRUE(m_dialog->combo(CRecordSetting::kRecordMode)->view()->isVisible());
  // Moves inside the open list, so the picture shows the highlight on another item than the stored
  // one.
  dvrtest::PressKey(KEY_DOWN);
  SaveScreen(m_dialog, "record_setting_list");
  dvrtest::PressKey(KEY_ESC);  // closes the list only
  EXPECT_FALSE(m_dialog->combo(CRecordSetting::kRecordMode)->view()->isVisible());
  ASSERT_FALSE(m_dialog.isNull());
}

// Languages 6 and 99 expect the English texts, the latter standing for any number without a
// translation of its own.
TEST_F(RecordSettingTest, TextsOfEveryLanguage) {
  struct Case {
    int language;
    const char* title;
    const char* delay;
    const char* motion;  // last record-mode item
    const char* clip;    // first clip item
  } cases[] = {
      {0, "VIDEO SETTING", "  DELAY SHUTDOWN", " MOTION DETECTION", " 1  MINUTE"},
      {1, "录像设置", "  延时关机", " 移动侦测", " 1  分钟"},
      {2, "RÉGLAGE VIDÉO", "  ARRÊT DIFFÉRÉ", " DÉTECTION DE MOUVEMENT", " 1  MINUTE"},
      {3, "AJUSTES DE VIDEO", "  APAGADO RETARDADO", " DETECCIÓN DE MOVIMIENTO", " 1  MINUTO"},
      {4, "VIDEOEINSTELLUNG", "  NACHLAUFZEIT", " BEWEGUNGSERKENNUNG", " 1  MINUTE"},
      {5, "USTAWIENIA VIDEO", "  OPÓŹNIONE WYŁĄCZENIE", " DETEKCJA RUCHU", " 1  MINUTA"},
      {6, "VIDEO SETTING", "  DELAY SHUTDOWN", " MOTION DETECTION", " 1  MINUTE"},
      {7, "録画設定", "  遅延シャットダウン", " 動体検知", " 1  分"},
      {99, "VIDEO SETTING", "  DELAY SHUTDOWN", " MOTION DETECTION", " 1  MINUTE"},
  };
  for (const Case& c : cases) {
    ResetSettings([&](SystemConfigData& d) { d.m_Language = c.language; });
    Open();
    EXPECT_EQ(m_dialog->title()->text(), QString::fromUtf8(c.title)) << c.language;
    EXPECT_EQ(m_dialog->rowLabel(7)->text(), QString::fromUtf8(c.delay)) << c.language;
    EXPECT_EQ(m_dialog->combo(CRecordSetting::kRecordMode)->itemText(3), QString::fromUtf8(c.motion));
    EXPECT_EQ(m_dialog->combo(CRecordSetting::kClipTime)->itemText(0), QString::fromUtf8(c.clip));
    // Every language: the same items in the same order, the codecs as they are.
    const int counts[CRecordSetting::kCombos] = {6, 6, 2, 3, 2, 4};
    // A translation with an item missing or added would shift the indexes that are stored, so the
    // counts must be equal in all languages.
    for (int row = 0; row < CRecordSetting::kCombos; ++row)
      EXPECT_EQ(m_dialog->combo(row)->count(), counts[row]) << c.language << " " << row;
    EXPECT_EQ(m_dialog->combo(CRecordSetting::kCompress)->itemText(1), " H265");
    if (c.language == 1 || c.language == 7) SavePicture(m_dialog, "record_setting_" + std::to_string(c.language));
    CloseAllWindows();
  }
}

// ------------------------------------------------------ video parameters

class VideoParameterTest : public RecordSettingTest {
 protected:
  // Opened by keys from the record settings' VIDEO QUALITY button.
  CVideoParameterSetting* OpenFromRecord() {
    // Leaves two dialogs open, the record settings with the video parameters as their child. If
    // the button opened nothing, m_video stays null, so callers assert it before going on.
    Open();
    FocusByKeys(m_dialog->videoButton());
    dvrtest::PressKey(KEY_OK);
    auto* video = qobject_cast<CVideoParameterSetting*>(QApplication::activeWindow());
    EXPECT_NE(video, nullptr);
    if (!video) return nullptr;
    EXPECT_EQ(video->parentWidget(), m_dialog.data());
    m_video = video;
    return video;
  }
  // ESC from a combo box closes the video parameters; the record settings stay.
  void CloseVideoByKeys() {
    // Needs the focus on a combo box whose list is closed; with an open list, ESC would close just
    // the list.
    dvrtest::PressKey(KEY_ESC);
    dvrtest::FlushDeletes();
    ASSERT_TRUE(m_video.isNull());
    ASSERT_FALSE(m_dialog.isNull());
    // The record settings must be active again, or the keys that CloseByKeys sends next would not
    // reach them.
    EXPECT_TRUE(m_dialog->isActiveWindow());
  }
  QPointer<CVideoParameterSetting> m_video;
};

TEST_F(VideoParameterTest, OpensFromTheRecordSettingsWithTheStoredChoices) {
  ResetSettings([](SystemConfigData& d) {
    d.m_Language = 0;
    d.m_FrameRate[0] = 4;
    d.m_FrameRate[1] = 1;
    d.m_VideoQuality[0] = 0;
    d.m_VideoQuality[1] = 3;
    d.m_RecordDisable[1] = 1;
  });
  OpenFromRecord();
  ASSERT_TRUE(m_video);
  // Centred over the interface.
  EXPECT_EQ(m_video->pos(), QPoint(120, 120));
  // This size also explains the position: (800 - 560) / 2 = 120 and (600 - 360) / 2 = 120.
  EXPECT_EQ(m_video->size(), QSize(560, 360));
  const char* const headers[4] = {"CH", "FRAME RATE", "QUALITY", "RECORD"};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(m_video->header(c)->text(), headers[c]);
  // One row per camera, with frame rate, quality and record as columns, whereas the file keeps
  // both cameras of a field side by side. Camera 2 thus reads 1, 3, 1 from the second element of
  // each array.
  const int shown[2][3] = {{4, 0, 0}, {1, 3, 1}};
  for (int cam = 0; cam < 2; ++cam)
    for (int col = 0; col < 3; ++col) EXPECT_EQ(m_video->combo(cam, col)->currentIndex(), shown[cam][col]);
  EXPECT_EQ(m_video->combo(0, 0)->itemText(0), "PAL-25FPS NTSC-30FPS");
  EXPECT_EQ(m_video->combo(0, 0)->itemText(4), "5FPS");
  // Levels count down while the index counts up: index 0 is level 5 and index 4 is level 1.
  EXPECT_EQ(m_video->combo(1, 1)->itemText(0), " LEVEL 5");
  EXPECT_EQ(m_video->combo(1, 1)->itemText(4), " LEVEL 1");
  EXPECT_EQ(m_video->combo(1, 2)->itemText(1), " DISABLE");
  // Focus order: camera 1's three boxes, then camera 2's.
  EXPECT_EQ(QApplication::focusWidget(), m_video->combo(0, 0));
  const std::pair<int, int> order[] = {{0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}};
  for (auto [cam, col] : order) {
    dvrtest::PressKey(KEY_DOWN);
    EXPECT_EQ(QApplication::focusWidget(), m_video->combo(cam, col));
  }
  SaveScreen(m_dialog, "video_parameters_en");
}

TEST_F(VideoParameterTest, OpenAndCloseWritesNothing) {
  // With markers in the file, even a save of unchanged values would show as a difference.
  MarkFile(kVideoFields, 6);
  const std::string before = FileBytes();
  OpenFromRecord();
  ASSERT_TRUE(m_video);
  dvrtest::PressKeys({KEY_DOWN, KEY_DOWN, KEY_UP});  // moving writes nothing
  CloseVideoByKeys();
  // Compared while the record settings are still open, because closing those does write their own
  // words.
  EXPECT_EQ(FileBytes(), before);
}

// The six words after a change, all written whichever box was used. The file
// holds other values beforehand.
TEST_F(VideoParameterTest, AChangeWritesTheSixWords) {
  // want goes by field first and camera second: for camera 2 at level 1, index 4 lands in the
  // fourth word. The last case picks the item already shown, which still counts as a change and
  // must replace all six markers.
  struct Case {
    const char* name;
    int cam, col, index;
    int32_t want[6];  // frame rate 1, 2, quality 1, 2, record 1, 2
  } cases[] = {
      {"camera 2 not recorded", 1, CVideoParameterSetting::kRecord, 1, {0, 0, 2, 2, 0, 1}},
      {"camera 1 at 5 fps", 0, CVideoParameterSetting::kFrameRate, 4, {4, 0, 2, 2, 0, 0}},
      {"camera 2 at level 1", 1, CVideoParameterSetting::kQuality, 4, {0, 0, 2, 4, 0, 0}},
      {"the shown item again", 0, CVideoParameterSetting::kQuality, 2, {0, 0, 2, 2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSettings([](SystemConfigData& d) { d.m_Language = 0; });
    MarkFile(kVideoFields, 6);
    const std::string before = FileBytes();
    OpenFromRecord();
    ASSERT_TRUE(m_video);
    Choose(m_video->combo(c.cam, c.col), c.index);
    CloseVideoByKeys();
    const std::string after = FileBytes();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Word(after, kVideoFields[i]), c.want[i]) << i;
    for (int off : ChangedOffsets(before, after)) EXPECT_TRUE(InFields(off, kVideoFields, 6)) << off;
    EXPECT_EQ(Config()->m_Data.m_RecordDisable[1], c.want[5]);
    // The record settings underneath write only their own words.
    const std::string mid = FileBytes();
    // From the mid snapshot on, only the record dialog can write, so its closing must leave the
    // video words just saved untouched.
    CloseByKeys();
    for (int off : ChangedOffsets(mid, FileBytes())) EXPECT_TRUE(InFields(off, kRecordFields, 7)) << off;
  }
}

// A stored value outside a box's items shows nothing; a change elsewhere
// keeps that value instead of writing -1, which the recorder would use as an
// index.
TEST_F(VideoParameterTest, AValueOutsideTheItemsIsKept) {
  // The values 9, -3 and 7 have no item in their boxes, one in each column and spread over both
  // cameras.
  ResetSettings([](SystemConfigData& d) {
    d.m_Language = 0;
    d.m_FrameRate[0] = 9;
    d.m_VideoQuality[1] = -3;
    d.m_RecordDisable[0] = 7;
  });
  OpenFromRecord();
  ASSERT_TRUE(m_video);
  EXPECT_EQ(m_video->combo(0, CVideoParameterSetting::kFrameRate)->currentIndex(), -1);
  EXPECT_EQ(m_video->combo(1, CVideoParameterSetting::kQuality)->currentIndex(), -1);
  EXPECT_EQ(m_video->combo(0, CVideoParameterSetting::kRecord)->currentIndex(), -1);
  Choose(m_video->combo(1, CVideoParameterSetting::kFrameRate), 2);
  CloseVideoByKeys();
  const std::string after = FileBytes();
  // Only the second word, camera 2's frame rate, was chosen. 9, -3 and 7 survive as stored; the
  // third and sixth words, 2 and 0, are ordinary defaults.
  const int32_t want[6] = {9, 2, 2, -3, 7, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Word(after, kVideoFields[i]), want[i]) << i;
  EXPECT_EQ(Config()->m_Data.m_FrameRate[0], 9);
  EXPECT_EQ(Config()->m_Data.m_VideoQuality[1], -3);
}

TEST_F(VideoParameterTest, ComboListOpenOnTheScreen) {
  OpenFromRecord();
  ASSERT_TRUE(m_video);
  FocusByKeys(m_video->combo(0, CVideoParameterSetting::kQuality));
  dvrtest::PressKey(KEY_OK);
  ASSERT_TRUE(m_video->combo(0, CVideoParameterSetting::kQuality)->view()->isVisible());
  // The record dialog is the bottom layer; SaveScreen adds the video parameters and then the open
  // list by their rank.
  SaveScreen(m_dialog, "video_parameters_list");
  dvrtest::PressKey(KEY_ESC);
  EXPECT_FALSE(m_video.isNull());
}

TEST_F(VideoParameterTest, TextsOfEveryLanguage) {
  struct Case {
    int language;
    const char* frameRate;
    const char* quality;  // the header
    const char* level5;
    const char* disable;
  } cases[] = {
      {0, "FRAME RATE", "QUALITY", " LEVEL 5", " DISABLE"},
      {1, "帧率", "画质", " 等级 5", " 禁用"},
      {2, "FRÉQUENCE D'IMAGE", "QUALITÉ", " NIVEAU 5", " NON"},
      {3, "CUADROS POR SEGUNDO", "CALIDAD", " NIVEL 5", " NO"},
      {4, "BILDRATE", "QUALITÄT", " STUFE 5", " AUS"},
      {5, "WSKAŹNIK", "JAKOŚĆ", " POZIOM 5", " WYŁĄCZ"},
      {6, "FRAME RATE", "QUALITY", " LEVEL 5", " DISABLE"},
      {7, "フレームレート", "画質", " レベル 5", " 無効"},
  };
  for (const Case& c : cases) {
    ResetSettings([&](SystemConfigData& d) { d.m_Language = c.language; });
    OpenFromRecord();
    ASSERT_TRUE(m_video);
    // Header 0 is the camera column, so the translated titles begin at 1.
    EXPECT_EQ(m_video->header(1)->text(), QString::fromUtf8(c.frameRate)) << c.language;
    EXPECT_EQ(m_video->header(2)->text(), QString::fromUtf8(c.quality)) << c.language;
    EXPECT_EQ(m_video->combo(0, 1)->itemText(0), QString::fromUtf8(c.level5));
    EXPECT_EQ(m_video->combo(1, 2)->itemText(1), QString::fromUtf8(c.disable));
    EXPECT_EQ(m_video->combo(0, 1)->count(), 5);
    // The frame rate items are not translated and must read the same in every language.
    EXPECT_EQ(m_video->combo(1, 0)->itemText(0), "PAL-25FPS NTSC-30FPS");
    if (c.language == 1 || c.language == 7)
      SaveScreen(m_dialog, "video_parameters_" + std::to_string(c.language));
    // Closes both dialogs at once, so the next language starts from newly built ones.
    CloseAllWindows();
  }
}

}  // namespace

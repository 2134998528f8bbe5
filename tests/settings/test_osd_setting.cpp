// The OSD text dialog, driven by the remote's keys; its file read back.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "common/keycodes.h"
#include "tests/settings/settings_test_util.h"
#include "ui/settings/OsdSetting.h"
#include "ui/settings/OsdXmlFile.h"

using namespace settingstest;

namespace {

// Drives a COsdSetting dialog and checks both its widgets and the bytes it leaves on disk. A test
// may first seed the file, through osdxml::Save or as raw bytes, then opens the dialog, which
// loads it. Texts are set on the widgets directly, while moving the focus, saving and leaving go
// through key presses. The file is compared only after the dialog has closed. All tests share one
// path, so the fixture deletes the file before each of them.
std::string FilePath() { return osdxml::FilePath(); }

class OsdSettingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings([](SystemConfigData& d) { d.m_Language = 0; });
    ::unlink(FilePath().c_str());
  }
  void TearDown() override { CloseAllWindows(); }
  // Ownership passes to Qt: the dialog has no parent and deletes itself on close, so m_dialog is
  // the pointer to test afterwards. The returned raw pointer dangles once the dialog is gone.
  COsdSetting* Open() {
    auto* d = new COsdSetting(nullptr);
    d->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = d;
    EXPECT_TRUE(dvrtest::ShowActive(d));
    return d;
  }
  // Presses DOWN until w has the focus.
  void FocusByKeys(QWidget* w) {
    // Ten presses bound the walk, so a widget outside the focus chain fails the check below
    // instead of looping forever. The loop also ends if a key closes the dialog.
    for (int i = 0; i < 10 && m_dialog && m_dialog->focusWidget() != w; ++i) dvrtest::PressKey(KEY_DOWN);
    ASSERT_EQ(m_dialog->focusWidget(), w);
  }
  void SaveByKeys() {
    FocusByKeys(m_dialog->saveButton());
    dvrtest::PressKey(KEY_OK);
    // Delete-on-close only queues the deletion; m_dialog becomes null once the queued deletes have
    // run.
    dvrtest::FlushDeletes();
  }
  std::string FileBytes() const { return dvrtest::ReadFile(FilePath()); }

  // Turns null by itself when the dialog is destroyed, which is how the tests see that it closed.
  QPointer<COsdSetting> m_dialog;
};

TEST_F(OsdSettingTest, AMissingFileOpensEmptyWithTheFocusInTheText) {
  Open();
  EXPECT_EQ(m_dialog->upperLeftEdit()->text(), "");
  EXPECT_EQ(m_dialog->bottomLeftEdit()->text(), "");
  EXPECT_EQ(m_dialog->textInput()->toPlainText(), "");
  EXPECT_EQ(m_dialog->focusWidget(), m_dialog->textInput());
  EXPECT_EQ(m_dialog->size(), QSize(800, 600));
  EXPECT_EQ(m_dialog->upperLeftEdit()->maxLength(), 40);
  EXPECT_EQ(m_dialog->bottomLeftEdit()->maxLength(), 40);
  EXPECT_EQ(m_dialog->textInput()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  // 48 + 704 = 752, which leaves the same 48 pixels on the right of the 800 wide dialog.
  EXPECT_EQ(m_dialog->textInput()->geometry(), QRect(48, 150, 704, 320));
  // ESC writes nothing.
  dvrtest::PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  EXPECT_TRUE(m_dialog.isNull());
  EXPECT_FALSE(dvrtest::FileExists(FilePath()));
}

TEST_F(OsdSettingTest, SaveByKeysAndReadBack) {
  // The three texts go in the order upper left, bottom left, free text.
  ASSERT_TRUE(osdxml::Save(FilePath(), {"Bus 7", "", "old"}));
  Open();
  EXPECT_EQ(m_dialog->upperLeftEdit()->text(), "Bus 7");
  EXPECT_EQ(m_dialog->textInput()->toPlainText(), "old");
  m_dialog->upperLeftEdit()->setText(QString::fromUtf8("京A·12345 & <co>"));
  m_dialog->bottomLeftEdit()->setText(QString::fromUtf8("Kraków \"2\""));
  // The trailing blank lines and the four-byte emoji must survive the round trip unchanged.
  m_dialog->textInput()->setPlainText(QString::fromUtf8("first line\nzweite Zeile 🚗\n\n"));
  SaveByKeys();
  EXPECT_TRUE(m_dialog.isNull());  // SAVE closes
  // Compared byte for byte: &, < and > are escaped, while quotes, line breaks and UTF-8 characters
  // are written as they are.
  EXPECT_EQ(FileBytes(),
            "<OsdXml><UpperLeftText_KEY>京A·12345 &amp; &lt;co&gt;</UpperLeftText_KEY>"
            "<BottomLeftText_KEY>Kraków \"2\"</BottomLeftText_KEY>"
            "<TextInput_KEY>first line\nzweite Zeile 🚗\n\n</TextInput_KEY></OsdXml>");
  // No temporary file may stay beside the saved one.
  EXPECT_FALSE(dvrtest::FileExists(FilePath() + ".tmp"));
  Open();
  EXPECT_EQ(m_dialog->upperLeftEdit()->text(), QString::fromUtf8("京A·12345 & <co>"));
  EXPECT_EQ(m_dialog->bottomLeftEdit()->text(), QString::fromUtf8("Kraków \"2\""));
  EXPECT_EQ(m_dialog->textInput()->toPlainText(), QString::fromUtf8("first line\nzweite Zeile 🚗\n\n"));
}

// Empty texts still produce their elements, so a saved file has the same three-part structure
// whatever was filled in.
TEST_F(OsdSettingTest, SaveWithEmptyFieldsWritesThreeEmptyElements) {
  Open();
  SaveByKeys();
  EXPECT_EQ(FileBytes(),
            "<OsdXml><UpperLeftText_KEY></UpperLeftText_KEY><BottomLeftText_KEY></BottomLeftText_KEY>"
            "<TextInput_KEY></TextInput_KEY></OsdXml>");
}

TEST_F(OsdSettingTest, CancelAndEscWriteNothing) {
  ASSERT_TRUE(osdxml::Save(FilePath(), {"a", "b", "c"}));
  const std::string before = FileBytes();
  Open();
  // The edit makes the check meaningful: an unwanted save would now change the bytes.
  m_dialog->upperLeftEdit()->setText("changed");
  FocusByKeys(m_dialog->cancelButton());
  dvrtest::PressKey(KEY_OK);
  dvrtest::FlushDeletes();
  EXPECT_TRUE(m_dialog.isNull());
  EXPECT_EQ(FileBytes(), before);
  Open();
  m_dialog->textInput()->setPlainText("changed");
  dvrtest::PressKey(KEY_ESC);  // from the text input
  dvrtest::FlushDeletes();
  EXPECT_TRUE(m_dialog.isNull());
  EXPECT_EQ(FileBytes(), before);
}

// Whatever is typed, the file holds a document that reads back whole.
TEST_F(OsdSettingTest, TheFreeTextIsBoundedSoTheFileReadsBackWhole) {
  Open();
  // Each & takes five bytes once escaped, so the 40 that a field keeps fill 200 bytes of the file.
  const QString line = QString(60, QLatin1Char('&'));
  m_dialog->upperLeftEdit()->setText(line);
  m_dialog->bottomLeftEdit()->setText(line);
  EXPECT_EQ(m_dialog->upperLeftEdit()->text().size(), 40);
  // Emoji are two units each and 4 bytes: the cut keeps whole characters.
  QString text = QString::fromUtf8("🚗").repeated(int(osdxml::kTextInputMax / 4) + 100);
  // The single x puts each emoji's first unit at an odd index, so a cut after an even number of
  // units would split a pair.
  text.prepend(QLatin1Char('x'));
  m_dialog->textInput()->setPlainText(text);
  const QString kept = m_dialog->textInput()->toPlainText();
  const std::string keptUtf8 = kept.toUtf8().toStdString();
  EXPECT_LE(osdxml::EscapedSize(keptUtf8), osdxml::kTextInputMax);
  // Together with the check above, this shows the cut is as late as possible. The kept text is 1 +
  // 4n bytes, so with a limit divisible by four it ends 3 bytes short, where another emoji no
  // longer fits.
  EXPECT_GT(osdxml::EscapedSize(keptUtf8), osdxml::kTextInputMax - 4);
  // Only the end may be dropped; what is kept is an unchanged beginning of the input.
  EXPECT_TRUE(text.startsWith(kept));
  // A high surrogate at the end would be half a character, which has no valid UTF-8 form.
  EXPECT_FALSE(kept.back().isHighSurrogate());
  SaveByKeys();
  const std::string bytes = FileBytes();
  EXPECT_LE(bytes.size(), osdxml::kFileMax);
  osdxml::OsdTexts back;
  ASSERT_TRUE(osdxml::Load(FilePath(), &back));
  // Loading undoes the escaping: 40 plain ampersands come back, not their 200 escaped bytes.
  EXPECT_EQ(back.upperLeft, std::string(40, '&'));
  EXPECT_EQ(back.textInput, keptUtf8);
  // A longer text in the file than the fields take is cut to them.
  ASSERT_TRUE(osdxml::Save(FilePath(), {std::string(50, 'u'), "b", "t"}));
  Open();
  EXPECT_EQ(m_dialog->upperLeftEdit()->text(), QString(40, QLatin1Char('u')));
}

TEST_F(OsdSettingTest, ADamagedFileFillsNothingAndStaysUntilSaved) {
  // The first element is complete and the second is cut off. Loading is all or nothing, so even
  // the intact first text must not appear in the dialog.
  const std::string damaged =
      "<OsdXml><UpperLeftText_KEY>kept?</UpperLeftText_KEY><BottomLeftText_KEY>cut he";
  ASSERT_TRUE(dvrtest::WriteFile(FilePath(), damaged));
  Open();
  EXPECT_EQ(m_dialog->upperLeftEdit()->text(), "");
  EXPECT_EQ(m_dialog->bottomLeftEdit()->text(), "");
  EXPECT_EQ(m_dialog->textInput()->toPlainText(), "");
  dvrtest::PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  // Opening and leaving with ESC must not rewrite or remove the damaged file.
  EXPECT_EQ(FileBytes(), damaged);
  Open();
  m_dialog->textInput()->setPlainText("new");
  SaveByKeys();
  osdxml::OsdTexts back;
  ASSERT_TRUE(osdxml::Load(FilePath(), &back));
  EXPECT_EQ(back.textInput, "new");
  // The save replaces the whole file from the fields, and upper left was shown empty, so "kept?"
  // is gone.
  EXPECT_EQ(back.upperLeft, "");
}

TEST_F(OsdSettingTest, TextsByLanguage) {
  struct Case {
    int language;
    const char* title;
    const char* upper;
    const char* bottom;
    const char* save;
    const char* cancel;
  };
  // Labels are matched whole, so the leading spaces of some titles count, as does the full-width
  // colon that ends the bottom label in every language, unlike the upper one. Languages 6 and 8
  // expect the English texts of 0.
  const Case cases[] = {
      {0, "OSD SETTING", "Upper left text:", "Bottom left text：", "SAVE", "CANCEL"},
      {6, "OSD SETTING", "Upper left text:", "Bottom left text：", "SAVE", "CANCEL"},
      {8, "OSD SETTING", "Upper left text:", "Bottom left text：", "SAVE", "CANCEL"},
      {1, "OSD 设置", "左上角文字:", "左下角文字：", "保存", "取消"},
      {2, " RÉGLAGE DE L'OSD", "Texte en haut à gauche:", "Texte en bas à gauche：", "ENREGISTRER", "ANNULER"},
      {3, " CONFIGURACIÓN OSD", "Texto superior izquierdo:", "Texto inferior izquierdo：", "GUARDAR", "CANCELAR"},
      {4, " OSD-EINSTELLUNG", "Text oben links:", "Text unten links：", "SPEICHERN", "ABBRECHEN"},
      {5, " USTAWIENIA OSD", "Tekst lewy górny:", "Tekst lewy dolny：", "ZAPISZ", "ANULUJ"},
      {7, "OSD設定", "左上テキスト:", "左下テキスト：", "保存", "キャンセル"},
  };
  // Gives the fields some content for the saved pictures.
  ASSERT_TRUE(osdxml::Save(FilePath(), {"京A·12345", "CAM 1", "Line one\nLine two"}));
  for (const Case& c : cases) {
    ResetSettings([&](SystemConfigData& d) { d.m_Language = c.language; });
    // Built after the reset so that it takes up the new language. It lives on the stack, without
    // Open() and its delete-on-close, and is destroyed at the end of each round.
    COsdSetting d(nullptr);
    QStringList labels;
    for (QLabel* l : d.findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains(QString::fromUtf8(c.title))) << c.language;
    EXPECT_TRUE(labels.contains(QString::fromUtf8(c.upper))) << c.language;
    EXPECT_TRUE(labels.contains(QString::fromUtf8(c.bottom))) << c.language;
    EXPECT_EQ(d.saveButton()->text(), QString::fromUtf8(c.save)) << c.language;
    EXPECT_EQ(d.cancelButton()->text(), QString::fromUtf8(c.cancel)) << c.language;
    // 6 and 8 expect the same texts as 0, so their pictures are left out.
    if (c.language != 6 && c.language != 8) SavePicture(&d, "osd_setting_" + std::to_string(c.language));
  }
}

}  // namespace

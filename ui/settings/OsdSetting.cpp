/*
 * Shows a dialog with three text fields, fills them from the OSD text file and writes them back
 * when SAVE is pressed. The constructor builds the widgets, copies the configuration for its
 * language and then loads the file. Changes of the free text go through boundTextInput, while the
 * two line edits are limited by length; together these limits keep the document that osdxml::Save
 * builds within the file's size.
 */
#include "ui/settings/OsdSetting.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>

#include "common/keycodes.h"
#include "common/log.h"
#include "ui/settings/OsdXmlFile.h"
#include "ui/settings/SettingsCommon.h"

namespace {
using settings::kColumns;

constexpr const char* kOrange = "color: rgb(255, 150, 40);";
constexpr const char* kWhite = "color: rgb(255, 255, 255);";

// kTexts fills these members by position, so the members and the rows of the table must stay in
// the same order.
struct Texts {
  const char* title[kColumns];
  const char* upperLeft[kColumns];
  const char* bottomLeft[kColumns];
  const char* save[kColumns];
  const char* cancel[kColumns];
};
// English, Chinese, French, Spanish, German, Polish, Japanese. The bottom
// label ends in a full-width colon.
const Texts kTexts = {
    {"OSD SETTING", "OSD 设置", " RÉGLAGE DE L'OSD", " CONFIGURACIÓN OSD", " OSD-EINSTELLUNG", " USTAWIENIA OSD",
     "OSD設定"},
    {"Upper left text:", "左上角文字:", "Texte en haut à gauche:", "Texto superior izquierdo:", "Text oben links:",
     "Tekst lewy górny:", "左上テキスト:"},
    {"Bottom left text：", "左下角文字：", "Texte en bas à gauche：", "Texto inferior izquierdo：", "Text unten links：",
     "Tekst lewy dolny：", "左下テキスト："},
    {"SAVE", "保存", "ENREGISTRER", "GUARDAR", "SPEICHERN", "ZAPISZ", "保存"},
    {"CANCEL", "取消", "ANNULER", "CANCELAR", "ABBRECHEN", "ANULUJ", "キャンセル"},
};

QLabel* MakeLabel(QWidget* parent, int x, int y, int w, int h) {
  auto* l = new QLabel(parent);
  l->setGeometry(x, y, w, h);
  l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  l->setStyleSheet(kOrange);
  return l;
}

QLineEdit* MakeLineEdit(QWidget* parent, int x, int y) {
  auto* e = new QLineEdit(parent);
  e->setGeometry(x, y, 392, 30);
  // The space left for the free text is computed from this limit: 40 units of at most 5 bytes make
  // 200 bytes for each line edit.
  e->setMaxLength(osdxml::kLineMaxChars);
  return e;
}

QPushButton* MakeButton(QWidget* parent, int x, int y) {
  auto* b = new QPushButton(parent);
  b->setGeometry(x, y, 120, 30);
  b->setStyleSheet(kWhite);
  return b;
}
}  // namespace

COsdSetting::COsdSetting(QWidget* parent) : CWindowBase(parent, false) {
  setWindowFlags(Qt::SplashScreen);
  setStyleSheet(settings::kMenuStyle);
  setFixedSize(800, 600);
  // Created in focus order.
  m_TitleLabel = MakeLabel(this, 48, 50, 710, 30);
  m_UpperLeftLabel = MakeLabel(this, 48, 100, 260, 30);
  m_UpperLeftEdit = MakeLineEdit(this, 360, 100);
  m_TextInput = new QTextEdit(this);
  m_TextInput->setGeometry(48, 150, 704, 320);
  m_TextInput->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_TextInput->setCursorWidth(2);
  m_BottomLeftLabel = MakeLabel(this, 48, 490, 260, 30);
  m_BottomLeftEdit = MakeLineEdit(this, 360, 490);
  m_SaveButton = MakeButton(this, 180, 540);
  connect(m_SaveButton, &QPushButton::clicked, this, &COsdSetting::btn_save);
  m_CancelButton = MakeButton(this, 500, 540);
  connect(m_CancelButton, &QPushButton::clicked, this, &COsdSetting::btn_cancel);
  // Connected before the file is loaded, so loaded text is bounded in the same way as typed text.
  connect(m_TextInput, &QTextEdit::textChanged, this, &COsdSetting::boundTextInput);
  // Must come before languageChange, which takes the language from this copy.
  m_Config = CSystemConfig::GetInstance()->Copy();
  languageChange();

  osdxml::OsdTexts texts;
  if (osdxml::Load(osdxml::FilePath(), &texts)) {
    m_UpperLeftEdit->setText(QString::fromUtf8(texts.upperLeft.c_str()));
    m_BottomLeftEdit->setText(QString::fromUtf8(texts.bottomLeft.c_str()));
    m_TextInput->setPlainText(QString::fromUtf8(texts.textInput.c_str()));
  }
  m_TextInput->setFocus();
}

COsdSetting::~COsdSetting() = default;

void COsdSetting::languageChange() {
  const int lang = m_Config.m_Language;
  m_TitleLabel->setText(settings::Text(kTexts.title, lang));
  m_UpperLeftLabel->setText(settings::Text(kTexts.upperLeft, lang));
  m_BottomLeftLabel->setText(settings::Text(kTexts.bottomLeft, lang));
  m_SaveButton->setText(settings::Text(kTexts.save, lang));
  m_CancelButton->setText(settings::Text(kTexts.cancel, lang));
}

// The limit applies to the escaped UTF-8 bytes, not to the characters. With kTextInputMax at 9712,
// a text of 2000 "&" would take 10000 bytes and is cut to 1942 of them, which take 9710.
void COsdSetting::boundTextInput() {
  if (m_Bounding) return;
  const QString text = m_TextInput->toPlainText();
  if (osdxml::EscapedSize(text.toUtf8().toStdString()) <= osdxml::kTextInputMax) return;
  // The longest start of whole characters that fits.
  size_t used = 0;
  // Counts UTF-16 units, as QString does, while used counts escaped bytes.
  int keep = 0;
  while (keep < text.size()) {
    // A surrogate pair is measured and kept as one character of two units. Cutting between its
    // halves would leave a lone surrogate that has no valid UTF-8 form.
    const int n = text.at(keep).isHighSurrogate() && keep + 1 < text.size() && text.at(keep + 1).isLowSurrogate()
                      ? 2
                      : 1;
    const size_t bytes = osdxml::EscapedSize(text.mid(keep, n).toUtf8().toStdString());
    if (used + bytes > osdxml::kTextInputMax) break;
    used += bytes;
    keep += n;
  }
  // setPlainText emits textChanged and so calls this slot again; the flag makes that nested call
  // return at once.
  m_Bounding = true;
  m_TextInput->setPlainText(text.left(keep));
  // setPlainText puts the cursor back at the start, so it is moved to the end for typing to go on
  // there.
  m_TextInput->moveCursor(QTextCursor::End);
  m_Bounding = false;
}

void COsdSetting::btn_save() {
  osdxml::OsdTexts texts;
  texts.upperLeft = m_UpperLeftEdit->text().toUtf8().toStdString();
  texts.bottomLeft = m_BottomLeftEdit->text().toUtf8().toStdString();
  texts.textInput = m_TextInput->toPlainText().toUtf8().toStdString();
  // A failed write is only logged; the dialog closes either way.
  if (!osdxml::Save(osdxml::FilePath(), texts)) DVR_ERROR("OSD texts not saved");
  close();
}

void COsdSetting::btn_cancel() { close(); }

void COsdSetting::keyPressEvent(QKeyEvent* e) {
  if (e->key() == KEY_ESC) {
    close();
    return;
  }
  CWindowBase::keyPressEvent(e);
}

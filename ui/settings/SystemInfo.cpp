/*
 * A read-only window with a title and two rows, each a caption on the left and its value on the
 * right. The constructor makes the labels, copies the settings for their language and lets
 * languageChange() fill in the texts. Both values are fixed when the program is built.
 */
#include "ui/settings/SystemInfo.h"

#include <QLabel>

#include "ui/settings/SettingsCommon.h"

#include "build_date.h"

#ifndef DVR_BUILD_DATE
#error "DVR_BUILD_DATE comes from the build"
#endif

namespace {
using settings::kColumns;

// One row per label, one entry per language in the order of settings::TextColumn; a changed order
// there would show the wrong language.
struct Texts {
  const char* title[kColumns];
  const char* date[kColumns];
  const char* version[kColumns];
};
// English, Chinese, French, Spanish, German, Polish, Japanese.
const Texts kTexts = {
    {"SYSTEM INFO", "系统信息", "INFORMATION SYSTÈME", "INFO", "SYSTEMINFORMATIONEN", "INFORMACJE O SYSTEMIE",
     "システム情報"},
    {"Compilation Date :", "固件编译日期 :", "DATE DE COMPILATION :", "FECHA DE COMPILACIÓN :", "Erstellungsdatum :",
     "Data kompilacji :", "編集日："},
    {"Firmware Version :", "固件版本 :", "VERSION DU FIRMWARE :", "VERSIÓN DE FIRMWARE :", "Firmware Version :",
     "Wer.oprogramowania :", "F/Wバージョン:"},
};

QLabel* Label(QWidget* parent, int x, int y, int w, int h, const char* style) {
  auto* l = new QLabel(parent);
  l->setGeometry(x, y, w, h);
  l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  l->setStyleSheet(style);
  return l;
}
}  // namespace

CSystemInfo::CSystemInfo(QWidget* parent) : CWindowBase(parent, false) {
  setWindowFlags(Qt::SplashScreen);
  setStyleSheet(settings::kDialogStyle);
  m_Title = Label(this, 30, 20, 320, 30, settings::kTitleStyle);
  m_DateCaption = Label(this, 30, 130, 240, 30, settings::kClearStyle);
  m_VersionCaption = Label(this, 30, 170, 240, 30, settings::kClearStyle);
  m_DateValue = Label(this, 280, 130, 240, 30, settings::kValueStyle);
  m_VersionValue = Label(this, 280, 170, 240, 30, settings::kValueStyle);
  // Needed before languageChange(), which reads the language from this copy.
  m_Config = CSystemConfig::GetInstance()->Copy();
  setFixedSize(540, 288);
  languageChange();
}

CSystemInfo::~CSystemInfo() = default;

QString CSystemInfo::VersionText() {
  QString v = QStringLiteral("VUDO");
  v += QStringLiteral(".2");
  v += QStringLiteral(".9");
  v += QStringLiteral(".230419");
  v += QStringLiteral("_Release");
  return v;
}

// QStringLiteral accepts only a string literal, so the macro must expand to quoted text.
QString CSystemInfo::BuildDate() { return QStringLiteral(DVR_BUILD_DATE); }

void CSystemInfo::languageChange() {
  const int lang = m_Config.m_Language;
  m_Title->setText(settings::Text(kTexts.title, lang));
  m_DateCaption->setText(settings::Text(kTexts.date, lang));
  m_VersionCaption->setText(settings::Text(kTexts.version, lang));
  // The values do not depend on the language; they are set here because this is where the labels
  // get their text.
  m_DateValue->setText(BuildDate());
  m_VersionValue->setText(VersionText());
}

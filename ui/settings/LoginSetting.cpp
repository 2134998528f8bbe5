/*
 * Shows the login switch and two password fields, filled from a copy of the settings, and writes
 * them back only through save(). Until then the edits live in the widgets alone, so cancel() just
 * closes the window. A failed check in save() leaves the dialog open with the error text, while a
 * successful one updates the live settings, saves them and closes. The key handler passes the
 * arrow keys of the device on to the focused widget as Qt keys.
 */
#include "ui/settings/LoginSetting.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <cstring>

#include "common/keycodes.h"
#include "ui/base/CustomWidgets.h"
#include "ui/settings/SettingsCommon.h"

namespace {
using settings::kColumns;

// The rows of kTexts are matched to these members by position, so a new member needs its row at
// the same place.
struct Texts {
  const char* title[kColumns];
  const char* enable[kColumns];
  const char* password[kColumns];
  const char* verify[kColumns];
  const char* yes[kColumns];
  const char* no[kColumns];
  const char* save[kColumns];
  const char* cancel[kColumns];
  const char* error[kColumns];
};
// English, Chinese, French, Spanish, German, Polish, Japanese.
const Texts kTexts = {
    {"LOGIN", "登录设置", "CONNEXION", "ACCESO", "ANMELDUNG", "ZALOGUJ SIE", "ログイン"},
    {"ENABLE", "启用", "ACTIVER", "ACTIVAR", "AKTIVIEREN", "WŁĄCZ", "有効"},
    {"PASSWORD", "密码", "MOT DE PASSE", "CONTRASEÑA", "PASSWORT", "HASŁO", "パスワード"},
    {"VERIFY", "确认密码", "VÉRIFIER", "VERIFICAR", "BESTÄTIGEN", "POTWIERDŹ", "確認"},
    {"YES", "是", "OUI", "SÍ", "JA", "TAK", "はい"},
    {"NO", "否", "NON", "NO", "NEIN", "NIE", "いいえ"},
    {"SAVE", "保存", "ENREGISTRER", "GUARDAR", "SPEICHERN", "ZAPISZ", "保存"},
    {"CALCEL", "取消", "ANNULER", "CANCELAR", "ABBRECHEN", "ANULUJ", "キャンセル"},
    {"VALIDATION ERROR", "验证错误", "ERREUR DE VALIDATION", "ERROR DE VALIDACION", "VALIDIERUNGSFEHLER",
     "BŁĄD WALIDACJI", "検証エラー"},
};

QLabel* Label(QWidget* parent, int x, int y, int w, int h, const char* style) {
  auto* l = new QLabel(parent);
  l->setGeometry(x, y, w, h);
  l->setStyleSheet(style);
  return l;
}

// The length limit counts characters, not bytes, so save() still has to check the UTF-8 size.
CKeyLineedit* PasswordField(QWidget* parent, int y) {
  auto* f = new CKeyLineedit(parent, 0);
  f->setGeometry(200, y, 120, 30);
  f->setEchoMode(QLineEdit::Password);
  f->setMaxLength(CLoginSetting::kMaxPasswordLength);
  return f;
}

// sendEvent() delivers before it returns and does not take ownership, which is why the event can
// live on the stack.
void SendArrow(QWidget* w, int qtKey) {
  QKeyEvent key(QEvent::KeyPress, qtKey, Qt::NoModifier, QString(), false, 1);
  QCoreApplication::sendEvent(w, &key);
}
}  // namespace

CLoginSetting::CLoginSetting(QWidget* parent) : CWindowBase(parent, false) {
  setWindowFlags(Qt::SplashScreen);
  setStyleSheet(settings::kDialogStyle);
  m_TitleLabel = Label(this, 40, 20, 760, 30, settings::kTitleStyle);
  m_TitleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_EnableLabel = Label(this, 40, 100, 760, 30, settings::kClearStyle);
  m_YesLabel = Label(this, 200, 60, 80, 30, settings::kClearStyle);
  m_NoLabel = Label(this, 270, 60, 80, 30, settings::kClearStyle);
  m_PasswordLabel = Label(this, 40, 140, 760, 30, settings::kClearStyle);
  m_VerifyLabel = Label(this, 40, 180, 760, 30, settings::kClearStyle);
  // The error shares the title row; it ends with the window's margin.
  m_ErrorLabel = Label(this, 160, 20, 190, 30, "background-color: rgba(0,0,0,0);color: rgb(255, 0, 0);");
  m_ErrorLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  m_Group = new QGroupBox(this);
  m_Group->setGeometry(200, 100, 120, 30);
  m_Group->setStyleSheet(settings::kClearStyle);
  // Both radio buttons share the group box as parent, which makes Qt treat them as exclusive:
  // checking one clears the other. Their positions are relative to the group, so x 10 here is x
  // 210 in the dialog.
  m_YesRadio = new QRadioButton(m_Group);
  m_YesRadio->setGeometry(10, 0, 20, 30);
  m_NoRadio = new QRadioButton(m_Group);
  m_NoRadio->setGeometry(70, 0, 20, 30);
  m_PasswordEdit = PasswordField(this, 140);
  m_VerifyEdit = PasswordField(this, 180);
  m_SaveButton = new QPushButton(this);
  m_SaveButton->setGeometry(40, 240, 120, 30);
  connect(m_SaveButton, &QPushButton::clicked, this, &CLoginSetting::save);
  m_CancelButton = new QPushButton(this);
  m_CancelButton->setGeometry(200, 240, 120, 30);
  connect(m_CancelButton, &QPushButton::clicked, this, &CLoginSetting::cancel);

  m_Config = CSystemConfig::GetInstance()->Copy();
  (m_Config.m_LoginEnable ? m_YesRadio : m_NoRadio)->setChecked(true);
  // The field may hold all eight bytes without a NUL.
  const QString stored =
      QString::fromUtf8(CfgText(m_Config.m_Password, sizeof m_Config.m_Password).c_str());
  // Both fields get the stored password, so the login can be switched on or off without typing it
  // again.
  m_PasswordEdit->setText(stored);
  m_VerifyEdit->setText(stored);
  languageChange();
  setFixedSize(360, 308);
}

CLoginSetting::~CLoginSetting() = default;

void CLoginSetting::languageChange() {
  const int lang = m_Config.m_Language;
  m_TitleLabel->setText(settings::Text(kTexts.title, lang));
  m_EnableLabel->setText(settings::Text(kTexts.enable, lang));
  m_PasswordLabel->setText(settings::Text(kTexts.password, lang));
  m_VerifyLabel->setText(settings::Text(kTexts.verify, lang));
  m_YesLabel->setText(settings::Text(kTexts.yes, lang));
  m_NoLabel->setText(settings::Text(kTexts.no, lang));
  m_SaveButton->setText(settings::Text(kTexts.save, lang));
  m_CancelButton->setText(settings::Text(kTexts.cancel, lang));
  // The text is only kept here; the label stays empty until save() rejects the input.
  m_ErrorText = settings::Text(kTexts.error, lang);
}

// Checks everything before the first write, so rejected input leaves the live settings as they
// were. The size test is in bytes and leaves room for the NUL: with the eight-byte field, four
// characters of two bytes each make 8 and are refused, while 7 bytes pass.
void CLoginSetting::save() {
  const QString password = m_PasswordEdit->text();
  const QByteArray bytes = password.toUtf8();
  const bool enable = m_YesRadio->isChecked();
  CSystemConfig* cfg = CSystemConfig::GetInstance();
  // A login that asks for nothing protects nothing; the field keeps a NUL.
  if (password != m_VerifyEdit->text() || (enable && password.isEmpty()) ||
      bytes.size() >= int(sizeof cfg->m_Data.m_Password)) {
    m_ErrorLabel->setText(m_ErrorText);
    return;
  }
  CfgSet(cfg->m_Data.m_LoginEnable, uint8_t(enable ? 1 : 0));
  // The zeroed buffer ends the password with a NUL and clears what a longer old one left behind.
  char field[sizeof cfg->m_Data.m_Password] = {};
  std::memcpy(field, bytes.constData(), size_t(bytes.size()));
  CfgCopyField(cfg->m_Data.m_Password, field);
  // The save below starts at the switch and runs on into the password, 1 + 8 = 9 bytes, so the two
  // fields must stay adjacent in the structure.
  static_assert(offsetof(SystemConfigData, m_Password) == offsetof(SystemConfigData, m_LoginEnable) + 1,
                "switch and password are one range");
  cfg->SaveConfig(&cfg->m_Data.m_LoginEnable, 1 + int(sizeof cfg->m_Data.m_Password));
  close();
}

void CLoginSetting::cancel() { close(); }

// Left and right are consumed here even when no widget has the focus; other keys go to the base
// class.
void CLoginSetting::keyPressEvent(QKeyEvent* e) {
  if (e->key() == KEY_LEFT || e->key() == KEY_RIGHT) {
    if (QWidget* focus = focusWidget()) SendArrow(focus, e->key() == KEY_LEFT ? Qt::Key_Left : Qt::Key_Right);
    return;
  }
  CWindowBase::keyPressEvent(e);
}

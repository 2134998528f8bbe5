/*
 * Asks for the password and accepts the dialog once the typed text equals the configured one. The
 * constructor builds the widgets, takes a copy of the configuration and then calls
 * languageChange(), which needs both. A wrong entry leaves the dialog open, shows the error and
 * sets a time before which further tries are ignored. That time and the failure count belong to
 * the process, not to a dialog, and go back to zero only through ForgetFailures().
 */
#include "ui/base/Login.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "ui/base/CustomWidgets.h"

namespace {
struct Texts {
  int language;
  const char* title;  // also the LOGIN button
  const char* password;
  const char* cancel;
  const char* error;
};

// Searched by the language field, not indexed: there is no row for code 6, and code 7 sits at
// index 6.
const Texts kTexts[] = {
    {0, "LOGIN", "PASSWORD", "CANCEL", "WRONG PASSWORD!"},
    {1, "登录", "密码", "取消", "密码错误"},
    {2, "CONNEXION", "MOT DE PASSE", "ANNULER", "MAUVAIS MOT DE PASSE!"},
    {3, "ACCESO", "CONTRASEÑA", "CANCELAR", "¡CONTRASEÑA INCORRECTA!"},
    {4, "ANMELDUNG", "PASSWORT", "ABBRUCH", "FALSCHES PASSWORT!"},
    {5, "ZALOGUJ SIE", "HASŁO", "ANULUJ", "ZŁE HASŁO!"},
    {7, "ログイン", "パスワード", "キャンセル", "パスワード無効!"},
};

// A code without a row, such as 6, gets the English texts of the first row.
const Texts& TextsFor(int language) {
  for (const Texts& t : kTexts)
    if (t.language == language) return t;
  return kTexts[0];
}

// The text itself is the translation key; translate() hands it back when no translation is
// installed for it.
QString Tr(const char* text) { return QCoreApplication::translate("CLogin", text); }

// Failures count across dialogs: closing and reopening the login does not
// start the count again.
int g_Failures = 0;
// On the scale of plat::MonotonicMs(); 0 means no wait.
int64_t g_NextTryMs = 0;

// The window's style sheet has no selector, so its gradient applies to the child widgets too.
// Without this prefix each label would paint a gradient of its own.
const char* const kClearStyle = "background-color: rgba(0,0,0,0);";
}  // namespace

// Doubles from one second: failures 1 to 5 give 1000, 2000, 4000, 8000 and 16000 ms, and later
// ones stay at 16000. Limiting the shift to 4 also keeps it valid however large the count grows.
int64_t CLogin::RetryDelayMs(int failures) {
  if (failures <= 0) return 0;
  return std::min<int64_t>(int64_t(1000) << std::min(failures - 1, 4), 16000);
}

void CLogin::ForgetFailures() {
  g_Failures = 0;
  g_NextTryMs = 0;
}

CLogin::CLogin(QWidget* parent) : CWindowBase(parent, false) {
  setWindowFlags(Qt::SplashScreen);
  setStyleSheet(QStringLiteral(
      "background-color: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 rgb(47, 49, 139),stop:1 rgb(4, 133, 195));"));

  m_TitleLabel = new QLabel(this);
  m_TitleLabel->setGeometry(0, 20, 320, 30);
  m_TitleLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  m_TitleLabel->setStyleSheet(QString::fromLatin1(kClearStyle) + QStringLiteral("color: rgb(255, 150, 40);"));

  m_PasswordLabel = new QLabel(this);
  m_PasswordLabel->setGeometry(40, 100, 160, 30);
  m_PasswordLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_PasswordLabel->setStyleSheet(QString::fromLatin1(kClearStyle) + QStringLiteral("color: rgb(255, 255, 255);"));

  m_PasswordEdit = new CKeyLineedit(this, 0);
  m_PasswordEdit->setGeometry(200, 100, 80, 30);
  m_PasswordEdit->setEchoMode(QLineEdit::Password);
  m_PasswordEdit->setMaxLength(4);
  m_PasswordEdit->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));

  m_ErrorLabel = new QLabel(this);
  m_ErrorLabel->setGeometry(0, 60, 320, 30);
  m_ErrorLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  m_ErrorLabel->setStyleSheet(QString::fromLatin1(kClearStyle) + QStringLiteral("color: rgb(255, 0, 0);"));
  m_ErrorLabel->hide();

  m_LoginButton = new QPushButton(this);
  m_LoginButton->setGeometry(40, 160, 100, 30);
  m_LoginButton->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
  connect(m_LoginButton, SIGNAL(clicked()), this, SLOT(on_pushButton_Yes()));

  m_CancelButton = new QPushButton(this);
  m_CancelButton->setGeometry(180, 160, 100, 30);
  m_CancelButton->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
  connect(m_CancelButton, SIGNAL(clicked()), this, SLOT(on_pushButton_No()));

  m_Config = CSystemConfig::GetInstance()->Copy();
  languageChange();

  setFixedSize(320, 220);
  QPainterPath rounded;
  // Relative radii are percentages of half the width and height: 7 gives about 11 pixels across
  // and 8 down on 320 by 220. The size must be fixed before this, since rect() is read here.
  rounded.addRoundedRect(QRectF(rect()), 7, 7, Qt::RelativeSize);
  setMask(QRegion(rounded.toFillPolygon().toPolygon()));
}

CLogin::~CLogin() {
  // The copy holds the password in the clear; it goes with the dialog.
  std::memset(m_Config.m_Password, 0, sizeof m_Config.m_Password);
}

void CLogin::languageChange() {
  const Texts& t = TextsFor(m_Config.m_Language);
  m_TitleLabel->setText(Tr(t.title));
  m_PasswordLabel->setText(Tr(t.password));
  m_LoginButton->setText(Tr(t.title));
  m_CancelButton->setText(Tr(t.cancel));
  m_ErrorLabel->setText(Tr(t.error));
}

void CLogin::on_pushButton_Yes() {
  const int64_t now = plat::MonotonicMs();
  // A press during the wait is not counted and does not lengthen it.
  if (now < g_NextTryMs) return;  // still held back after the last wrong entry
  const QByteArray typed = m_PasswordEdit->text().toLocal8Bit();
  const std::string stored = CfgText(m_Config.m_Password, sizeof m_Config.m_Password);
  if (std::strcmp(typed.constData(), stored.c_str()) == 0) {
    ForgetFailures();
    accept();
    return;
  }
  ++g_Failures;
  // The count is raised first, so the first failure already costs a second; a third one at 50000
  // ms blocks tries until 54000.
  g_NextTryMs = now + RetryDelayMs(g_Failures);
  m_ErrorLabel->show();
}

void CLogin::on_pushButton_No() { close(); }

/*
 * Asks whether to restore the factory settings and, on YES, stores the defaults, writes them to
 * disk and restarts the system. If the write fails, the former settings are put back and no
 * restart is tried. Progress and failures appear in the label that first held the question. The
 * work runs on the GUI thread and blocks it, so the order of the messages and the waiting steps
 * matters.
 */
#include "ui/settings/Reset.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <cstring>

#include "common/keycodes.h"
#include "common/log.h"
#include "platform/clock.h"
#include "platform/commands.h"
#include "ui/settings/SettingsCommon.h"

namespace {
using settings::kColumns;

// The last four members are all shown in the question label, one after another as the reset
// proceeds, so each must fit its 280 by 60 pixels.
struct Texts {
  const char* title[kColumns];
  const char* yes[kColumns];
  const char* no[kColumns];
  const char* question[kColumns];
  const char* restart[kColumns];
  const char* writeFailed[kColumns];
  const char* restartFailed[kColumns];
};
// English, Chinese, French, Spanish, German, Polish, Japanese.
const Texts kTexts = {
    {"RESET", "恢复出厂设置", "RESTORE", "REINICIAR", "ZURÜCKSETZEN", "RESET", "初期化"},
    {"YES", "是", "OUI", "SÍ", "JA", "TAK", "はい"},
    {"NO", "否", "NON", "NO", "NEIN", "NIE", "いいえ"},
    {"Whether to restore factory\n settings?", "是否恢复出厂设置?", "S'IL FAUT RESTAURER LES PARAMÈTRES \nD'USINE?",
     "YA SEA PARA RESTAURAR LA CONFIGURACIÓN \n DE FÁBRICA?",
     "Sollen die Werkseinstellungen\n wiederhergestellt werden? ", "Przywrócić ustawienia\n fabryczne?",
     "工場出荷状態に戻しますか?"},
    {"The system is about to restart！", "系统即将重启！", "LE SYSTÈME EST SUR LE POINT\n DE REDÉMARRER！",
     "EL SISTEMA ESTÁ A PUNTO DE \nREINICIARSE！", "Das System wird neu gestartet！", "System jest restartowany!",
     "再起動します!"},
    {"The factory settings could\n not be written!", "无法写入出厂设置!", "IMPOSSIBLE D'ÉCRIRE LES\n PARAMÈTRES D'USINE!",
     "¡NO SE PUDO ESCRIBIR LA\n CONFIGURACIÓN DE FÁBRICA!", "Werkseinstellungen konnten\n nicht gespeichert werden!",
     "Nie można zapisać\n ustawień fabrycznych!", "初期設定を書き込めませんでした!"},
    {"The system could not restart!\n Please switch it off and on.", "系统无法重启!\n请关闭电源后重新开机。",
     "LE SYSTÈME N'A PAS PU\n REDÉMARRER!", "¡EL SISTEMA NO PUDO\n REINICIARSE!",
     "Neustart fehlgeschlagen!\n Bitte aus- und einschalten.", "Restart systemu nie powiódł się!",
     "再起動できませんでした!\n電源を入れ直してください。"},
};
}  // namespace

CReset::CReset(QWidget* parent) : CWindowBase(parent, false) {
  setWindowFlags(Qt::SplashScreen);
  setStyleSheet(settings::kDialogStyle);
  m_Title = new QLabel(this);
  m_Title->setGeometry(40, 20, 760, 30);
  m_Title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_Title->setStyleSheet(settings::kTitleStyle);
  m_Question = new QLabel(this);
  m_Question->setGeometry(40, 100, 280, 60);
  m_Question->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  m_Question->setStyleSheet("background-color: rgba(0,0,0,0);color: rgb(255, 255, 0);");
  // NO first: it holds the focus when the dialog opens.
  m_No = new QPushButton(this);
  m_No->setGeometry(60, 200, 120, 40);
  m_No->setStyleSheet(settings::kButtonStyle);
  connect(m_No, &QPushButton::clicked, this, &CReset::on_pushButton_No);
  m_Yes = new QPushButton(this);
  m_Yes->setGeometry(200, 200, 120, 40);
  m_Yes->setStyleSheet(settings::kButtonStyle);
  connect(m_Yes, &QPushButton::clicked, this, &CReset::on_pushButton_Yes);
  // Must come before languageChange, which takes the language from this copy.
  m_Config = CSystemConfig::GetInstance()->Copy();
  languageChange();
  setFixedSize(360, 288);
}

CReset::~CReset() = default;

void CReset::languageChange() {
  const int lang = m_Config.m_Language;
  m_Title->setText(settings::Text(kTexts.title, lang));
  m_Yes->setText(settings::Text(kTexts.yes, lang));
  m_No->setText(settings::Text(kTexts.no, lang));
  m_Question->setText(settings::Text(kTexts.question, lang));
}

// A plain setText only schedules a paint, which would wait until the GUI thread is free again;
// repaint draws at once.
void CReset::say(const QString& text) {
  m_Question->setText(text);
  m_Question->repaint();  // on the screen before anything else happens
}

void CReset::on_pushButton_Yes() {
  // Keys queued while the GUI thread waits below reach YES again afterwards.
  if (m_Resetting) return;
  // Not cleared again in this method, so YES works once per dialog, even after a failure.
  m_Resetting = true;
  // Taken from the dialog's own copy, so the messages keep the language of the question even if
  // the defaults stored below bring another.
  const int lang = m_Config.m_Language;
  CSystemConfig* cfg = CSystemConfig::GetInstance();
  // Kept so that the live settings can be put back if the write fails.
  const SystemConfigData before = cfg->Copy();
  SystemConfigData defaults;
  CSystemConfig::FillDefaults(&defaults);
  // SaveAllConfig takes no data of its own, so the defaults have to be in the live configuration
  // before it is called.
  cfg->Store(defaults);
  if (!cfg->SaveAllConfig()) {
    // Nothing was reset: the running system keeps what its file still holds.
    cfg->Store(before);
    DVR_ERROR("factory settings not written, no restart");
    m_Failed = true;
    say(settings::Text(kTexts.writeFailed, lang));
    return;
  }
  // Flushes the written settings to the disk before the restart.
  plat::System("sync");
  say(settings::Text(kTexts.restart, lang));
  const int rc = plat::System("reboot");
  plat::SleepS(kRestartWaitS);  // the system goes down meanwhile
  // Reported only after the wait, so the restart message stays up for kRestartWaitS seconds even
  // when the command fails. With a result of 0 the message is left standing.
  if (rc != 0) {
    DVR_ERROR("reboot failed (%d)", rc);
    m_Failed = true;
    say(settings::Text(kTexts.restartFailed, lang));
  }
}

void CReset::on_pushButton_No() {
  // NO and ESC both ask mayClose first, so neither closes the dialog when a reset forbids it.
  if (mayClose()) close();
}

void CReset::keyPressEvent(QKeyEvent* e) {
  if (e->key() == KEY_ESC) {
    if (mayClose()) close();
    return;
  }
  CWindowBase::keyPressEvent(e);
}

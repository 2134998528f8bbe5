#include "ui/settings/OsdEnable.h"

#include <QLabel>

#include "ui/settings/SettingsCommon.h"

namespace {
using settings::kColumns;
// English, Chinese, French, Spanish, German, Polish, Japanese.
const char* const kTitle[kColumns] = {"OSD SETTING",        "OSD 设置",         " RÉGLAGE DE L'OSD", " CONFIGURACIÓN OSD",
                                      " OSD-EINSTELLUNG", " USTAWIENIA OSD", "OSD設定"};
}  // namespace

COsdEnable::COsdEnable(QWidget* parent) : CWindowBase(parent, false) {
  setWindowFlags(Qt::SplashScreen);
  setStyleSheet(settings::kMenuStyle);
  m_Title = new QLabel(this);
  m_Title->setGeometry(90, 50, 710, 30);
  m_Title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_Title->setStyleSheet("color: rgb(255, 150, 40);");
  m_Config = CSystemConfig::GetInstance()->Copy();
  setFixedSize(800, 600);
  languageChange();
}

COsdEnable::~COsdEnable() = default;

void COsdEnable::languageChange() { m_Title->setText(settings::Text(kTitle, m_Config.m_Language)); }

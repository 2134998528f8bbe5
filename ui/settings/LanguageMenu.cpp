/*
 * Lets the user pick the interface language from a column of tiles and stores it when the menu is
 * destroyed. Each press ends in choose(), which moves the check mark and changes only the copy in
 * m_Config. The constructor takes the same path to mark the current language, then clears
 * m_Changed so that only later presses count. The destructor tests that flag before it touches the
 * live settings.
 */
#include "ui/settings/LanguageMenu.h"

#include <QLabel>

#include "ui/base/CustomWidgets.h"
#include "ui/settings/SettingsCommon.h"

namespace {
using settings::kColumns;

// English, Chinese, French, Spanish, German, Polish, Japanese.
const char* const kTitle[kColumns] = {"LANGUAGE", "语言设置", "LANGUE", "IDIOMA", "SPRACHE", "JĘZYK", "言語"};

struct Choice {
  const char* caption;  // the same in every language
  int code;             // m_Language
};
// Button n uses entry n - 1, and the code is not always the index: Japanese sits at index 6 but
// stores 7.
const Choice kChoices[CLanguageMenu::kButtons] = {
    {"  ENGLISH", 0}, {"  简体中文", 1}, {"  FRANÇAIS", 2}, {"  ESPAÑOL", 3},
    {"  DEUTSCH", 4}, {"  POLSKI", 5},   {"  日本語", 7},
};

constexpr const char* kButtonBase = "background-color: rgba(0, 162, 223, 255);outline: none; text-align: left;";
}  // namespace

CLanguageMenu::CLanguageMenu(QWidget* parent) : CWindowBase(parent, false) {
  setWindowFlags(Qt::SplashScreen);
  setStyleSheet(settings::kDialogStyle);
  m_Title = new QLabel(this);
  m_Title->setGeometry(40, 20, 760, 30);
  m_Title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_Title->setStyleSheet(settings::kTitleStyle);
  void (CLanguageMenu::*const handlers[kButtons])() = {
      &CLanguageMenu::enter_language1, &CLanguageMenu::enter_language2, &CLanguageMenu::enter_language3,
      &CLanguageMenu::enter_language4, &CLanguageMenu::enter_language5, &CLanguageMenu::enter_language6,
      &CLanguageMenu::enter_language7};
  for (int i = 0; i < kButtons; ++i) {
    auto* b = new CWin10Control(this);
    b->setGeometry(40, 20 + 40 * (i + 1), 360, 30);
    b->m_BaseStyle = kButtonBase;
    b->setStyleSheet(b->m_BaseStyle);
    connect(b, &QPushButton::clicked, this, handlers[i]);
    m_Buttons[i] = b;
  }
  m_Config = CSystemConfig::GetInstance()->Copy();
  // Marks the current language; the flag is cleared again below.
  int current = 1;
  // Entry 0 needs no test because current already points at it. A stored 5 gives button 6; a code
  // that is not listed, such as 6, falls back to button 1.
  for (int i = 1; i < kButtons; ++i)
    if (kChoices[i].code == m_Config.m_Language) current = i + 1;
  choose(current);
  m_Buttons[current - 1]->setFocus(Qt::OtherFocusReason);
  languageChange();
  setFixedSize(440, 368);
  m_Changed = false;
}

// Pressing the tile that is already marked also sets the flag, so the same value is then written
// again.
CLanguageMenu::~CLanguageMenu() {
  if (!m_Changed) return;
  CSystemConfig* cfg = CSystemConfig::GetInstance();
  CfgSet(cfg->m_Data.m_Language, m_Config.m_Language);
  cfg->SaveConfig(&cfg->m_Data.m_Language, sizeof cfg->m_Data.m_Language);
}

void CLanguageMenu::languageChange() {
  m_Title->setText(settings::Text(kTitle, m_Config.m_Language));
  for (int i = 0; i < kButtons; ++i) m_Buttons[i]->setText(QString::fromUtf8(kChoices[i].caption));
}

// n is 1 to kButtons; it indexes kChoices without a check.
void CLanguageMenu::choose(int n) {
  for (int i = 0; i < kButtons; ++i) m_Buttons[i]->setCheckMark(i == n - 1);
  m_Config.m_Language = kChoices[n - 1].code;
  m_Changed = true;
}

void CLanguageMenu::enter_language1() { choose(1); }
void CLanguageMenu::enter_language2() { choose(2); }
void CLanguageMenu::enter_language3() { choose(3); }
void CLanguageMenu::enter_language4() { choose(4); }
void CLanguageMenu::enter_language5() { choose(5); }
void CLanguageMenu::enter_language6() { choose(6); }
void CLanguageMenu::enter_language7() { choose(7); }

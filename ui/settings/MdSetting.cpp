/*
 * Edits the motion sensitivity and opens the mask editor for either camera. The list is filled
 * from a copy of the settings, a pick by the user only sets m_Changed, and the destructor reads
 * the chosen entry from the list and stores it. Both channel buttons lead to openMask(), which
 * hides the menus and hands the screen to a separate editor window with its own copy of the
 * settings.
 */
#include "ui/settings/MdSetting.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "common/keycodes.h"
#include "ui/settings/MotionDetecMasktSet.h"
#include "ui/settings/SettingsCommon.h"

namespace {
using settings::kColumns;

struct Texts {
  const char* title[kColumns];
  const char* sensitivity[kColumns];
  const char* mask[kColumns];
  const char* channel1[kColumns];
  const char* channel2[kColumns];
};
// English, Chinese, French, Spanish, German, Polish, Japanese.
const Texts kTexts = {
    {"MOTION DETECTION SETTINGS", "移动侦测设置", "DÉTECTION DE MOUVEMENT", "DETECCIÓN DE MOVIMIENTO",
     "BEWEGUNGSERKENNUNG", "DETEKCJA RUCHU", "モーション検知設定"},
    {"SENSITIVITY", "灵敏度", "SENSIBILITÉ", "SENSIBILIDAD", "EMPFINDLICHKEIT", "CZUŁOŚĆ", "感度"},
    {"MASK AREA SETTINGS", "屏蔽区域设置", "ZONES MASQUÉES", "ÁREAS DE MÁSCARA", "MASKENBEREICH",
     "OBSZAR MASKI", "マスク領域設定"},
    {"CHANNEL 1", "通道 1", "CANAL 1", "CANAL 1", "KANAL 1", "KANAŁ 1", "チャンネル 1"},
    {"CHANNEL 2", "通道 2", "CANAL 2", "CANAL 2", "KANAL 2", "KANAŁ 2", "チャンネル 2"},
};

// Index = the value of the sensitivity field.
const char* const kLevels[] = {" HIGH", " MIDDLE", " LOW"};
// Bounds the stored value in languageChange(); it follows the list when a level is added.
constexpr int kLevelCount = int(sizeof kLevels / sizeof kLevels[0]);

QLabel* TitleLike(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  l->setStyleSheet(settings::kTitleStyle);
  return l;
}
}  // namespace

CMdSetting::CMdSetting(QWidget* parent) : CWindowBase(parent, false) {
  setWindowFlags(Qt::SplashScreen);
  setStyleSheet(settings::kDialogStyle);
  m_TitleLabel = TitleLike(this);
  m_SensitivityLabel = TitleLike(this);
  m_SensitivityCombo = new QComboBox(this);
  // activated() fires for picks by the user only, so refilling the list and setting its index in
  // languageChange() does not mark a change.
  connect(m_SensitivityCombo, QOverload<int>::of(&QComboBox::activated), this, &CMdSetting::ComboBoxChange);
  m_MaskLabel = TitleLike(this);
  m_Ch1Button = new QPushButton(this);
  connect(m_Ch1Button, &QPushButton::clicked, this, &CMdSetting::enter_MaskCh1_menu);
  m_Ch2Button = new QPushButton(this);
  connect(m_Ch2Button, &QPushButton::clicked, this, &CMdSetting::enter_MaskCh2_menu);

  m_Config = CSystemConfig::GetInstance()->Copy();
  m_Changed = 0;
  languageChange();
  setFixedSize(360, 288);
  m_TitleLabel->setGeometry(0, 20, 360, 30);
  m_SensitivityLabel->setGeometry(0, 70, 360, 30);
  m_SensitivityCombo->setGeometry(100, 100, 160, 30);
  m_MaskLabel->setGeometry(0, 160, 360, 30);
  m_Ch1Button->setGeometry(100, 190, 160, 30);
  m_Ch2Button->setGeometry(100, 230, 160, 30);
}

// The combo box is a child widget and still exists here, because Qt deletes children in the base
// class destructor.
CMdSetting::~CMdSetting() {
  if (!m_Changed) return;
  const int index = m_SensitivityCombo->currentIndex();
  if (index < 0) return;  // nothing picked: nothing to store
  CSystemConfig* cfg = CSystemConfig::GetInstance();
  // The list index is itself the stored value, so the order of kLevels is part of the saved
  // format: LOW is stored as 2.
  CfgSet(cfg->m_Data.m_Sensitivity, int32_t(index));
  cfg->SaveConfig(&cfg->m_Data.m_Sensitivity, int(sizeof cfg->m_Data.m_Sensitivity));
}

void CMdSetting::languageChange() {
  const int lang = m_Config.m_Language;
  m_TitleLabel->setText(settings::Text(kTexts.title, lang));
  m_SensitivityLabel->setText(settings::Text(kTexts.sensitivity, lang));
  m_MaskLabel->setText(settings::Text(kTexts.mask, lang));
  m_Ch1Button->setText(settings::Text(kTexts.channel1, lang));
  m_Ch2Button->setText(settings::Text(kTexts.channel2, lang));
  // Without clear(), each call would append the three levels again.
  m_SensitivityCombo->clear();
  for (const char* level : kLevels) m_SensitivityCombo->addItem(tr(level));
  const int stored = m_Config.m_Sensitivity;
  // A stored value outside 0 to 2 selects no entry, and the destructor then finds index -1 unless
  // the user picks one.
  m_SensitivityCombo->setCurrentIndex(stored >= 0 && stored < kLevelCount ? stored : -1);
}

void CMdSetting::ComboBoxChange(int) { m_Changed = 1; }

void CMdSetting::enter_MaskCh1_menu() { openMask(0); }
void CMdSetting::enter_MaskCh2_menu() { openMask(1); }

// A picked sensitivity is not in the live settings yet at this point. The editor copies the older
// value and may write it back with its range; the pick is stored when this dialog is destroyed.
void CMdSetting::openMask(int channel) {
  // The editor shows the camera full screen: this dialog and the menus
  // above the live view go away until it ends.
  CWindowBase::hideParentWindows(this);
  // The parent is the live view, not this dialog, which has just been hidden: a child would stay
  // invisible with it.
  auto* editor = new CMotionDetecMasktSet(channel, CWindowBase::liveView());
  // Closing must delete the editor, since its destructor stores the mask and stops the live
  // picture.
  editor->setAttribute(Qt::WA_DeleteOnClose);
  editor->showInCenter();
}

void CMdSetting::keyPressEvent(QKeyEvent* e) {
  if (e->key() == KEY_ESC) {
    close();
    return;
  }
  CWindowBase::keyPressEvent(e);
}

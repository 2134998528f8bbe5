/*
 * Shows the picture settings over a running preview and stores them when the window goes away.
 * Slider moves reach both cameras at once, while the other controls only take effect on the
 * configuration through save(). A single flag records that something changed; save() does nothing
 * without it and clears it when done. Leaving with a different CVBS output or resolution takes
 * another path: save at once, show a notice, and reboot from a timer.
 */
#include "ui/settings/ImageSetting.h"

#include <QApplication>
#include <QBitmap>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSlider>
#include <QTimerEvent>
#include <cstdio>

#include "common/keycodes.h"
#include "common/log.h"
#include "mpp/mpp_Manager.h"
#include "platform/commands.h"
#include "platform/paths.h"
#include "ui/base/WindowManager.h"
#include "ui/settings/SettingsCommon.h"

namespace {
using settings::kColumns;

// The transparent background lets the window show through behind the label.
constexpr const char* kLabelStyle = "color: rgb(255, 150, 40);background-color: rgba(0,0,0,0);";
constexpr const char* kControlStyle = "background-color: rgb(0, 0, 0, 0); color: rgb(255, 0, 0);";

// English, Chinese, French, Spanish, German, Polish, Japanese.
struct Texts {
  const char* title[kColumns];
  // In screen order from the top; the constructor places label r by this index, so a new row also
  // needs its control at the matching height.
  const char* rows[8][kColumns];
  // The index is the stored value, 0 for off and 1 for on.
  const char* noise[2][kColumns];
  const char* restart[kColumns];
};
const Texts kTexts = {
    {"IMAGE SETTING", "图像设置", "RÉGLAGE DE L'IMAGE", "AJUSTE DE IMAGEN", "BILDEINSTELLUNG", "USTAWIENIA OBRAZU",
     "映像設定"},
    {
        {"CVBS OUT", "CVBS输出", "SORTIE CVBS", "SALIDA CVBS", "CVBS-AUSGANG", "WYJŚCIE CVBS", "CVBS出力"},
        {"Resolution", "分辨率", "Résolution", "Resolución", "Auflösung", "Rozdzielczość", "解像度"},
        {"Brightness", "亮度", "Luminosité", "Brillo", "Helligkeit", "Jasność", "明るさ"},
        {"Chroma", "色度", "Chroma", "Croma", "Farbsättigung", "Nasycenie", "彩度"},
        {"Contrast", "对比度", "Contraste", "Contraste", "Kontrast", "Kontrast", "コントラスト"},
        {"Mirror", "镜像", "Miroir", "Espejo", "Spiegeln", "Lustro", "ミラー"},
        {"Flip", "翻转", "Retourner", "Voltear", "Kippen", "Odwróć", "反転"},
        {"Noise reduction", "降噪", "Réduction du bruit", "Reducción de ruido", "Rauschfilter",
         "Redukcja szumów", "ノイズ除去"},
    },
    {
        {" Disable", " 关闭", " Désactiver", " Desactivar", " Aus", " Wyłącz", " 無効"},
        {" Enable", " 开启", " Activer", " Activar", " Ein", " Włącz", " 有効"},
    },
    {"The system is about to restart!", "系统即将重启!", "Le système va redémarrer!",
     "¡El sistema está a punto de reiniciarse!", "Das System wird neu gestartet!",
     "System zostanie uruchomiony ponownie!", "再起動します!"},
};

// The position is the stored m_Resolution, so 2 selects 1280X720_60. Reordering the list would
// give saved configurations another mode.
const char* const kResolutions[7] = {" 1024X768_60", " 1280X720_50", " 1280X720_60", " 1280X800_60",
                                     " 1440X900_60", " 1920X1080_50", " 1920X1080_60"};
}  // namespace

CImageSetting::CImageSetting(QWidget* parent) : CWindowBase(parent, false) {
  setWindowFlags(Qt::SplashScreen);
  setStyleSheet("background-color: rgba(0,0,0,40);color: rgb(255, 255, 255);");

  m_Title = new QLabel(this);
  m_Title->setGeometry(40, 20, 760, 30);
  m_Title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_Title->setStyleSheet(kLabelStyle);
  for (int r = 0; r < 8; ++r) {
    m_RowLabels[r] = new QLabel(this);
    // Row r lies at 80 + 40 * r, the height its control gets below: Mirror is row 5, at 280, like
    // its two check boxes.
    m_RowLabels[r]->setGeometry(40, 80 + 40 * r, 160, 30);
    m_RowLabels[r]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_RowLabels[r]->setStyleSheet(kLabelStyle);
  }

  // Created in focus order.
  auto combo = [this](int y) {
    auto* c = new QComboBox(this);
    c->setGeometry(210, y, 160, 30);
    c->setStyleSheet(kControlStyle);
    return c;
  };
  m_ComboBoxVoCvbs = combo(80);
  m_ComboBoxSync = combo(120);
  for (int i = 0; i < 3; ++i) {
    auto* s = new QSlider(Qt::Horizontal, this);
    s->setGeometry(210, 160 + 40 * i, 160, 30);
    // Keeps the low end on the left in a right-to-left layout too, so the right arrow raises the
    // value.
    s->setLayoutDirection(Qt::LeftToRight);
    // A stored value outside 0 to 10 is pulled to the nearer end by the slider, and save() reads
    // the slider.
    s->setRange(0, 10);
    m_Sliders[i] = s;
  }
  auto box = [this](int x, int y) {
    auto* b = new QCheckBox(this);
    b->setGeometry(x, y, 160, 30);
    b->setStyleSheet(kControlStyle);
    // The column decides the camera: x 210 is CAM1, x 300 is CAM2.
    b->setText(QStringLiteral("CAM%1").arg(x == 210 ? 1 : 2));
    return b;
  };
  m_Mirror[0] = box(210, 280);
  m_Mirror[1] = box(300, 280);
  m_Flip[0] = box(210, 320);
  m_Flip[1] = box(300, 320);
  m_ComboBoxNoise = combo(360);

  // The combo boxes report only choices by the user, so refilling them leaves the members as
  // loaded. The sliders and check boxes further down also report changes made by the program.
  connect(m_ComboBoxVoCvbs, QOverload<int>::of(&QComboBox::activated), this, &CImageSetting::ComboBoxCvbsChange);
  connect(m_ComboBoxSync, QOverload<int>::of(&QComboBox::activated), this, &CImageSetting::ComboBoxSyncChange);
  connect(m_ComboBoxNoise, QOverload<int>::of(&QComboBox::activated), this, &CImageSetting::ComboBoxNoiseChange);
  connect(m_Sliders[0], &QSlider::valueChanged, this, &CImageSetting::setBrightnessValue);
  connect(m_Sliders[1], &QSlider::valueChanged, this, &CImageSetting::setChromaValue);
  connect(m_Sliders[2], &QSlider::valueChanged, this, &CImageSetting::setContrastValue);
  for (QCheckBox* b : {m_Mirror[0], m_Mirror[1], m_Flip[0], m_Flip[1]})
    connect(b, &QCheckBox::stateChanged, this, &CImageSetting::CheckBoxChange);

  // The size has to be fixed before the mask is built, because both the bitmap and the rounded
  // rectangle take their dimensions from the window.
  setFixedSize(400, 408);
  QBitmap mask(size());
  mask.fill(Qt::color0);
  {
    // The inner scope ends the painter before setMask() uses the bitmap. Only the color1 area
    // stays visible, which rounds the window's corners.
    QPainter p(&mask);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::color1);
    p.drawRoundedRect(rect(), 10, 10);
  }
  setMask(mask);

  // Created after the controls and therefore stacked above them; it stays hidden until a restart
  // is due.
  m_RestartPanel = new QWidget(this);
  m_RestartPanel->setGeometry(0, 0, 400, 288);
  m_RestartPanel->setStyleSheet(settings::kDialogStyle);
  m_RestartIcon = new QLabel(m_RestartPanel);
  m_RestartIcon->setStyleSheet(settings::kClearStyle);
  const QPixmap warning(QString::fromStdString(plat::Path("/kwo/app/res/warning.png")));
  m_RestartIcon->setPixmap(warning);
  m_RestartIcon->move(178, 57);
  // With no picture loaded the pixmap's size is empty, so the label keeps the size it has.
  if (!warning.isNull()) m_RestartIcon->resize(warning.size());
  m_RestartText = new QLabel(m_RestartPanel);
  m_RestartText->setStyleSheet(settings::kTitleStyle);
  m_RestartText->setGeometry(0, 164, 400, 60);
  m_RestartText->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  m_RestartPanel->hide();

  // The sliders set here apply the stored values to both cameras again.
  languageChange();
  MppModuleManager::GetInstance()->StartPreview(1);
  // Has to follow languageChange(): setting the sliders and check boxes there runs their slots,
  // which raise the flag although the user changed nothing.
  m_Changed = false;
}

// save() reads the sliders and check boxes, which still exist here: Qt deletes child widgets
// later, in the base class destructor. After a save on the restart path the flag is clear and
// nothing is written twice.
CImageSetting::~CImageSetting() {
  MppModuleManager::GetInstance()->StopPreview(1);
  save();
}

void CImageSetting::languageChange() {
  // This copy is also what restartNeeded() compares with, so each call starts the comparison
  // afresh.
  m_Config = CSystemConfig::GetInstance()->Copy();
  m_Cvbs = m_Config.m_CvbsOut;
  m_Resolution = m_Config.m_Resolution;
  m_Noise = m_Config.m_NoiseReduction;

  const int lang = m_Config.m_Language;
  m_Title->setText(settings::Text(kTexts.title, lang));
  for (int r = 0; r < 8; ++r) m_RowLabels[r]->setText(settings::Text(kTexts.rows[r], lang));
  m_RestartText->setText(settings::Text(kTexts.restart, lang));
  m_ComboBoxNoise->clear();
  for (int i = 0; i < 2; ++i) m_ComboBoxNoise->addItem(tr(settings::Text(kTexts.noise[i], lang).toUtf8().constData()));
  m_ComboBoxSync->clear();
  for (const char* item : kResolutions) m_ComboBoxSync->addItem(tr(item));
  m_ComboBoxVoCvbs->clear();
  // The item index is the stored m_CvbsOut: 0 for PAL, 1 for NTSC.
  m_ComboBoxVoCvbs->addItem(tr(" PAL"));
  m_ComboBoxVoCvbs->addItem(tr(" NTSC"));

  m_Sliders[0]->setValue(m_Config.m_Brightness);
  m_Sliders[1]->setValue(m_Config.m_Chroma);
  m_Sliders[2]->setValue(m_Config.m_Contrast);
  // A stored number outside the list selects no item, but m_Cvbs and m_Resolution keep it, and
  // save() writes it back unless the user picks another.
  m_ComboBoxVoCvbs->setCurrentIndex(m_Config.m_CvbsOut);
  m_ComboBoxSync->setCurrentIndex(m_Config.m_Resolution);
  m_ComboBoxNoise->setCurrentIndex(m_Noise);
  m_Mirror[0]->setChecked(m_Config.m_Mirror[0] != 0);
  m_Mirror[1]->setChecked(m_Config.m_Mirror[1] != 0);
  m_Flip[0]->setChecked(m_Config.m_Flip[0] != 0);
  m_Flip[1]->setChecked(m_Config.m_Flip[1] != 0);
}

// Shared by the three sliders: one value goes to channels 0 and 1 alike. The sliders stay within 0
// to 10, so the mask leaves their values unchanged.
void CImageSetting::applyToCameras(unsigned kind, int value) {
  MppModuleManager* mpp = MppModuleManager::GetInstance();
  for (int ch = 0; ch < 2; ++ch) mpp->setVideoAdEffect(ch, kind, value & 0xFF);
  m_Changed = true;
}

void CImageSetting::setBrightnessValue(int value) { applyToCameras(AD_BRIGHTNESS, value); }
void CImageSetting::setChromaValue(int value) { applyToCameras(AD_SATURATION, value); }
void CImageSetting::setContrastValue(int value) { applyToCameras(AD_CONTRAST, value); }

void CImageSetting::ComboBoxCvbsChange(int index) {
  m_Cvbs = index;
  m_Changed = true;
}

void CImageSetting::ComboBoxSyncChange(int index) {
  m_Resolution = index;
  m_Changed = true;
}

void CImageSetting::ComboBoxNoiseChange(int index) {
  m_Noise = index != 0 ? 1 : 0;
  m_Changed = true;
}

// The new state is not kept here, since save() asks the boxes themselves.
void CImageSetting::CheckBoxChange(int) { m_Changed = true; }

// Works in two passes: first all values go into the live configuration, then each field is handed
// to SaveConfig() by its address and size. A new setting needs a line in both. m_Config is left
// alone, so restartNeeded() gives the same answer after saving.
void CImageSetting::save() {
  if (!m_Changed) return;
  CSystemConfig* cfg = CSystemConfig::GetInstance();
  SystemConfigData& live = cfg->m_Data;
  CfgSet(live.m_CvbsOut, int32_t(m_Cvbs));
  CfgSet(live.m_Resolution, int32_t(m_Resolution));
  CfgSet(live.m_NoiseReduction, m_Noise);
  std::printf("m_ComboBoxVoCvbs->currentIndex() = %d\r\n", m_ComboBoxVoCvbs->currentIndex());
  std::fflush(stdout);
  CfgSet(live.m_Brightness, int32_t(m_Sliders[0]->value()));
  CfgSet(live.m_Chroma, int32_t(m_Sliders[1]->value()));
  CfgSet(live.m_Contrast, int32_t(m_Sliders[2]->value()));
  for (int cam = 0; cam < 2; ++cam) {
    CfgSet(live.m_Mirror[cam], uint8_t(m_Mirror[cam]->isChecked() ? 1 : 0));
    CfgSet(live.m_Flip[cam], uint8_t(m_Flip[cam]->isChecked() ? 1 : 0));
  }
  cfg->SaveConfig(&live.m_Mirror[0], 1);
  cfg->SaveConfig(&live.m_Mirror[1], 1);
  cfg->SaveConfig(&live.m_Flip[0], 1);
  cfg->SaveConfig(&live.m_Flip[1], 1);
  cfg->SaveConfig(&live.m_CvbsOut, sizeof live.m_CvbsOut);
  cfg->SaveConfig(&live.m_Resolution, sizeof live.m_Resolution);
  cfg->SaveConfig(&live.m_NoiseReduction, sizeof live.m_NoiseReduction);
  cfg->SaveConfig(&live.m_Brightness, sizeof live.m_Brightness);
  cfg->SaveConfig(&live.m_Chroma, sizeof live.m_Chroma);
  cfg->SaveConfig(&live.m_Contrast, sizeof live.m_Contrast);
  m_Changed = false;
}

// Against the values loaded when the texts were filled.
bool CImageSetting::restartNeeded() const {
  // With 2 loaded, picking 6 asks for a restart, and going back to 2 withdraws it, although
  // m_Changed stays set. The other settings never cause one.
  return m_Cvbs != m_Config.m_CvbsOut || m_Resolution != m_Config.m_Resolution;
}

void CImageSetting::keyPressEvent(QKeyEvent* e) {
  QWidget* focus = focusWidget();
  switch (e->key()) {
    case KEY_UP:
      // Focus moves against the order in which the controls were created, and KEY_DOWN moves along
      // it.
      focusNextPrevChild(false);
      return;
    case KEY_DOWN:
      focusNextPrevChild(true);
      return;
    case KEY_LEFT:
    case KEY_RIGHT:
      if (focus) {
        // The focused widget knows Qt's arrow keys, so the device's key is translated. sendEvent()
        // delivers before it returns, which is why the event may live on the stack.
        QKeyEvent arrow(QEvent::KeyPress, e->key() == KEY_LEFT ? Qt::Key_Left : Qt::Key_Right, Qt::NoModifier);
        QCoreApplication::sendEvent(focus, &arrow);
      }
      return;
    case KEY_ESC:
      // One restart at a time: a second timer would run "reboot" again.
      if (m_RestartTimer != 0) return;
      if (restartNeeded()) {
        // Saved before the notice goes up, so the values are already written when the timer fires.
        save();
        m_RestartPanel->show();
        m_RestartPanel->raise();
        m_RestartPanel->repaint();  // on the screen before the restart begins
        m_RestartTimer = startTimer(kRestartDelayMs);
        return;
      }
      // Nothing is saved on this path itself; changes such as brightness or mirror are written by
      // the destructor.
      showParentWindow(hiddenWindow());
      close();
      return;
    default:
      CWindowBase::keyPressEvent(e);
      return;
  }
}

void CImageSetting::timerEvent(QTimerEvent* e) {
  // Other timers of this window must not start the reboot.
  if (e->timerId() != m_RestartTimer) return;
  WindowManager* wm = WindowManager::GetInstance();
  wm->setCurrentId(WindowManager::kImageSettings);
  // The manager lets go of this window before the main menu, if there is one, is shown.
  wm->setWindow(WindowManager::kImageSettings, nullptr);
  if (wm->window(WindowManager::kMainMenu)) wm->showWindow(WindowManager::kMainMenu);
  m_RestartPanel->close();
  // startTimer() repeats until killed, so without this the next tick would run the commands again.
  killTimer(m_RestartTimer);
  m_RestartTimer = 0;
  // The fields were written above; they must be on the card before the
  // power goes.
  plat::System("sync");
  plat::System("reboot");
}

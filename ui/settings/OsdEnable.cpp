/*
 * Offers check boxes for the overlay items of the live view and of playback, plus a field for the
 * license plate. Each box stands for one bit in one of two settings bytes, and kItems maps box to
 * bit for both loading and storing. The constructor fills the widgets from the settings; the
 * destructor writes the bits and the plate back on every close, without a changed flag. Nothing is
 * stored before that.
 */
#include "ui/settings/OsdEnable.h"

#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <cstring>

#include "ui/base/CustomWidgets.h"
#include "ui/settings/SettingsCommon.h"

namespace {
using settings::kColumns;

// English, Chinese, French, Spanish, German, Polish, Japanese.
struct Texts {
  const char* title[kColumns];
  const char* preview[kColumns];
  const char* playback[kColumns];
  const char* time[kColumns];
  const char* channel[kColumns];
  const char* camera[kColumns];
  const char* other[kColumns];
  const char* plate[kColumns];
  const char* plateLabel[kColumns];
};
const Texts kTexts = {
    {"OSD SETTING", "OSD 设置", " RÉGLAGE DE L'OSD", " CONFIGURACIÓN OSD", " OSD-EINSTELLUNG", " USTAWIENIA OSD",
     "OSD設定"},
    {"PREVIEW", "预览", "APERÇU", "VISTA PREVIA", "VORSCHAU", "PODGLĄD", "プレビュー"},
    {"PLAYBACK", "回放", "LECTURE", "REPRODUCCIÓN", "WIEDERGABE", "ODTWARZANIE", "再生"},
    {"TIME", "时间", "HEURE", "HORA", "ZEIT", "CZAS", "時間"},
    {"CHANNEL NUMBER", "通道号", "NUMÉRO DE CANAL", "NÚMERO DE CANAL", "KANALNUMMER", "NUMER KANAŁU", "チャンネル番号"},
    {"CAMERA INFO", "摄像机信息", "INFO CAMÉRA", "INFO CÁMARA", "KAMERAINFO", "INFO KAMERY", "カメラ情報"},
    {"OTHER", "其他", "AUTRE", "OTRO", "ANDERE", "INNE", "その他"},
    {"LICENSE PLATE NUMBER", "车牌号", "IMMATRICULATION", "MATRÍCULA", "KENNZEICHEN", "NUMER REJESTRACYJNY",
     "ナンバープレート"},
    {"LICENSE PLATE NUMBER:", "车牌号:", "IMMATRICULATION:", "MATRÍCULA:", "KENNZEICHEN:",
     "NUMER REJESTRACYJNY:", "ナンバープレート:"},
};

// The text of each box, in box order.
using Column = const char* const[kColumns];
// Boxes 0 to 4 belong to the preview and 5 to 8 to playback. Time, channel, other and plate appear
// in both groups and share their texts. This order must match kBoxY and kItems, because the same
// index is used in all three.
const Column& BoxText(int i) {
  static const Column* const kBoxTexts[COsdEnable::kBoxes] = {
      &kTexts.time, &kTexts.channel, &kTexts.camera, &kTexts.other, &kTexts.plate,
      &kTexts.time, &kTexts.channel, &kTexts.other,  &kTexts.plate};
  return *kBoxTexts[i];
}

// The y position starts again at 60 with box 5, since the coordinates are relative to the group
// box that holds the check box.
constexpr int kBoxY[COsdEnable::kBoxes] = {60, 100, 140, 180, 220, 60, 100, 140, 180};
constexpr const char* kGroupStyle = "QGroupBox {border-width:1px; border-style:solid; border-color:lightGray;}";
constexpr const char* kOrange = "color: rgb(255, 150, 40);";

// The item picks the byte first and then the bit, so equal bit numbers in the two bytes do not
// clash.
bool BitOf(const SystemConfigData& d, const COsdEnable::Item& item) {
  return ((item.second ? d.m_OsdEnable2 : d.m_OsdEnable) >> item.bit) & 1;
}
}  // namespace

const COsdEnable::Item COsdEnable::kItems[kBoxes] = {
    {false, kOsdClock},
    {false, kOsdCameraNames},
    {false, kOsdFormatNotices},
    {false, kOsdStatusBar},
    {false, kOsdPlateNumber},
    {false, kOsdTimeInRecordings},
    {false, kOsdCameraNamesInRecordings},
    {false, kOsdPlayerStatusBar},
    {true, kOsd2PlateInRecordings},
};

COsdEnable::COsdEnable(QWidget* parent) : CWindowBase(parent, false) {
  setWindowFlags(Qt::SplashScreen);
  setStyleSheet(settings::kMenuStyle);
  m_Title = new QLabel(this);
  m_Title->setGeometry(90, 50, 710, 30);
  m_Title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_Title->setStyleSheet(kOrange);
  m_Preview = new QGroupBox(this);
  m_Preview->setGeometry(90, 120, 300, 300);
  m_Preview->setStyleSheet(kGroupStyle);
  m_Playback = new QGroupBox(this);
  m_Playback->setGeometry(410, 120, 300, 300);
  m_Playback->setStyleSheet(kGroupStyle);
  for (int i = 0; i < kBoxes; ++i) {
    // The parent decides the group on screen, so the 5 must change along with the tables when a
    // preview box is added.
    m_Boxes[i] = new QCheckBox(i < 5 ? m_Preview : m_Playback);
    m_Boxes[i]->setGeometry(20, kBoxY[i], 260, 30);
  }
  m_PlateLabel = new QLabel(this);
  m_PlateLabel->setGeometry(90, 450, 300, 30);
  m_PlateLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_PlateLabel->setStyleSheet(kOrange);
  m_PlateEdit = new CKeyLineedit(this, 1);
  m_PlateEdit->setGeometry(410, 450, 300, 30);
  m_PlateEdit->setMaxLength(kPlateMaxLength);
  m_PlateEdit->setFont(QFont("Microsoft YaHei", 18));
  // The same place of the centred interface at every screen size.
  const QPoint popup = settings::InterfaceToScreen(250, 210);
  m_PlateEdit->m_PopupX = popup.x();
  m_PlateEdit->m_PopupY = popup.y();

  CSystemConfig* cfg = CSystemConfig::GetInstance();
  m_Config = cfg->Copy();
  for (int i = 0; i < kBoxes; ++i) m_Boxes[i]->setChecked(BitOf(m_Config, kItems[i]));
  m_PlateEdit->setText(QString::fromStdString(cfg->PlateNumber()));
  setFixedSize(800, 600);
  // Comes last because it sets the text of every widget and takes the language from m_Config.
  languageChange();
}

// The check boxes and the plate field are children and still exist here; Qt deletes them only in
// the base class destructor.
COsdEnable::~COsdEnable() {
  CSystemConfig* cfg = CSystemConfig::GetInstance();
  SystemConfigData& live = cfg->m_Data;
  // Starts from the live bytes rather than the copy made at opening, so bits without a box keep
  // their present value.
  uint8_t first = CfgGet(live.m_OsdEnable), second = CfgGet(live.m_OsdEnable2);
  for (int i = 0; i < kBoxes; ++i) {
    uint8_t& bits = kItems[i].second ? second : first;
    const uint8_t mask = uint8_t(1u << kItems[i].bit);
    // Only the box's own bit changes. For bit number 3 the mask is 8: a checked box sets it, an
    // unchecked one clears it, and the other seven bits stay.
    bits = m_Boxes[i]->isChecked() ? uint8_t(bits | mask) : uint8_t(bits & ~mask);
  }
  // Each byte is stored once with its final value, so a reader on another thread does not see the
  // loop's intermediate steps.
  CfgSet(live.m_OsdEnable, first);
  CfgSet(live.m_OsdEnable2, second);
  cfg->SaveConfig(&live.m_OsdEnable, 4);
  StorePlateNumber(m_PlateEdit->text(), live.m_PlateNumber);
  cfg->SaveConfig(live.m_PlateNumber, sizeof live.m_PlateNumber);
}

// Stores at most 31 bytes of UTF-8, so the field ends with a NUL. Eleven characters of three bytes
// make 33: the cut at 31 falls inside the eleventh, n backs off to 30, and ten whole characters
// remain.
void COsdEnable::StorePlateNumber(const QString& text, char (&field)[32]) {
  const QByteArray bytes = text.toUtf8();
  int n = std::min(bytes.size(), int(sizeof field) - 1);
  // Back off continuation bytes so no character is cut in two.
  if (n < bytes.size())
    while (n > 0 && (uint8_t(bytes[n]) & 0xC0) == 0x80) --n;
  // Whole-field stores: the live view may read the plate meanwhile.
  char out[sizeof field] = {};
  std::memcpy(out, bytes.constData(), size_t(n));
  // All 32 bytes are written, including the zeros after the text, so a shorter plate leaves
  // nothing of a longer one.
  for (size_t i = 0; i < sizeof field; ++i) CfgSet(field[i], out[i]);
}

// The language is the one copied when the dialog was built; a later change in the live settings
// does not reach m_Config.
void COsdEnable::languageChange() {
  const int lang = m_Config.m_Language;
  m_Title->setText(settings::Text(kTexts.title, lang));
  m_Preview->setTitle(settings::Text(kTexts.preview, lang));
  m_Playback->setTitle(settings::Text(kTexts.playback, lang));
  for (int i = 0; i < kBoxes; ++i) m_Boxes[i]->setText(settings::Text(BoxText(i), lang));
  m_PlateLabel->setText(settings::Text(kTexts.plateLabel, lang));
}

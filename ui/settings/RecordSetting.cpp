/*
 * Edits seven record settings in a private copy of the configuration and writes them to the live
 * one when the dialog is destroyed. The constructor lays out eight rows, connects the controls and
 * lets languageChange fill in both the texts and the stored values. Combo box choices go straight
 * into the copy, while the delay stays as text in its field until save parses it. Both kinds of
 * change set m_Changed, without which save does nothing.
 */
#include "ui/settings/RecordSetting.h"

#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>

#include "common/keycodes.h"
#include "ui/base/CustomWidgets.h"
#include "ui/settings/SettingsCommon.h"
#include "ui/settings/VideoParameterSetting.h"

namespace {
using settings::kColumns;

constexpr const char* kWindowStyle =
    "background-color: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 rgb(47, 49, 139),stop:1 rgb(4, 133, "
    "195));color: rgb(255, 255, 255);";
constexpr const char* kRowLabelStyle = "background-color: rgb(60, 10, 100); color: rgb(200, 200, 200);";
constexpr const char* kControlStyle =
    "background-color: rgb(60, 10, 100); text-align: left; selection-background-color: rgb(0, 150, 0);";
constexpr const char* kButtonStyle =
    "background-color: rgb(60, 10, 100); text-align: left; selection-background-color: rgb(0, 150, 0);"
    "text-align: left;";

// Rows top to bottom: the six combo boxes, the button, the delay field.
constexpr int kRowY[8] = {165, 210, 255, 300, 345, 390, 435, 480};

// English, Chinese, French, Spanish, German, Polish, Japanese.
const char* const kTitle[kColumns] = {"VIDEO SETTING",    "录像设置",         "RÉGLAGE VIDÉO", "AJUSTES DE VIDEO",
                                      "VIDEOEINSTELLUNG", "USTAWIENIA VIDEO", "録画設定"};
// Indexed by row like kRowY, so a row moved in one table must move in the other. The text of row 6
// also serves as the caption of the button in that row.
const char* const kRowTexts[8][kColumns] = {
    {"  VIDEO CLIP TIME", "  录像时长", "  DURÉE DU CLIP", "  DURACIÓN DEL CLIP", "  CLIPLÄNGE",
     "  DŁUGOŚĆ KLIPU", "  録画時間"},
    {"  VIDEO CLIP TIME(MD)", "  移动侦测录像时长", "  DURÉE DU CLIP(MD)", "  DURACIÓN DEL CLIP(MD)",
     "  CLIPLÄNGE(MD)", "  DŁUGOŚĆ KLIPU(MD)", "  動体検知録画時間"},
    {"  COMPRESS", "  压缩格式", "  COMPRESSION", "  COMPRESIÓN", "  KOMPRESSION", "  KOMPRESJA", "  圧縮形式"},
    {"  PHOTO QUALITY", "  照片质量", "  QUALITÉ PHOTO", "  CALIDAD DE FOTO", "  FOTOQUALITÄT", "  JAKOŚĆ ZDJĘĆ",
     "  静止画画質"},
    {"  OVERWRITE", "  循环覆盖", "  ÉCRASEMENT", "  SOBRESCRIBIR", "  ÜBERSCHREIBEN", "  NADPISYWANIE",
     "  上書き"},
    {"  RECORD MODE", "  录像模式", "  MODE D'ENREGISTREMENT", "  MODO DE GRABACIÓN", "  AUFNAHMEMODUS",
     "  TRYB NAGRYWANIA", "  録画モード"},
    {"  VIDEO QUALITY", "  视频参数", "  QUALITÉ VIDÉO", "  CALIDAD DE VIDEO", "  VIDEOQUALITÄT", "  JAKOŚĆ VIDEO",
     "  映像品質"},
    {"  DELAY SHUTDOWN", "  延时关机", "  ARRÊT DIFFÉRÉ", "  APAGADO RETARDADO", "  NACHLAUFZEIT",
     "  OPÓŹNIONE WYŁĄCZENIE", "  遅延シャットダウン"},
};

// Combo items by language; the item index is the stored value.
const char* const kClipItems[kColumns][6] = {
    {" 1  MINUTE", " 5  MINUTE", " 10 MINUTE", " 15 MINUTE", " 30 MINUTE", " 60 MINUTE"},
    {" 1  分钟", " 5  分钟", " 10 分钟", " 15 分钟", " 30 分钟", " 60 分钟"},
    {" 1  MINUTE", " 5  MINUTES", " 10 MINUTES", " 15 MINUTES", " 30 MINUTES", " 60 MINUTES"},
    {" 1  MINUTO", " 5  MINUTOS", " 10 MINUTOS", " 15 MINUTOS", " 30 MINUTOS", " 60 MINUTOS"},
    {" 1  MINUTE", " 5  MINUTEN", " 10 MINUTEN", " 15 MINUTEN", " 30 MINUTEN", " 60 MINUTEN"},
    {" 1  MINUTA", " 5  MINUT", " 10 MINUT", " 15 MINUT", " 30 MINUT", " 60 MINUT"},
    {" 1  分", " 5  分", " 10 分", " 15 分", " 30 分", " 60 分"},
};
// The same index means another length here than in kClipItems: index 2 is 1 minute here but 10
// minutes there. The two stored values can't be exchanged.
const char* const kClipMdItems[kColumns][6] = {
    {" 10 SECOND", " 30 SECOND", " 1  MINUTE", " 5  MINUTE", " 10 MINUTE", " 15 MINUTE"},
    {" 10 秒", " 30 秒", " 1  分钟", " 5  分钟", " 10 分钟", " 15 分钟"},
    {" 10 SECONDES", " 30 SECONDES", " 1  MINUTE", " 5  MINUTES", " 10 MINUTES", " 15 MINUTES"},
    {" 10 SEGUNDOS", " 30 SEGUNDOS", " 1  MINUTO", " 5  MINUTOS", " 10 MINUTOS", " 15 MINUTOS"},
    {" 10 SEKUNDEN", " 30 SEKUNDEN", " 1  MINUTE", " 5  MINUTEN", " 10 MINUTEN", " 15 MINUTEN"},
    {" 10 SEKUND", " 30 SEKUND", " 1  MINUTA", " 5  MINUT", " 10 MINUT", " 15 MINUT"},
    {" 10 秒", " 30 秒", " 1  分", " 5  分", " 10 分", " 15 分"},
};
const char* const kPhotoItems[kColumns][3] = {
    {" HIGH", " MIDDLE", " LOW"},    {" 高", " 中", " 低"},           {" HAUTE", " MOYENNE", " BASSE"},
    {" ALTA", " MEDIA", " BAJA"},    {" HOCH", " MITTEL", " NIEDRIG"}, {" WYSOKA", " ŚREDNIA", " NISKA"},
    {" 高", " 中", " 低"},
};
// ENABLE comes first, so a stored 0 means that overwriting is on and 1 that it is off.
const char* const kOverwriteItems[kColumns][2] = {
    {" ENABLE", " DISABLE"},     {" 启用", " 禁用"},               {" ACTIVER", " DÉSACTIVER"},
    {" ACTIVAR", " DESACTIVAR"}, {" AKTIVIEREN", " DEAKTIVIEREN"}, {" WŁĄCZ", " WYŁĄCZ"},
    {" 有効", " 無効"},
};
const char* const kModeItems[kColumns][4] = {
    {" MANUAL", " POWER UP", " TIMING RECORD", " MOTION DETECTION"},
    {" 手动录像", " 开机录像", " 定时录像", " 移动侦测"},
    {" MANUEL", " AU DÉMARRAGE", " PROGRAMMÉ", " DÉTECTION DE MOUVEMENT"},
    {" MANUAL", " AL ENCENDER", " PROGRAMADO", " DETECCIÓN DE MOVIMIENTO"},
    {" MANUELL", " BEIM EINSCHALTEN", " ZEITGESTEUERT", " BEWEGUNGSERKENNUNG"},
    {" RĘCZNY", " PO WŁĄCZENIU", " CZASOWY", " DETEKCJA RUCHU"},
    {" 手動", " 起動時録画", " タイマー録画", " 動体検知"},
};
// The codec names are the same in all languages, so this table has no language column.
const char* const kCodecItems[2] = {" H264", " H265"};

QLabel* RowLabel(QWidget* parent, int row) {
  auto* l = new QLabel(parent);
  l->setGeometry(120, kRowY[row], 240, 40);
  l->setStyleSheet(kRowLabelStyle);
  return l;
}

// N is taken from the table, so lists of two, three, four or six items share this code. Clearing
// the box also drops its selection, so the caller has to set the current index again afterwards.
template <size_t N>
void Fill(KwoComboBox* box, const char* const (&items)[N]) {
  box->clear();
  for (const char* item : items) box->addItem(CRecordSetting::tr(item));
}
}  // namespace

CRecordSetting::CRecordSetting(QWidget* parent) : CWindowBase(parent, false) {
  m_Changed = false;
  setWindowFlags(Qt::SplashScreen);
  setStyleSheet(kWindowStyle);
  m_Title = new QLabel(this);
  m_Title->setGeometry(90, 40, 710, 30);
  m_Title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_Title->setStyleSheet(settings::kTitleStyle);
  for (int row = 0; row < 8; ++row) m_RowLabel[row] = RowLabel(this, row);

  using Slot = void (CRecordSetting::*)(int);
  // Listed by row, and the numbers in the slot names don't follow the rows: the second row, the
  // motion clip time, belongs to ComboBox6Change, and the third, the codec, to ComboBox2Change. A
  // wrong order here would store a choice in another setting's field.
  static const Slot kSlots[kCombos] = {&CRecordSetting::ComboBox1Change, &CRecordSetting::ComboBox6Change,
                                       &CRecordSetting::ComboBox2Change, &CRecordSetting::ComboBox3Change,
                                       &CRecordSetting::ComboBox4Change, &CRecordSetting::ComboBox5Change};
  for (int row = 0; row < kCombos; ++row) {
    auto* box = new KwoComboBox(this);
    box->setGeometry(365, kRowY[row], 300, 40);
    box->setStyleSheet(kControlStyle);
    box->m_BuddyLabel = m_RowLabel[row];
    // activated is emitted only when the user picks an item, so the clear and setCurrentIndex
    // calls in languageChange don't reach the slots and can't overwrite the copy.
    connect(box, QOverload<int>::of(&QComboBox::activated), this, kSlots[row]);
    m_Combo[row] = box;
  }
  m_VideoButton = new KwoPushButton(this);
  m_VideoButton->setGeometry(365, kRowY[6], 300, 40);
  m_VideoButton->setStyleSheet(kButtonStyle);
  m_VideoButton->m_BuddyLabel = m_RowLabel[6];
  connect(m_VideoButton, &QPushButton::clicked, this, &CRecordSetting::enter_video_Setting);

  m_DelayEdit = new CKeyLineedit(this, 0);
  m_DelayEdit->setGeometry(365, kRowY[7], 300, 40);
  m_DelayEdit->setStyleSheet(kControlStyle);
  // The validator belongs to the edit and is deleted with it. It still lets the field be emptied
  // while typing, so ParseDelay has to cope with an empty text.
  m_DelayEdit->setValidator(new QIntValidator(0, kMaxDelay, m_DelayEdit));
  // Placed within the centred interface whatever the screen's size.
  const QPoint keyboardAt = settings::InterfaceToScreen(kKeyboardX, kKeyboardY);
  m_DelayEdit->m_PopupX = keyboardAt.x();
  m_DelayEdit->m_PopupY = keyboardAt.y();
  connect(m_DelayEdit, &QLineEdit::textChanged, this, &CRecordSetting::ClineEditChange);

  // Must come before languageChange, which reads the language and all seven values from this copy.
  m_Config = CSystemConfig::GetInstance()->Copy();
  setFixedSize(800, 600);
  languageChange();
}

// The child widgets are deleted only after this body has run, in the base class destructor, so
// save can still read the delay from its edit.
CRecordSetting::~CRecordSetting() { save(); }

// Refills the combo boxes in the language of the copy and selects the values again from m_Config,
// where the slots have already put the user's choices, so those choices survive a refill.
void CRecordSetting::languageChange() {
  const int lang = m_Config.m_Language;
  const int column = settings::TextColumnOf(lang);
  m_Title->setText(settings::Text(kTitle, lang));
  for (int row = 0; row < 8; ++row) m_RowLabel[row]->setText(settings::Text(kRowTexts[row], lang));
  m_VideoButton->setText(settings::Text(kRowTexts[6], lang));
  Fill(m_Combo[kClipTime], kClipItems[column]);
  Fill(m_Combo[kClipTimeMd], kClipMdItems[column]);
  Fill(m_Combo[kPhotoQuality], kPhotoItems[column]);
  Fill(m_Combo[kOverwrite], kOverwriteItems[column]);
  Fill(m_Combo[kRecordMode], kModeItems[column]);
  Fill(m_Combo[kCompress], kCodecItems);
  // The indexes are set only after the lists are filled, because an empty box has no item to
  // select.
  m_Combo[kClipTime]->setCurrentIndex(m_Config.m_VideoClipTime);
  m_Combo[kCompress]->setCurrentIndex(m_Config.m_Compress);
  m_Combo[kPhotoQuality]->setCurrentIndex(m_Config.m_PhotoQuality);
  m_Combo[kOverwrite]->setCurrentIndex(m_Config.m_Overwrite);
  m_Combo[kRecordMode]->setCurrentIndex(m_Config.m_RecordMode);
  m_Combo[kClipTimeMd]->setCurrentIndex(m_Config.m_VideoClipTimeMd);
  // Setting a different text emits textChanged, which reaches ClineEditChange and sets m_Changed.
  // Filling in the delay when the dialog opens is therefore enough to make save write the seven
  // fields, even if the user changes nothing.
  m_DelayEdit->setText(QString::asprintf("%d", int(m_Config.m_DelayShutdown)));
}

// Stops at the first character that isn't a digit: " 12a5" gives 12, while "abc", "-5" and an
// empty text give 0.
int32_t CRecordSetting::ParseDelay(const QString& text) {
  const QString t = text.trimmed();
  int32_t value = 0;
  for (QChar c : t) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) break;
    value = value * 10 + (c.unicode() - '0');
    // Checked after each digit, so value is at most 9999 before the next multiplication and can't
    // overflow however long the text is. "12345" reaches 1234, then 12345, and returns 9999.
    if (value > kMaxDelay) return kMaxDelay;
  }
  return value;
}

// Like the five slots after it, this one changes only the private copy; the live configuration
// keeps its old value until save runs.
void CRecordSetting::ComboBox1Change(int index) {
  m_Config.m_VideoClipTime = index;
  m_Changed = true;
}
void CRecordSetting::ComboBox2Change(int index) {
  m_Config.m_Compress = index;
  m_Changed = true;
}
void CRecordSetting::ComboBox3Change(int index) {
  m_Config.m_PhotoQuality = index;
  m_Changed = true;
}
void CRecordSetting::ComboBox4Change(int index) {
  m_Config.m_Overwrite = index;
  m_Changed = true;
}
void CRecordSetting::ComboBox5Change(int index) {
  m_Config.m_RecordMode = index;
  m_Changed = true;
}
void CRecordSetting::ComboBox6Change(int index) {
  m_Config.m_VideoClipTimeMd = index;
  m_Changed = true;
}

// The text isn't parsed here, as it may be half typed; save reads the final text from the edit.
void CRecordSetting::ClineEditChange(QString) { m_Changed = true; }

void CRecordSetting::enter_video_Setting() {
  // Each click makes a new window, which deletes itself on closing, so no pointer to it is kept.
  // As a child it is also deleted with this dialog if it is still there.
  auto* video = new CVideoParameterSetting(this);
  video->setAttribute(Qt::WA_DeleteOnClose);
  video->showInCenter();
}

void CRecordSetting::keyPressEvent(QKeyEvent* e) {
  // ESC is handled here and not passed on to the base class.
  if (e->key() == KEY_ESC) {
    close();
    return;
  }
  CWindowBase::keyPressEvent(e);
}

// Copies the seven fields one by one rather than storing the whole of m_Config. The copy dates
// from when the dialog was opened, so storing all of it would undo changes made to other settings
// since then.
void CRecordSetting::save() {
  if (!m_Changed) return;
  CSystemConfig* cfg = CSystemConfig::GetInstance();
  SystemConfigData& live = cfg->m_Data;
  CfgSet(live.m_VideoClipTime, m_Config.m_VideoClipTime);
  CfgSet(live.m_Compress, m_Config.m_Compress);
  CfgSet(live.m_PhotoQuality, m_Config.m_PhotoQuality);
  CfgSet(live.m_RecordMode, m_Config.m_RecordMode);
  CfgSet(live.m_Overwrite, m_Config.m_Overwrite);
  CfgSet(live.m_VideoClipTimeMd, m_Config.m_VideoClipTimeMd);
  CfgSet(live.m_DelayShutdown, ParseDelay(m_DelayEdit->text()));
  // Runs after all seven live fields are set. The pointers lead into the live data, not into
  // m_Config, and 4 is the size of an int32_t, so a field of another type would need its own size.
  for (const int32_t* field : {&live.m_VideoClipTime, &live.m_Compress, &live.m_PhotoQuality, &live.m_RecordMode,
                               &live.m_Overwrite, &live.m_VideoClipTimeMd, &live.m_DelayShutdown})
    cfg->SaveConfig(field, 4);
  // A further call then writes nothing until something changes again.
  m_Changed = false;
}

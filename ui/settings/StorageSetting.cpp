/*
 * Shows the state and sizes of SD card 1 or 2 and formats the chosen one. Accepting the question
 * does not format at once: it sets m_Countdown, and the one-second timer counts it down, formats
 * at 2 and shows the result at 1. The same counter keeps ESC from closing the window while it is
 * not 0. Cards are numbered from 1, combo box entries from 0; the texts use the language of the
 * settings copy made in the constructor.
 */
#include "ui/settings/StorageSetting.h"

#include <QPointer>

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimerEvent>

#include "common/keycodes.h"
#include "common/log.h"
#include "ui/base/MessageBox.h"
#include "ui/settings/SettingsCommon.h"
#include "utils/storageManage/StorageManager.h"

namespace {
using settings::kColumns;

struct Texts {
  const char* title[kColumns];
  const char* status[kColumns];
  const char* avail[kColumns];
  const char* total[kColumns];
  const char* format[kColumns];
  const char* usable[kColumns];
  const char* noCard[kColumns];
  const char* noCardChosen[kColumns];  // after a choice in the combo box
  const char* formatting[kColumns];
  const char* formatFailed[kColumns];
};
// English, Chinese, French, Spanish, German, Polish, Japanese.
const Texts kTexts = {
    {"STORAGE", "存储设置", "STOCKAGE", "CONFIGURACIONES DE DISCO", "SCHEIBE", "NOŚNIK", "記録媒体"},
    {"DISK STATUS", "磁盘状态", "DISQUE", "ESTADO", "STATUS", "STAN DYSKU", "ディスク状態"},
    {"AVAIL", "剩余容量", "RESTANT", "APROVECHAR", "VERFÜGBAR", "DOST", "使用領域"},
    {"TOTAL", "总容量", "LE TOTAL", "TOTAL", "GESAMT", "RAZEM", "合計"},
    {"FORMAT SDCARD", "格式化磁盘", "FORMATER LA CARTE SD", "FORMATEAR TARJETA SD", "SDCARD FORMATIEREN",
     "FORMAT KARTY", "フォーマット"},
    {": SD CARD IS OK", ": SD卡正常", ": CARTE SD OK", ": FUNCIONANDO BIEN", ": SD-KARTE IST OK", ": KARTA OK",
     ": SDカード正常"},
    {": No SD card inserted!", ": 没检测到SD卡插入!", ": Pas de Carte SD!", ": ¡NO HAY TARJETA SD INSERTADA!",
     ": Keine SD-Karte eingelegt!", ": Brak karty SD!", ": SDカードがありません!"},
    {": No SD card inserted!", ": 没检测到SD卡插入!", ": Pas de Carte SD!", ": ¡NO HAY TARJETA SD INSERTADA!",
     ": Keine SD-Karte eingelegt!", ": Brak karty SD!", ": SDカードがありません"},
    {": FORMATTING", ": 正在格式化", ": FORMATER", ": FORMATEAR", ": FORMATIERUNG", ": FORMATOWANIE",
     ": フォーマット中・・・"},
    {": FORMAT FAILED!", ": 格式化失败!", ": ÉCHEC DU FORMATAGE!", ": ¡ERROR AL FORMATEAR!",
     ": FORMATIERUNG FEHLGESCHLAGEN!", ": BŁĄD FORMATOWANIA!", ": フォーマット失敗!"},
};

const char* const kUnknownSize = ": XXXX";

QLabel* Label(QWidget* parent, int x, int y, int w, int h, const char* style) {
  auto* l = new QLabel(parent);
  l->setGeometry(x, y, w, h);
  l->setStyleSheet(style);
  return l;
}
}  // namespace

CStorageSetting::CStorageSetting(QWidget* parent, StorageManager* storage)
    : CWindowBase(parent, false), m_Storage(storage ? storage : StorageManager::GetInstance()) {
  setWindowFlags(Qt::SplashScreen);
  setStyleSheet(settings::kDialogStyle);
  m_Title = Label(this, 40, 20, 440, 30, settings::kTitleStyle);
  m_Title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_StatusCaption = Label(this, 40, 70, 160, 30, settings::kClearStyle);
  m_FreeCaption = Label(this, 40, 100, 160, 30, settings::kClearStyle);
  m_TotalCaption = Label(this, 40, 130, 160, 30, settings::kClearStyle);
  m_StatusValue = Label(this, 200, 70, 240, 30, settings::kClearStyle);
  m_FreeValue = Label(this, 200, 100, 240, 30, settings::kClearStyle);
  m_TotalValue = Label(this, 200, 130, 240, 30, settings::kClearStyle);
  m_Combo = new QComboBox(this);
  m_Combo->setGeometry(40, 170, 400, 45);
  // Under the dialog's gradient the box is drawn black: its item needs a
  // light text to be read at all.
  m_Combo->setStyleSheet("color: rgb(255, 255, 255);");
  // activated comes only from a choice by the user, so filling the box or calling
  // setCurrentIndex() does not run ComboBoxChange.
  connect(m_Combo, QOverload<int>::of(&QComboBox::activated), this, &CStorageSetting::ComboBoxChange);
  m_FormatButton = new QPushButton(this);
  m_FormatButton->setGeometry(40, 230, 400, 45);
  m_FormatButton->setStyleSheet(settings::kButtonStyle);
  connect(m_FormatButton, &QPushButton::clicked, this, &CStorageSetting::enter_format_menu);
  m_Config = CSystemConfig::GetInstance()->Copy();
  m_Countdown = 0;
  setFixedSize(480, 308);
  // The order matters: the texts need m_Config, and showCurrentDisk() selects an entry that
  // languageChange() has to add first.
  languageChange();
  showCurrentDisk();
  // The timer runs as long as the dialog; with the countdown at 0 a tick does nothing.
  m_TimerId = startTimer(kTickMs);
  m_Card = 1;
}

CStorageSetting::~CStorageSetting() = default;

void CStorageSetting::languageChange() {
  const int lang = m_Config.m_Language;
  m_Title->setText(settings::Text(kTexts.title, lang));
  m_StatusCaption->setText(settings::Text(kTexts.status, lang));
  m_FreeCaption->setText(settings::Text(kTexts.avail, lang));
  m_TotalCaption->setText(settings::Text(kTexts.total, lang));
  m_FormatButton->setText(settings::Text(kTexts.format, lang));
  // Refilling puts the selection back on the first entry.
  m_Combo->clear();
  m_Combo->addItem(tr("                                DISK 1"));
  m_Combo->addItem(tr("                                DISK 2"));
}

QString CStorageSetting::SizeText(int megabytes) {
  // The number is padded to four characters: 5200 MB gives 5.2 with one extra blank before it,
  // while 30436 MB fills the width with 30.4.
  return QString::asprintf(": %4.1fGB", double(float(megabytes) / 1000.0f));
}

void CStorageSetting::setStatus(Status s) {
  const int lang = m_Config.m_Language;
  const char* const* column = kTexts.usable;
  switch (s) {
    case kUsable: column = kTexts.usable; break;
    case kNoCard: column = kTexts.noCard; break;
    case kNoCardChosen: column = kTexts.noCardChosen; break;
    case kFormatting: column = kTexts.formatting; break;
    case kFormatFailed: column = kTexts.formatFailed; break;
  }
  m_StatusValue->setText(QString::fromUtf8(column[settings::TextColumnOf(lang)]));
}

void CStorageSetting::showCurrentDisk() {
  // Read once, so the checks and the selected entry agree even when the manager changes it
  // meanwhile.
  const int current = m_Storage->m_CurrentDisk.load();
  if (current == 0) {
    m_FreeValue->setText(kUnknownSize);
    m_TotalValue->setText(kUnknownSize);
    setStatus(kNoCard);
    return;
  }
  // Any other number is only logged; labels and selection stay as they were.
  if (current != 1 && current != 2) {
    DVR_ERROR("Current Disk error!");
    return;
  }
  m_Combo->setCurrentIndex(current - 1);
  const DiskInfo info = m_Storage->GetCurrentDiskInfo();
  m_TotalValue->setText(SizeText(info.total));
  m_FreeValue->setText(SizeText(info.free));
  setStatus(kUsable);
}

// Sizes are shown only when the usable flag is set. chosen just picks between the two no-card
// texts, which differ in Japanese alone.
void CStorageSetting::showInfo(int card, bool chosen) {
  const DiskInfo info = m_Storage->GetDiskInfo(card);
  if (info.flags & DISK_FLAG_USABLE) {
    m_TotalValue->setText(SizeText(info.total));
    m_FreeValue->setText(SizeText(info.free));
    setStatus(kUsable);
  } else {
    m_FreeValue->setText(kUnknownSize);
    m_TotalValue->setText(kUnknownSize);
    setStatus(chosen ? kNoCardChosen : kNoCard);
  }
}

void CStorageSetting::ComboBoxChange(int index) {
  // Entry 0 is card 1 and entry 1 is card 2; any other index, such as -1 for no selection, gives
  // 0.
  const int card = index == 0 ? 1 : index == 1 ? 2 : 0;
  m_Card = card;
  showInfo(card, true);
}

void CStorageSetting::enter_format_menu() {
  // On the heap: a key that closes this window during the question deletes
  // the question with it, which a box on this stack would not survive.
  QPointer<CStorageSetting> self = this;
  QPointer<KwoMessageBox> box = new KwoMessageBox(KwoMessageBox::kFormatCard, this);
  box->move(pos() + QPoint(60, 0));
  // Acted on as it is given: keys that came behind the answer are delivered
  // before the question's loop returns, and an ESC among them must find the
  // format under way, not close the window before it starts.
  connect(box.data(), &QDialog::accepted, this, [this] {
    // Both controls are locked until the format returns, so the card cannot be changed nor a
    // second question opened during the countdown.
    m_FormatButton->setEnabled(false);
    m_Combo->setEnabled(false);
    setStatus(kFormatting);
    m_FreeValue->setText(kUnknownSize);
    m_TotalValue->setText(kUnknownSize);
    // From 4 the ticks go to 3, then 2, and the third one formats. The wait lets the event loop
    // paint the status before FormatDisk() holds the GUI thread.
    m_Countdown = kCountdown;
  });
  box->exec();
  // The window was deleted inside the loop and the box, its child, with it: no member may be used
  // any more.
  if (!self) return;
  delete box;
}

void CStorageSetting::showDisk(int card) {
  if (card == 0) return;
  showInfo(card, true);
  // Sizes alone would read as a success: a failed format of a card that is
  // there says so (with none, the no-card text says why).
  if (m_FormatResult != 0 && (m_Storage->GetDiskInfo(card).flags & DISK_FLAG_ATTEMPTED)) setStatus(kFormatFailed);
}

void CStorageSetting::timerEvent(QTimerEvent* e) {
  if (e->timerId() != m_TimerId) {
    CWindowBase::timerEvent(e);
    return;
  }
  if (m_Countdown == 2) {
    // Taken from the box, not from the old m_Card: opening on disk 2 selects its entry without a
    // ComboBoxChange() call.
    m_Card = m_Combo->currentIndex() == 0 ? 1 : 2;
    m_FormatResult = m_Storage->FormatDisk(m_Card) == 0 ? 0 : -1;
    m_FormatButton->setEnabled(true);
    m_Combo->setEnabled(true);
    // A disabled widget cannot take the focus, so this follows the setEnabled() calls.
    m_Combo->setFocus(Qt::OtherFocusReason);
  } else if (m_Countdown == 1) {
    showDisk(m_Card);
    // showDisk() has used the result; cleared, it cannot mark a later display as failed.
    m_FormatResult = 0;
  }
  // Counted after the work: the tick that formats leaves 1, so the next one shows the result, and
  // only then does ESC work again.
  if (m_Countdown != 0) --m_Countdown;
}

void CStorageSetting::keyPressEvent(QKeyEvent* e) {
  if (e->key() == KEY_ESC) {
    // During the countdown ESC is swallowed, not handed to the base class.
    if (m_Countdown == 0) close();
    return;
  }
  CWindowBase::keyPressEvent(e);
}

// The live view's screen: its widgets and layouts, the texts, the 100 ms
// timer with its once-a-second work, and the OSD burns.
#include "ui/live/Desktop.h"

#include <QApplication>
#include <QBitmap>
#include <QDesktopWidget>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimerEvent>
#include <cstdio>
#include <ctime>

#include "common/log.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "utils/Record/RecordModule.h"

namespace {
const char* const kRes = "/kwo/app/res/";


// Where the labels go in each layout: x, y and whether shown.
struct Place {
  bool shown;
  int x, y;
};
struct LayoutRow {
  Place cam1, cam2, format1, format2;
  Place noSignal1, noSignal2;  // visibility left as it is
};
// Indexed by layout, 0 to 5. Rows 2 and 3 swap the places of the two cameras, and rows 4 and 5
// show one camera alone. The absent camera's no-signal picture goes to x 800, just past the right
// edge of the 800 wide panel, so it is out of sight although its visibility is untouched.
const LayoutRow kLayouts[6] = {
    {{true, 320, 460}, {true, 420, 460}, {true, 100, 280}, {true, 500, 280}, {true, 100, 284}, {true, 500, 284}},
    {{true, 320, 548}, {true, 420, 548}, {true, 100, 280}, {true, 500, 280}, {true, 100, 284}, {true, 500, 284}},
    {{true, 460, 548}, {true, 730, 548}, {true, 300, 280}, {true, 550, 480}, {true, 300, 284}, {true, 560, 480}},
    {{true, 730, 548}, {true, 460, 548}, {true, 550, 480}, {true, 300, 280}, {true, 560, 480}, {true, 300, 284}},
    {{true, 730, 548}, {false, 0, 0}, {true, 300, 280}, {false, 800, 280}, {true, 300, 284}, {true, 800, 284}},
    {{false, 0, 0}, {true, 730, 548}, {false, 800, 280}, {true, 300, 280}, {true, 800, 284}, {true, 300, 284}},
};
}  // namespace

CDesktop::CDesktop(QWidget* parent) : CDesktop(parent, LiveSeams::Board()) {}

CDesktop::CDesktop(QWidget* parent, LiveSeams seams) : CWindowBase(parent, false), m_Seams(std::move(seams)) {
  Build();
}

void CDesktop::Build() {
  m_CountdownCaption.clear();
  // Transparent window; the white palette for the labels that show text.
  QPalette pal;
  pal.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(0, 0, 0, 0)));
  setPalette(pal);
  setWindowFlags(Qt::SplashScreen);
  pal.setBrush(QPalette::All, QPalette::WindowText, QBrush(QColor(255, 255, 255, 255)));
  const QPalette white = pal;
  // The live view takes the keys itself: none of its widgets takes the focus.
  setFocusPolicy(Qt::StrongFocus);

  m_MainPanel = new QWidget(this);
  m_MainPanel->setObjectName("panel");
  m_MainPanel->setGeometry(0, 0, 800, 600);

  m_NoticeOverlay = new QWidget(m_MainPanel);
  m_NoticeOverlay->setObjectName("notice");
  m_NoticeOverlay->setGeometry(250, 200, 300, 200);
  m_NoticeOverlay->setStyleSheet("background-color: rgb(0, 0, 0, 40);");
  {
    // Pixels of color1 stay visible and those of color0 are cut away, which rounds the corners.
    // The fill is needed because a new bitmap has undefined contents, and the painter must end
    // before the mask is used.
    QBitmap mask(m_NoticeOverlay->size());
    mask.fill(Qt::color0);
    QPainter p(&mask);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::color1);
    p.drawRoundedRect(QRect(QPoint(0, 0), m_NoticeOverlay->size()), 20, 20, Qt::AbsoluteSize);
    p.end();
    m_NoticeOverlay->setMask(mask);
  }
  m_NoticeOverlay->hide();
  // The negative size leaves the label unsized until SetPicture gives it the size of its picture.
  m_NoticeIcon = MakeLabel(m_NoticeOverlay, "noticeIcon", 125, 40, -1, -1);
  SetPicture(m_NoticeIcon, "warning.png");
  m_NoticeIcon->setStyleSheet("background-color: rgb(0, 0, 0, 0);");
  m_NoticeText = MakeLabel(m_NoticeOverlay, "noticeText", 0, 120, 300, 30);
  m_NoticeText->setStyleSheet("background-color: rgb(0, 0, 0, 0); color: rgb(255, 0, 0);");
  m_NoticeText->setAlignment(Qt::AlignHCenter);

  m_Clock = MakeLabel(m_MainPanel, "clock", 32, 20, 184, 32);
  m_Clock->setScaledContents(true);
  m_Clock->setPalette(white);

  m_RecIcon = MakeLabel(m_MainPanel, "recIcon", 32, 546, 32, 32);
  SetPicture(m_RecIcon, "icon_rec.png");
  m_RecIcon->hide();
  m_RecTime = MakeLabel(m_MainPanel, "recTime", 62, 548, 76, 30);
  m_RecTime->setScaledContents(true);
  m_RecTime->setPalette(white);
  m_RecTime->setText("00:00:00");
  m_RecTime->hide();
  m_SnapIcon = MakeLabel(m_MainPanel, "snapIcon", 370, 270, -1, -1);
  SetPicture(m_SnapIcon, "osd_snap.png");
  m_SnapIcon->hide();
  m_PipCover = MakeLabel(m_MainPanel, "pipCover", 522, 386, 270, 206);
  m_PipCover->setStyleSheet("background-color: rgba(0,0,0,255);");
  m_PipCover->hide();

  const char* camStyle = "background-color: rgba(0,0,0,0);color: rgb(255, 255, 255);";
  m_Cam1 = MakeLabel(m_MainPanel, "cam1", 0, 0, 80, 32);
  m_Cam1->setScaledContents(true);
  m_Cam1->setStyleSheet(camStyle);
  m_Cam1->setText("CAM1");
  m_Cam2 = MakeLabel(m_MainPanel, "cam2", 0, 0, 80, 32);
  m_Cam2->setScaledContents(true);
  m_Cam2->setStyleSheet(camStyle);
  m_Cam2->setPalette(white);
  m_Cam2->setText("CAM2");

  const char* formatStyle = "background-color: rgba(0,0,0,0);color: rgb(255, 0, 0);";
  m_Format1 = MakeLabel(m_MainPanel, "format1", 0, 0, 200, 30);
  m_Format1->setStyleSheet(formatStyle);
  m_Format1->setAlignment(Qt::AlignHCenter);
  m_Format1->hide();
  m_Format2 = MakeLabel(m_MainPanel, "format2", 0, 0, 200, 30);
  m_Format2->setStyleSheet(formatStyle);
  m_Format2->setAlignment(Qt::AlignHCenter);
  m_Format2->hide();
  m_NoSignal1 = MakeLabel(m_MainPanel, "noSignal1", 0, 0, -1, -1);
  SetPicture(m_NoSignal1, "camera_nc.png");
  m_NoSignal1->hide();
  m_NoSignal2 = MakeLabel(m_MainPanel, "noSignal2", 0, 0, -1, -1);
  SetPicture(m_NoSignal2, "camera_nc.png");
  m_NoSignal2->hide();

  m_Motion = MakeLabel(m_MainPanel, "motion", 0, 20, 800, 30);
  m_Motion->setScaledContents(true);
  m_Motion->setAlignment(Qt::AlignHCenter);
  m_Motion->setStyleSheet(formatStyle);
  m_Motion->hide();

  m_StatusBar = new QWidget(m_MainPanel);
  m_StatusBar->setObjectName("statusBar");
  m_StatusBar->setGeometry(600, 20, 168, 64);
  m_Card1Icon = MakeLabel(m_StatusBar, "card1", 102, 0, 32, 32);
  SetPicture(m_Card1Icon, "sdcard1_n.png");
  m_Card2Icon = MakeLabel(m_StatusBar, "card2", 136, 0, 32, 32);
  SetPicture(m_Card2Icon, "sdcard2_n.png");
  m_Camera1Icon = MakeLabel(m_StatusBar, "camera1", 34, 0, 32, 32);
  SetPicture(m_Camera1Icon, "camera1_n.png");
  m_Camera2Icon = MakeLabel(m_StatusBar, "camera2", 68, 0, 32, 32);
  SetPicture(m_Camera2Icon, "camera2_n.png");
  m_RecModeIcon = MakeLabel(m_StatusBar, "recMode", 0, 0, 32, 32);
  SetPicture(m_RecModeIcon, "RecModeAuto.png");
  m_CardFrame = MakeLabel(m_StatusBar, "cardFrame", 0, 0, 168, 62);
  SetPicture(m_CardFrame, "sdcard2_frame.png");
  m_CardFrame->hide();
  m_Capacity = MakeLabel(m_StatusBar, "capacity", 0, 34, 168, 32);
  m_Capacity->setPalette(white);
  m_Capacity->setAlignment(Qt::AlignHCenter);
  m_Capacity->setText("256.0G/128.7G");
  m_Capacity->hide();

  m_Plate = MakeLabel(m_MainPanel, "plate", 250, 20, 320, 32);
  m_Plate->setStyleSheet(camStyle);
  QFont plateFont("Microsoft YaHei");
  plateFont.setPointSize(18);
  m_Plate->setFont(plateFont);
  m_Plate->setAlignment(Qt::AlignHCenter);

  m_CountdownLabel = MakeLabel(m_MainPanel, "countdown", 0, 558, 800, 30);
  m_CountdownLabel->setScaledContents(true);
  m_CountdownLabel->setPalette(white);
  m_CountdownLabel->setAlignment(Qt::AlignHCenter);
  m_CountdownLabel->setStyleSheet(formatStyle);
  m_CountdownLabel->hide();

  // A child of the window itself and created after the panel, so it is stacked above everything
  // until OneSecondTick hides it.
  m_Logo = MakeLabel(this, "logo", 0, 0, 800, 600);
  m_Logo->setFixedSize(800, 600);
  m_Logo->setScaledContents(true);
  SetPicture(m_Logo, "logo.png");

  m_LivePicture = false;
  m_LayoutIndex = 0;
  m_VideoPresent = 0;
  m_LastRecordTime = 0;
  m_SnapCounter = 0;
  m_FormatCounter = 0;
  m_Countdown = false;
  m_NoticeCounter = 0;
  m_MotionArmed = false;

  // Emitted on another thread, the signal is queued to this object's thread, so the widgets are
  // touched only there; emitted on this thread, it runs the slot at once.
  connect(this, &CDesktop::SendEvent, this, &CDesktop::RecvEvent, Qt::AutoConnection);
  // From here on hideParentWindows and showParentWindow stop at this view and leave it visible.
  CWindowBase::setLiveView(this);
  LayoutWidgets();
  // This also fills m_Config, which the timer's work reads for the date format and the record
  // mode, so it must come before the timer starts.
  languageChange();

  if (m_Seams.makeRecorder) m_Recorder = m_Seams.makeRecorder();
  if (m_Recorder) m_Recorder->Attach(this);

  const bool camLabels = OsdOn(CfgGet(m_Seams.config->m_Data.m_OsdEnable), kOsdCameraNames);
  m_Cam1->setVisible(camLabels);
  m_Cam2->setVisible(camLabels);
  // Where the stored layout puts them: the first layout comes only once the
  // live picture has started, seconds after the view shows.
  const int stored = CfgGet(m_Seams.config->m_Data.m_PreviewMode);
  // A stored value outside 0 to 5 falls back to layout 0. Only the labels move here; m_LayoutIndex
  // is not set from the stored value.
  PlaceLayoutLabels(stored >= 0 && stored < 6 ? stored : 0);

  m_TimerId = startTimer(100);
  if (m_Seams.startWatchdog) m_Seams.startWatchdog();
}

CDesktop::~CDesktop() {
  // The watcher is stopped and joined before the view detaches and goes.
  StopLiveView();
  // Detaching comes before the members go, so that neither source keeps a pointer to a destroyed
  // view.
  if (m_Seams.uart) m_Seams.uart->Detach(this);
  if (m_Seams.storage) m_Seams.storage->Detach(this);
  if (m_Recorder) {
    // The recorder is shut down while the view is still attached to it, then detached, and only
    // then is the pointer dropped.
    m_Recorder->UnInit();
    m_Recorder->Detach(this);
    m_Recorder.reset();
  }
}

QLabel* CDesktop::MakeLabel(QWidget* parent, const char* name, int x, int y, int w, int h) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  if (w < 0) l->move(x, y);
  else l->setGeometry(x, y, w, h);
  return l;
}

void CDesktop::SetPicture(QLabel* label, const char* file) {
  std::string path = plat::Path(std::string(kRes) + file);
  QPixmap pm(QString::fromStdString(path));
  // A file that cannot be loaded gives a null pixmap: the label stays blank, and one that takes
  // its picture's size shrinks to 0 by 0.
  label->setPixmap(pm);
  // The pixmap does not keep its file name, so the property records which picture the label shows.
  label->setProperty("picture", QString::fromUtf8(file));
  // A label the table gives no size takes its picture's size.
  if (label->objectName() == "noticeIcon" || label->objectName() == "snapIcon" ||
      label->objectName().startsWith("noSignal"))
    label->resize(pm.isNull() ? QSize(0, 0) : pm.size());
}

QLabel* CDesktop::Label(const char* objectName) const { return findChild<QLabel*>(QString::fromUtf8(objectName)); }

void CDesktop::LayoutWidgets() {
  setFixedSize(800, 600);
  QRect screen = QApplication::desktop()->geometry();
  // Centres the view: a 1280 by 720 screen gives 240, 60. A smaller screen gives negative offsets,
  // which cut both sides equally.
  move((screen.width() - 800) / 2, (screen.height() - 600) / 2);
}

// A label is hidden before it moves and moved before it is shown, so it is never seen at the wrong
// place.
void CDesktop::PlaceLabel(QWidget* w, bool shown, int x, int y) {
  if (!shown) {
    w->setVisible(false);
    w->move(x, y);
    return;
  }
  w->move(x, y);
  w->setVisible(true);
}

// Step 1 goes to the next layout and step 0 to the previous one, wrapping at both ends: 5 goes on
// to 0, and 0 goes back to 5. Any other step applies the stored layout again.
void CDesktop::ChangePreviewMode(int step) {
  SystemConfigData& live = m_Seams.config->m_Data;
  if (step == 1 || step == 0) {
    int index = m_LayoutIndex + (step == 1 ? 1 : -1);
    if (index >= 6) index = 0;
    if (index < 0) index = 5;
    m_LayoutIndex = index;
    CfgSet(live.m_PreviewMode, int32_t(index));
    // Only a step by the user is saved, and only this one field is passed on, by its address and
    // size.
    m_Seams.config->SaveConfig(&live.m_PreviewMode, sizeof live.m_PreviewMode);
  } else {
    int index = CfgGet(live.m_PreviewMode);
    // The stored value is checked because it becomes an index into the six rows of kLayouts.
    m_LayoutIndex = (index >= 0 && index < 6) ? index : 0;
  }
  if (m_Seams.setPreviewMode) m_Seams.setPreviewMode(m_LayoutIndex);
  PlaceLayoutLabels(m_LayoutIndex);
}

// The index must be 0 to 5, as it is not checked here; both the constructor and ChangePreviewMode
// limit it first.
void CDesktop::PlaceLayoutLabels(int index) {
  const SystemConfigData& live = m_Seams.config->m_Data;
  const LayoutRow& row = kLayouts[index];
  // A camera name that the layout hides keeps its present position, so the zeros in the table are
  // never used.
  PlaceLabel(m_Cam1, row.cam1.shown, row.cam1.shown ? row.cam1.x : m_Cam1->x(), row.cam1.shown ? row.cam1.y : m_Cam1->y());
  PlaceLabel(m_Cam2, row.cam2.shown, row.cam2.shown ? row.cam2.x : m_Cam2->x(), row.cam2.shown ? row.cam2.y : m_Cam2->y());
  // The format labels keep their visibility where shown: the notice counter
  // shows and hides them.
  if (row.format1.shown) m_Format1->move(row.format1.x, row.format1.y);
  else PlaceLabel(m_Format1, false, row.format1.x, row.format1.y);
  if (row.format2.shown) m_Format2->move(row.format2.x, row.format2.y);
  else PlaceLabel(m_Format2, false, row.format2.x, row.format2.y);
  m_NoSignal1->move(row.noSignal1.x, row.noSignal1.y);
  m_NoSignal2->move(row.noSignal2.x, row.noSignal2.y);

  // The rows above may just have shown the names, so the OSD switch is applied last and has the
  // final word.
  if (!OsdOn(CfgGet(live.m_OsdEnable), kOsdCameraNames)) {
    m_Cam1->hide();
    m_Cam2->hide();
  }
}

// Language numbers 1 to 7 pick a translation and any other number gives English. CountdownCaption
// and NoticeText use the same numbering, so a new language needs a case in all three.
QString CDesktop::MotionText(int language) {
  switch (language) {
    case 1: return QString::fromUtf8("移动侦测中...");
    case 2: return QString::fromUtf8("DÉTECTION DE MOUVEMENT...");
    case 3: return QString::fromUtf8("¡DETECCIÓN DE MOVIMIENTO...");
    case 4: return QString::fromUtf8("BEWEGUNGSERKENNUNG...");
    case 5: return QString::fromUtf8("DETEKCJA RUCHU...");
    case 6: return QString::fromUtf8("움직임 감지...");
    case 7: return QString::fromUtf8("動体検知...");
    default: return QString::fromUtf8("MOTION DETECTION...");
  }
}

QString CDesktop::CountdownCaption(int language) {
  switch (language) {
    case 1: return QString::fromUtf8("关机倒计时");
    case 2: return QString::fromUtf8("COMPTE À REBOURS D'ARRÊT");
    case 3: return QString::fromUtf8("CUENTA REGRESIVA DE APAGADO");
    case 4: return QString::fromUtf8("COUNTDOWN ZUM HERUNTERFAHREN");
    case 5: return QString::fromUtf8("ODLICZANIE DO WYŁĄCZENIA");
    case 6: return QString::fromUtf8("종료 카운트다운");
    case 7: return QString::fromUtf8("シャットダウン\u3000カウントダウン");
    default: return QString::fromUtf8("SHUTDOWN COUNTDOWN");
  }
}

QString CDesktop::NoticeText(int language) {
  switch (language) {
    case 1: return QString::fromUtf8("磁盘满！");
    case 2: return QString::fromUtf8("DISQUE PLEIN!");
    case 3: return QString::fromUtf8("DISCO LLENO!");
    case 4: return QString::fromUtf8("FESTPLATTE VOLL！");
    case 5: return QString::fromUtf8("DYSK JEST PEŁNY！");
    case 6: return QString::fromUtf8("디스크 꽉 참!");
    case 7: return QString::fromUtf8("ディスクいっぱい！");
    default: return QString::fromUtf8("DISK FULL！");
  }
}

// m_Config is a snapshot. A changed date format or record mode reaches the timer's work only when
// the copy is taken again, while the OSD switches are read from the live settings. The notice has
// no text to renew here, since ShowNotice looks it up each time.
void CDesktop::languageChange() {
  m_Config = m_Seams.config->Copy();
  m_Motion->setText(MotionText(m_Config.m_Language));
  m_CountdownCaption = CountdownCaption(m_Config.m_Language);
}

QString CDesktop::ClockText(int dateFormat, const struct tm& t) {
  char buf[64];
  // The C library counts years from 1900 and months from 0. With tm_year 100, tm_mon 2 and day 5,
  // format 0 gives 03/05/2000, format 1 gives 05/03/2000 and any other gives 2000/03/05.
  const int year = t.tm_year + 1900, month = t.tm_mon + 1;
  if (dateFormat == 0)
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", month, t.tm_mday, year, t.tm_hour, t.tm_min, t.tm_sec);
  else if (dateFormat == 1)
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.tm_mday, month, year, t.tm_hour, t.tm_min, t.tm_sec);
  else
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", year, month, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return QString::fromLatin1(buf);
}

// The time zone is read again on each call because localtime_r need not do so itself; a zone
// changed in the environment thus shows at the next tick.
QString CDesktop::ClockTextNow() const {
  ::tzset();
  time_t now = plat::WallSeconds();
  struct tm local {};
  ::localtime_r(&now, &local);
  return ClockText(m_Config.m_DateFormat, local);
}

void CDesktop::ClockNow() {
  const QString text = ClockTextNow();
  // An unchanged second costs no painting. When the text did change, repaint draws it at once
  // instead of waiting for the event loop.
  if (text == m_Clock->text()) return;
  m_Clock->setText(text);
  m_Clock->repaint();
}

void CDesktop::timerEvent(QTimerEvent*) {
  ++m_Tick;
  // Ten ticks of 100 ms make one second, so OneSecondTick sees m_Tick only at multiples of 10.
  if (m_Tick % 10 != 0) return;
  OneSecondTick();
}

void CDesktop::OneSecondTick() {
  // One read serves the visibility checks below, so the clock and the status items of a tick
  // follow the same switches.
  const uint8_t osd = CfgGet(m_Seams.config->m_Data.m_OsdEnable);
  // True once, on the third call, about three seconds after the timer started.
  if (m_Tick == 30) {
    m_Logo->hide();
    if (m_Seams.send) m_Seams.send("AT+SYSTEM_OK\r\n", 1);
  }
  // Clock.
  m_Clock->setText(ClockTextNow());
  m_Clock->setVisible(OsdOn(osd, kOsdClock));
  // Must follow the new clock text, because it takes a picture of the label.
  BurnTimeOsd();

  // Recording status, and GPIO 63 blinking with the record icon.
  const int t = m_Recorder ? m_Recorder->GetRecordTime(CRecordModule::kAllChannels) : -1;
  m_LastRecordTime = t;
  auto gpio = [this](bool high) {
    if (m_Seams.setGpio63) m_Seams.setGpio63(high);
  };
  // A negative time means nothing is being recorded, which includes having no recorder. The phase
  // goes back to true so that the next recording starts with the icon shown and the GPIO high.
  if (t < 0) {
    m_RecTime->hide();
    m_RecIcon->hide();
    m_BlinkPhase = true;
    gpio(false);
  } else if (m_Config.m_RecordMode == kRecordMotion) {
    // In motion mode only the GPIO blinks; this branch leaves the icon and the time alone. A phase
    // of true turns false and drives the pin high, the same start as in the other modes.
    m_BlinkPhase = !m_BlinkPhase;
    gpio(!m_BlinkPhase);
  } else {
    // One second on and one second off: true shows the icon with the pin high, and false hides it
    // with the pin low.
    if (m_BlinkPhase) {
      m_RecIcon->show();
      m_BlinkPhase = false;
      gpio(true);
    } else {
      m_RecIcon->hide();
      m_BlinkPhase = true;
      gpio(false);
    }
    char buf[32];
    // For example, 3725 seconds read 01:02:05.
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t / 3600, (t % 3600) / 60, t % 60);
    m_RecTime->setText(QString::fromLatin1(buf));
    m_RecTime->show();
  }

  // The counter is in seconds: a value of 2 shows the icon on two ticks and the third hides it.
  if (m_SnapCounter != 0) {
    m_SnapIcon->show();
    --m_SnapCounter;
  } else {
    m_SnapIcon->hide();
  }
  UpdateCameraIcons();
  if (m_NoticeCounter == 0) m_NoticeOverlay->hide();
  else --m_NoticeCounter;
  if (m_FormatCounter == 0) {
    m_Format1->hide();
    m_Format2->hide();
  } else {
    --m_FormatCounter;
  }
  // Comes after the blocks that may have shown these three, so the switch overrides them. The
  // blink and the counters run on meanwhile.
  if (!OsdOn(osd, kOsdStatusBar)) {
    m_RecIcon->hide();
    m_RecTime->hide();
    m_SnapIcon->hide();
  }
  // While motion mode is armed but not recording, the text blinks by changing its visibility on
  // each tick.
  if (m_Config.m_RecordMode == kRecordMotion && m_LastRecordTime < 0 && m_MotionArmed) m_Motion->setVisible(!m_Motion->isVisible());
  else m_Motion->hide();
  UpdatePipCover();
  ShutdownCountdown();
}

void CDesktop::UpdateCameraIcons() {
  if (!m_Recorder) return;
  const int r0 = m_Recorder->m_Recording[0].load() ? 1 : 0;
  const int r1 = m_Recorder->m_Recording[1].load() ? 1 : 0;
  if (r0 == m_LastRecFlag[0] && r1 == m_LastRecFlag[1]) return;
  // If both flags change in one tick, only the first is stored. Both icons already show the new
  // state, and the next tick finds the second flag still different and stores it.
  if (r0 != m_LastRecFlag[0]) m_LastRecFlag[0] = r0;
  else m_LastRecFlag[1] = r1;
  SetPicture(m_Camera1Icon, r0 ? "camera1_y.png" : "camera1_n.png");
  SetPicture(m_Camera2Icon, r1 ? "camera2_y.png" : "camera2_n.png");
}

void CDesktop::UpdatePipCover() {
  // The cover fills the lower right corner, where layout 2 places camera 2 and layout 3 camera 1.
  // It shows when that camera's bit is missing: with m_VideoPresent at 1, layout 2 shows it and
  // layout 3 hides it.
  if (m_LayoutIndex == 2) m_PipCover->setVisible(!(m_VideoPresent & 2));
  else if (m_LayoutIndex == 3) m_PipCover->setVisible(!(m_VideoPresent & 1));
  else m_PipCover->hide();
}

void CDesktop::ShowNotice() {
  if (!OsdOn(CfgGet(m_Seams.config->m_Data.m_OsdEnable), kOsdStatusBar)) return;
  m_NoticeText->setText(NoticeText(m_Config.m_Language));
  m_NoticeOverlay->show();
  // Two ticks count this down and the third hides the overlay, so the notice stays between two and
  // three seconds.
  m_NoticeCounter = 2;
}

// Takes one picture of the whole label and hands it to each group. The grab also works on a hidden
// label, so a text can go into recordings without being on screen. count must match the length of
// groups, and each caller uses its own slot: 0 for the clock, 1 for the camera names, 2 for the
// plate.
void CDesktop::BurnLabel(QWidget* label, const int* groups, int count, int slot) {
  if (!m_Seams.updateOsd) return;
  const QImage image = label->grab(QRect(0, 0, -1, -1)).toImage();
  for (int i = 0; i < count; ++i) m_Seams.updateOsd(image, groups[i], slot);
}

void CDesktop::BurnTimeOsd() {
  // Nothing is burned until the live picture has started. The switch for recordings is separate
  // from the one that shows the clock on screen.
  if (!m_Clock || !m_LivePicture || !OsdOn(CfgGet(m_Seams.config->m_Data.m_OsdEnable), kOsdTimeInRecordings)) return;
  static const int kGroups[] = {0, 2, 1, 3};
  BurnLabel(m_Clock, kGroups, 4, 0);
}

void CDesktop::BurnChannelOsd() {
  if (!m_LivePicture || !m_Cam1 || !OsdOn(CfgGet(m_Seams.config->m_Data.m_OsdEnable), kOsdCameraNamesInRecordings)) return;
  // Camera 1's name goes to groups 0 and 1 and camera 2's to groups 2 and 3, whereas the clock and
  // the plate go to all four.
  static const int kCam1[] = {0, 1};
  static const int kCam2[] = {2, 3};
  BurnLabel(m_Cam1, kCam1, 2, 1);
  if (m_Cam2) BurnLabel(m_Cam2, kCam2, 2, 1);
}

void CDesktop::BurnPlateOsd() {
  // The plate's switch is in the second field, m_OsdEnable2, so its flag must not be tested
  // against m_OsdEnable.
  if (!m_LivePicture || !m_Plate || !OsdOn(CfgGet(m_Seams.config->m_Data.m_OsdEnable2), kOsd2PlateInRecordings)) return;
  static const int kGroups[] = {0, 1, 2, 3};
  BurnLabel(m_Plate, kGroups, 4, 2);
}

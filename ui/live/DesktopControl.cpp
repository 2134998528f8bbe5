// The live view's notifications, the live picture, the recording actions and
// the shutdown countdown.
#include <QFocusEvent>
#include <QLabel>
#include <QShowEvent>
#include <cstdio>
#include <qpa/qwindowsysteminterface.h>

#include "common/log.h"
#include "ui/live/Desktop.h"
#include "utils/Record/RecordModule.h"

namespace {
// Sizes from 2000 GiB up are no card's: a failed or garbled measurement.
constexpr int kMaxCardMb = 2048000;
}  // namespace

void CDesktop::Update(MSG_TYPE code, void* data) {
  if ((code == MSG_DISK1_READY || code == MSG_DISK2_READY) && data) {
    const int card = code == MSG_DISK1_READY ? 0 : 1;
    std::lock_guard<std::mutex> lock(m_DiskMutex);
    m_Disk[card] = *static_cast<const DiskInfo*>(data);
    m_HasDisk[card] = true;
  }
  // The end of the first scan is handled in the watcher's thread: the
  // recorder must know the cameras by then, not once the GUI thread has
  // caught up with the queued signal codes.
  if (code == MSG_VIDEO_OK_CH1 || code == MSG_VIDEO_OK_CH2) {
    const int bits = m_SignalBits.fetch_or(code == MSG_VIDEO_OK_CH1 ? 1 : 2) | (code == MSG_VIDEO_OK_CH1 ? 1 : 2);
    if (m_Recorder) m_Recorder->m_ChannelMask = bits;
  }
  if (code == MSG_VIDEO_LOSS_CH1 || code == MSG_VIDEO_LOSS_CH2) {
    const int bit = code == MSG_VIDEO_LOSS_CH1 ? 1 : 2;
    const int bits = m_SignalBits.fetch_and(~bit) & ~bit;
    if (m_Recorder) m_Recorder->m_ChannelMask = bits;
  }
  switch (code) {
    case MSG_VIDEO_FORMAT_CHANGED:
      return;
    case MSG_VIDEO_READY:
      if (m_Recorder) m_Recorder->SetAutoRecord(30);
      return;
    case MSG_SHUTDOWN_DELAY:
      m_Countdown = true;
      return;
    case MSG_SHUTDOWN:
      // Here, before the serial link answers and the power goes: the STOP
      // key it also sends reaches only the focus window.
      StopRecord();
      return;
    case MSG_SHUTDOWN_DELAY_CANCEL:
      m_Countdown = false;
      // After the end nothing ticks any more: the GUI thread restarts.
      if (m_CountdownEnded.load()) emit SendEvent(code);
      return;
    default:
      emit SendEvent(code);
      return;
  }
}

void CDesktop::RecvEvent(int code) {
  switch (code) {
    case MSG_DISK1_REMOVED:
    case MSG_DISK2_REMOVED:
      CardRemoved(code == MSG_DISK1_REMOVED ? 1 : 2);
      break;
    case MSG_DISK1_MOUNTING:
      m_Capacity->setText("Loading...");
      m_Capacity->show();
      SetPicture(m_Card1Icon, "sdcard1_y.png");
      m_Card1Icon->show();
      break;
    case MSG_DISK2_MOUNTING:
      m_Capacity->setText("Loading...");
      m_Capacity->show();
      SetPicture(m_Card2Icon, "sdcard2_y.png");
      m_Card2Icon->show();
      break;
    case MSG_DISK1_MOUNT_FAILED:
      m_Capacity->setText("Plase Format Disk1!");
      m_Capacity->show();
      SetPicture(m_Card1Icon, "sdcard1_n.png");
      m_Card1Icon->show();
      CardUnusable(1);
      break;
    case MSG_DISK2_MOUNT_FAILED:
      m_Capacity->setText("Plase Format Disk2!");
      m_Capacity->show();
      SetPicture(m_Card2Icon, "sdcard2_n.png");
      m_Card2Icon->show();
      CardUnusable(2);
      break;
    case MSG_DISK1_READY:
    case MSG_DISK2_READY:
      CardReady(code == MSG_DISK1_READY ? 1 : 2);
      break;
    case MSG_DISK1_FULL:
    case MSG_DISK2_FULL:
      // Whichever camera records, the user is told why it stops.
      if (AnyRecording()) ShowNotice();
      SuspendRecord();
      break;
    case MSG_DISK_SWITCHED:
      if (AnyRecording()) {
        SuspendRecord();
        StartRecord();
      }
      break;
    case MSG_VIDEO_LOSS_CH1:
    case MSG_VIDEO_LOSS_CH2: {
      const int cam = code == MSG_VIDEO_LOSS_CH1 ? 0 : 1;
      (cam == 0 ? m_Format1 : m_Format2)->hide();
      (cam == 0 ? m_NoSignal1 : m_NoSignal2)->show();
      m_VideoPresent &= ~(1 << cam);
      if (m_Recorder) m_Recorder->m_ChannelMask = m_SignalBits.load();
      if (m_LayoutIndex == 2 || m_LayoutIndex == 3) m_PipCover->show();
      break;
    }
    case MSG_VIDEO_OK_CH1:
    case MSG_VIDEO_OK_CH2:
      ShowVideoFormat(code);
      if (m_Recorder) m_Recorder->m_ChannelMask = m_SignalBits.load();
      break;
    case MSG_RECORD_STARTED:
      BurnChannelOsd();
      BurnPlateOsd();
      break;
    case MSG_SHUTDOWN_DELAY_CANCEL:
      RestartAfterCountdown();
      break;
    default:
      break;
  }
  CommonPart();
}

void CDesktop::CommonPart() {
  const uint8_t osd = CfgGet(m_Seams.config->m_Data.m_OsdEnable);
  if (!OsdOn(osd, kOsdFormatNotices)) {
    m_Format1->hide();
    m_Format2->hide();
    m_NoSignal1->hide();
    m_NoSignal2->hide();
  }
  m_StatusBar->setVisible(OsdOn(osd, kOsdStatusBar));
  if (!OsdOn(osd, kOsdCameraNames)) {
    m_Cam1->hide();
    m_Cam2->hide();
  }
}

void CDesktop::CardReady(int card) {
  DiskInfo info{};
  {
    std::lock_guard<std::mutex> lock(m_DiskMutex);
    if (!m_HasDisk[card - 1]) return;
    info = m_Disk[card - 1];
  }
  if (info.total >= kMaxCardMb) return;
  char text[64];
  std::snprintf(text, sizeof text, "%-.1fGB/%-.1fGB", double(float(info.free) / 1024.0f),
                double(float(info.total) / 1024.0f));
  m_Capacity->setText(QString::fromLatin1(text));
  m_Capacity->show();
  if (card == 1) {
    m_Card1Icon->hide();
    m_Card2Icon->show();
    SetPicture(m_CardFrame, "sdcard1_frame.png");
  } else {
    m_Card1Icon->show();
    m_Card2Icon->hide();
    SetPicture(m_CardFrame, "sdcard2_frame.png");
  }
  m_CardFrame->show();
  m_FrameCard = card;
  if (m_Recorder && !m_FirstCardReady) {
    m_Recorder->SetAutoRecord(30);
    m_FirstCardReady = true;
  }
}

bool CDesktop::RecordingOnCard(int card) {
  if (!m_Recorder) return false;
  const std::string prefix = std::string(StorageManager::MountPoint(card)) + "/";
  for (int ch = 0; ch < CRecordModule::kMaxChannels; ++ch)
    if (m_Recorder->LastStartedFile(ch).compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

bool CDesktop::AnyRecording() {
  return m_Recorder && (m_Recorder->m_Recording[0].load() || m_Recorder->m_Recording[1].load());
}

void CDesktop::CardRemoved(int card) {
  QLabel* icon = card == 1 ? m_Card1Icon : m_Card2Icon;
  SetPicture(icon, card == 1 ? "sdcard1_n.png" : "sdcard2_n.png");
  icon->show();
  // Only the recording on the card that went stops; the other card's goes on,
  // and so do its frame and capacity.
  if (m_FrameCard == 0 || m_FrameCard == card) {
    m_Capacity->hide();
    m_CardFrame->hide();
    m_FrameCard = 0;
  }
  if (RecordingOnCard(card)) SuspendRecord();
  m_FirstCardReady = false;
}

// A card in use found unusable (it cannot be written): no longer shown as
// the card in use, and the recording on it stops as at its removal.
void CDesktop::CardUnusable(int card) {
  const bool inUse = m_FrameCard == card || RecordingOnCard(card);
  if (m_FrameCard == card) {
    m_CardFrame->hide();
    m_FrameCard = 0;
  }
  if (!inUse) return;
  if (RecordingOnCard(card)) SuspendRecord();
  m_FirstCardReady = false;
}

void CDesktop::ShowVideoFormat(int code) {
  m_FormatCounter = 5;
  if (code != MSG_VIDEO_OK_CH1 && code != MSG_VIDEO_OK_CH2) return;
  const int cam = code == MSG_VIDEO_OK_CH1 ? 0 : 1;
  const int mode = m_Seams.videoFormat ? m_Seams.videoFormat(cam) : -1;
  QLabel* label = cam == 0 ? m_Format1 : m_Format2;
  label->setText(VideoFormatText(mode));
  label->show();
  (cam == 0 ? m_NoSignal1 : m_NoSignal2)->hide();
  m_VideoPresent |= 1 << cam;
}

QString CDesktop::VideoFormatText(int mode) {
  switch (mode) {
    case 0x02: case 0x42: return "1080P 30FPS";
    case 0x03: case 0x43: return "1080P 25FPS";
    case 0x04: case 0x0C: return "720P 30FPS";
    case 0x05: case 0x0D: return "720P 25FPS";
    case 0x08: return "CVBS PAL";
    case 0x09: return "CVBS NTSC";
    case 0x20: case 0x60: return "3MP 18FPS";
    case 0x21: case 0x61: return "5MP 12FPS";
    case 0x22: case 0x62: case 0x68: return "4MP 15FPS";
    case 0x23: case 0x63: return "3MP 20FPS";
    case 0x24: case 0x64: return "4MP 12FPS";
    case 0x2C: case 0x66: case 0x6C: return "4MP 30FPS";
    case 0x2D: case 0x67: case 0x6D: return "4MP 25FPS";
    case 0x2E: case 0x6E: return "5MP 20FPS";
    case 0x6F: return "8MP 15FPS";
    case 0x70: return "8MP 12FPS";
    default: return QString();
  }
}

void CDesktop::showEvent(QShowEvent* e) {
  CWindowBase::showEvent(e);
  m_StartOnShow = true;
}

// Qt sends the show event before the window reaches the screen: the card
// manager's wait runs once the window is there, so the logo shows over it.
// The view is activated (and so starts its live picture) only after that
// start, as it would be right after the show handler.
bool CDesktop::event(QEvent* e) {
  if (e->type() == QEvent::Show && isWindow()) return QDialog::event(e);
  return CWindowBase::event(e);
}

void CDesktop::setVisible(bool visible) {
  CWindowBase::setVisible(visible);
  if (!visible) return;
  StartOnShow();
  if (windowHandle() && !isActiveWindow())
    QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(
        windowHandle(), Qt::ActiveWindowFocusReason);
}

// Once per show, before the live picture: a splash window's show runs the
// queued activation itself, which can bring the focus first.
void CDesktop::StartOnShow() {
  if (!m_StartOnShow) return;
  m_StartOnShow = false;
  if (m_Seams.storage) m_Seams.storage->Attach(this);
  ShowDrawnNow();
  if (m_Seams.startStorage) m_Seams.startStorage();
  if (m_Seams.uart) m_Seams.uart->Attach(this);
}

void CDesktop::ShowDrawnNow() {
  if (!isVisible()) return;
  // Shown but not yet exposed (the activation came first): take the
  // platform's expose now, keys stay queued.
  if (!testAttribute(Qt::WA_Mapped)) QWindowSystemInterface::flushWindowSystemEvents(QEventLoop::ExcludeUserInputEvents);
  repaint();
}

void CDesktop::focusInEvent(QFocusEvent* e) {
  CWindowBase::focusInEvent(e);
  StartOnShow();
  // Before the recording starts: its start burns this label into the clips.
  m_Plate->setText(QString::fromUtf8(m_Seams.config->PlateNumber().c_str()));
  m_Plate->setVisible(OsdOn(CfgGet(m_Seams.config->m_Data.m_OsdEnable), kOsdPlateNumber));
  if (!(m_Seams.menuOpen && m_Seams.menuOpen())) {
    StartLiveView();
    if (m_Recorder) m_Recorder->SetAutoRecord(30);
  }
  switch (CfgGet(m_Seams.config->m_Data.m_RecordMode)) {
    case kRecordPowerUp: SetPicture(m_RecModeIcon, "RecModeAuto.png"); break;
    case kRecordTimed: SetPicture(m_RecModeIcon, "RecModeTime.png"); break;
    case kRecordMotion: SetPicture(m_RecModeIcon, "RecModeMotion.png"); break;
    default: SetPicture(m_RecModeIcon, "RecModeManual.png"); break;
  }
  languageChange();
  m_MotionArmed = true;
}

void CDesktop::focusOutEvent(QFocusEvent*) {}

void CDesktop::StartLiveView() {
  m_Config = m_Seams.config->Copy();
  if (m_LivePicture) return;
  m_MainPanel->show();
  // Attached before the watcher starts: its first signal reports come while
  // the preview is still being built, and a missed one leaves the recorder
  // without its cameras.
  if (LumoraLinux::ISubject* vi = m_Seams.videoInput ? m_Seams.videoInput() : nullptr) vi->Attach(this);
  // The window closed over the view stays on the display otherwise until
  // the preview has started.
  ShowDrawnNow();
  // The start holds the GUI thread for seconds: the clock goes on meanwhile.
  if (m_Seams.startPreview) m_Seams.startPreview(1, [this] { ClockNow(); });
  ShowDrawnNow();
  if (m_Seams.sleepMs) m_Seams.sleepMs(200);
  ChangePreviewMode(2);
  if (m_Recorder) m_Recorder->Init();
  languageChange();
  m_LivePicture = true;
}

void CDesktop::StopLiveView() {
  m_MainPanel->hide();
  if (!m_LivePicture) return;
  m_LivePicture = false;
  if (m_Recorder) m_Recorder->UnInit();
  if (m_Seams.stopPreview) m_Seams.stopPreview(1);
  // The watcher is joined by now: no notification reaches a half-detached view.
  if (LumoraLinux::ISubject* vi = m_Seams.videoInput ? m_Seams.videoInput() : nullptr) vi->Detach(this);
}

// REC, the user's STOP, and a stop for a card: what the recorder resumes
// after each is its own rule (utils/Record/RecordPolicy.h).
void CDesktop::StartRecord() {
  if (!m_Recorder) return;
  if (CfgGet(m_Seams.config->m_Data.m_RecordMode) == kRecordMotion) {
    m_MotionArmed = true;
    m_Recorder->SetAutoRecord(0);
  } else {
    m_Recorder->StartRecordByMask();
  }
}

void CDesktop::StopRecord() {
  if (!m_Recorder) return;
  if (CfgGet(m_Seams.config->m_Data.m_RecordMode) == kRecordMotion) {
    m_MotionArmed = false;
    m_Recorder->SetAutoRecord(-1);
  }
  m_Recorder->StopAllRecord();
}

void CDesktop::SuspendRecord() {
  if (!m_Recorder) return;
  if (CfgGet(m_Seams.config->m_Data.m_RecordMode) == kRecordMotion) {
    m_MotionArmed = false;
    m_Recorder->SetAutoRecord(-1);
  }
  m_Recorder->SuspendAllRecord();
}

void CDesktop::ShutdownCountdown() {
  if (!m_RemainingSet) {
    m_Remaining = m_Config.m_DelayShutdown;
    m_RemainingSet = true;
  }
  if (!m_Countdown.load()) {
    m_CountdownLabel->hide();
    m_Remaining = m_Config.m_DelayShutdown;
  } else {
    if (m_Remaining != 0) {
      --m_Remaining;
    } else {
      killTimer(m_TimerId);
      m_TimerId = 0;
      m_CountdownEnded = true;
      StopRecord();
      if (m_Seams.send) m_Seams.send("AT+PWOER_OFF\r\n", 1);
      DVR_INFO("shutdown countdown ended");
    }
    m_CountdownLabel->setText(m_CountdownCaption + QString(" %1").arg(m_Remaining));
    m_CountdownLabel->show();
    // Only while a count runs: with no shutdown asked for, a menu being open
    // must never tell the controller to cut the power.
    if (m_Seams.menuOpen && m_Seams.menuOpen() && m_Seams.send) m_Seams.send("AT+PWOER_OFF\r\n", 1);
  }
}

// The ignition came back after the countdown had ended while the controller
// still powers the board: clock, OSD and recording come back as at start-up.
void CDesktop::RestartAfterCountdown() {
  if (!m_CountdownEnded.exchange(false)) return;
  DVR_INFO("shutdown cancelled after the countdown: restart");
  m_Config = m_Seams.config->Copy();
  m_Remaining = m_Config.m_DelayShutdown;
  m_CountdownLabel->hide();
  if (m_TimerId == 0) m_TimerId = startTimer(100);
  if (m_LivePicture && m_Recorder) {
    m_Recorder->UnInit();
    m_Recorder->Init();
    m_MotionArmed = true;
    m_Recorder->SetAutoRecord(30);
  }
}

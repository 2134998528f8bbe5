#pragma once
// The live view: the one full-screen window over the camera picture. It shows
// the clock, the status bar, the record and snapshot icons, the camera labels
// and notices, burns the clock, channel names and plate into the recordings,
// reacts to every module's notifications, starts and stops the live picture
// and the recording, runs the shutdown countdown and maps the remote's keys.
#include <QImage>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "common/observer.h"
#include "config/SystemConfig.h"
#include "ui/base/WindowBase.h"
#include "utils/storageManage/StorageManager.h"

class CRecordModule;
class QFocusEvent;
class QKeyEvent;
class QLabel;
class QShowEvent;
class QTimerEvent;

// Everything the live view reaches outside itself. Board() gives the
// product's modules; tests replace any of them.
struct LiveSeams {
  CSystemConfig* config = nullptr;
  std::function<std::unique_ptr<CRecordModule>()> makeRecorder;
  // The card manager: its notifications, its start and the current card.
  LumoraLinux::ISubject* storage = nullptr;
  std::function<void()> startStorage;
  std::function<DiskInfo()> currentDiskInfo;
  // The serial link: its notifications and one line out on a port.
  LumoraLinux::ISubject* uart = nullptr;
  std::function<void(const char* text, int port)> send;
  // The preview and the video input.
  // whileWaiting runs now and then during the start's wait for the cameras.
  std::function<void(int withVi, const std::function<void()>& whileWaiting)> startPreview;
  std::function<void(int withVi)> stopPreview;
  std::function<void(int layout)> setPreviewMode;
  std::function<LumoraLinux::ISubject*()> videoInput;
  std::function<int(int camera)> videoFormat;  // the receiver's last mode byte, -1 before any signal
  std::function<bool()> menuOpen;
  // A rendered label into one OSD region: group 0..3, slot 0 time, 1 channel name, 2 plate.
  std::function<void(const QImage& image, int group, int slot)> updateOsd;
  std::function<void(bool high)> setGpio63;
  std::function<void()> startWatchdog;
  std::function<void(int ms)> sleepMs;
  // The password dialog run modally over parent: 0 rejected, else accepted.
  std::function<int(QWidget* parent)> login;
  // The windows MENU and PLAY open (null: not available yet).
  std::function<void(QWidget* parent)> openMainMenu;
  std::function<void(QWidget* parent)> openPlaybackList;

  static LiveSeams Board();
};

// A plain name for moc, which cannot read the name macro.
using CDesktopObserver = AsyncObserver<DVR_NAME("CDesktop")>;

class CDesktop : public CWindowBase, public CDesktopObserver {
  Q_OBJECT
 public:
  explicit CDesktop(QWidget* parent);
  CDesktop(QWidget* parent, LiveSeams seams);
  ~CDesktop() override;

  void LayoutWidgets();
  void ChangePreviewMode(int step);
  void languageChange() override;
  void UpdateCameraIcons();
  void UpdatePipCover();
  void ShowNotice();
  void BurnTimeOsd();
  void BurnChannelOsd();
  void BurnPlateOsd();

  void Update(MSG_TYPE code, void* data) override;
  void StartLiveView();
  void StopLiveView();
  void StartRecord();
  void StopRecord();
  // A stop that is not the user's (the card went, filled up or is being
  // switched): in the power-up mode recording comes back by itself.
  void SuspendRecord();
  void ShowVideoFormat(int code);
  static QString VideoFormatText(int mode);
  void ShutdownCountdown();

  void EnterMainMenu();
  void EnterPlaybackList();
  void Snapshot();

  // The clock text of a local time by the date format.
  static QString ClockText(int dateFormat, const struct tm& local);
  // The motion label, the countdown caption and the disk-full notice by language.
  static QString MotionText(int language);
  static QString CountdownCaption(int language);
  static QString NoticeText(int language);

  // Read by tests and the start-up.
  CRecordModule* Recorder() const { return m_Recorder.get(); }
  bool LivePictureRunning() const { return m_LivePicture; }
  int LayoutIndex() const { return m_LayoutIndex; }
  int VideoPresent() const { return m_VideoPresent; }
  bool CountdownActive() const { return m_Countdown.load(); }
  bool CountdownEnded() const { return m_CountdownEnded.load(); }
  bool TimerRunning() const { return m_TimerId != 0; }
  bool MotionArmed() const { return m_MotionArmed; }
  int TickCount() const { return m_Tick; }
  QLabel* Label(const char* objectName) const;

 signals:
  void SendEvent(int code);

 public slots:
  void RecvEvent(int code);

 protected:
  void timerEvent(QTimerEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool event(QEvent* e) override;

 public:
  void setVisible(bool visible) override;

 private:
  // Puts what the view has drawn on the display now, before the GUI thread
  // blocks in one of its waits.
  void ShowDrawnNow();
  void StartOnShow();
  bool m_StartOnShow = false;
  void Build();
  QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, int w, int h);
  void SetPicture(QLabel* label, const char* file);
  void OneSecondTick();
  // The clock label set to the time now and drawn at once (while the GUI
  // thread is held up).
  void ClockNow();
  // The camera labels, format notices and no-signal pictures of a layout.
  void PlaceLayoutLabels(int index);
  QString ClockTextNow() const;
  void CommonPart();
  void CardReady(int card);
  void CardRemoved(int card);
  void CardUnusable(int card);
  bool RecordingOnCard(int card);
  bool AnyRecording();
  void RestartAfterCountdown();
  void PlaceLabel(QWidget* w, bool shown, int x, int y);
  void BurnLabel(QWidget* label, const int* groups, int count, int slot);

  LiveSeams m_Seams;
  SystemConfigData m_Config{};  // private copy
  std::unique_ptr<CRecordModule> m_Recorder;

  QWidget* m_MainPanel = nullptr;
  QWidget* m_NoticeOverlay = nullptr;
  QLabel* m_NoticeIcon = nullptr;
  QLabel* m_NoticeText = nullptr;
  QLabel* m_Clock = nullptr;
  QLabel* m_Logo = nullptr;
  QLabel* m_Plate = nullptr;
  QLabel* m_CountdownLabel = nullptr;
  QString m_CountdownCaption;

  std::atomic<bool> m_Countdown{false};
  std::atomic<bool> m_CountdownEnded{false};
  bool m_LivePicture = false;
  int m_VideoPresent = 0;
  // The same bits, kept by the notifier's thread for the recorder.
  std::atomic<int> m_SignalBits{0};
  int m_LastRecordTime = -1;
  int m_SnapCounter = 0;
  int m_FormatCounter = 0;
  int m_NoticeCounter = 0;
  int m_TimerId = 0;
  int m_LayoutIndex = 0;

  std::mutex m_DiskMutex;
  DiskInfo m_Disk[2] = {{0, 0, 0}, {0, 0, 0}};
  bool m_HasDisk[2] = {false, false};

  QLabel* m_Capacity = nullptr;
  QLabel* m_RecIcon = nullptr;
  QLabel* m_RecTime = nullptr;
  QLabel* m_SnapIcon = nullptr;
  QLabel* m_Cam1 = nullptr;
  QLabel* m_Cam2 = nullptr;
  QLabel* m_Format1 = nullptr;
  QLabel* m_Format2 = nullptr;
  QLabel* m_NoSignal1 = nullptr;
  QLabel* m_NoSignal2 = nullptr;
  QWidget* m_StatusBar = nullptr;
  QLabel* m_Card1Icon = nullptr;
  QLabel* m_Card2Icon = nullptr;
  QLabel* m_Camera1Icon = nullptr;
  QLabel* m_Camera2Icon = nullptr;
  QLabel* m_RecModeIcon = nullptr;
  QLabel* m_CardFrame = nullptr;
  int m_FrameCard = 0;  // the card the frame shows, 0 when hidden
  QLabel* m_PipCover = nullptr;
  QLabel* m_Motion = nullptr;
  std::atomic<bool> m_MotionArmed{false};  // also cleared by the serial thread's shutdown

  // One live view per process on the board; kept per object so that tests
  // start from a fresh state.
  int m_Tick = 0;
  bool m_BlinkPhase = true;
  int m_LastRecFlag[2] = {-1, -1};
  bool m_FirstCardReady = false;
  bool m_RemainingSet = false;
  int m_Remaining = 0;
};

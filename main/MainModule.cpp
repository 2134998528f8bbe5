#include "main/MainModule.h"

#include <QFont>
#include <QLocale>
#include <QTextCodec>
#include <QWidget>
#include <cstdlib>

#include "common/keyhandover.h"
#include "common/log.h"
#include "config/SystemConfig.h"
#include "fbscreen/dvrfb.h"
#include "main/KeyInjection.h"
#include "mpp/mpp_Manager.h"
#include "mpp/mpp_audio.h"
#include "mpp/mpp_tde.h"
#include "platform/commands.h"
#include "platform/paths.h"
#include "ui/KWO_QApplication.h"
#include "ui/live/Desktop.h"
#include "utils/rtc/HwClock.h"
#include "utils/storageManage/StorageManager.h"
#include "utils/systemUtils/SystemUtils.h"
#include "utils/uart/UartModule.h"

MainModule::MainModule() {
  SetHandler(&MainModule::NoHandler, nullptr);
  SetUiEnvironment();
  // Keys of the serial link and of the remote control are taken from now on;
  // they are dropped until the GUI exists. The serial link's were answered
  // "OK" already: they are never dropped for their wait.
  SetKeyHandOver([this](int code) { return PostSerialKey(code); });
  m_IrRemote = std::make_unique<IrRemoteReader>("/dev/input/event0", [this](int code) { return PostKey(code); });
  if (!m_IrRemote->Start()) {
    DVR_ERROR("create ir remote thread failed");
    std::exit(1);
  }
}

MainModule::~MainModule() { SetKeyHandOver(nullptr); }

bool MainModule::PostKey(int code) { return PostKeyPress(Application(), code); }

bool MainModule::PostSerialKey(int code) { return PostKeyPress(Application(), code, StaleKey::kDeliver); }

void MainModule::SetUiEnvironment() {
  // The interface's own framebuffer platform, in place of the QWS display.
  ::setenv("QT_QPA_PLATFORM", "dvrfb:fb=/dev/fb0", 1);
  ::setenv("QT_QPA_FONTDIR", plat::Path("/kwo/app/font").c_str(), 1);
}

void MainModule::SetTextLocale() {
  if (QTextCodec* codec = QTextCodec::codecForName("UTF8")) QTextCodec::setCodecForLocale(codec);
  // The board's Qt knows only the C locale: its formats (a 24-hour time
  // edit, among others) hold whatever locale the PC runs under.
  QLocale::setDefault(QLocale::c());
}

void MainModule::Init() {
  // 1. FFmpeg 5 registers its formats and codecs by itself.
  // 2. A clock before 2020 was never set: start from the default date.
  struct tm now = CHwClock::GetInstance()->GetLocalTime();
  if (now.tm_year <= 119) CHwClock::GetInstance()->SetDefaultTime();
  // 3. The media system: buffers, kit and receiver (the settings block is
  //    loaded here for the first time), the video output, the framebuffer.
  MppModuleManager* mpp = MppModuleManager::GetInstance();
  mpp->InitSystem();
  mpp->InitVo();
  mpp->InitFb(1);
  // 4. Audio devices: analog output, HDMI output, input (a failure is logged
  //    and start-up goes on).
  AudioModule::GetInstance()->InitAodev(1, 16000);
  AudioModule::GetInstance()->InitHdmiAodev(3, 48000);
  AudioModule::GetInstance()->InitAidev(0, 16000);
  // 5. The 2D engine and the buffer of the OSD canvases.
  TdeManager::GetInstance()->Init();
  // 6. The card manager is only created here; the live view starts it.
  StorageManager::GetInstance();
  // 7. Serial link: both ports and their reader; commands run from here on.
  UartModule::GetInstance()->Init();
  // 8. GPIO lines.
  CSystemUtils::GetInstance()->InitGpio();
  DVR_INFO("services up");
}

void MainModule::InitUI(int& argc, char** argv) {
  // 1. A fresh, small tmpfs for /tmp.
  plat::System("umount /tmp");
  plat::System("mount -t tmpfs -o size=128k none /tmp");
  // 2. The environment was set by the constructor, before any thread.
  // 3. UTF-8 for the locale (Qt 5 already uses it for C strings and tr()).
  SetTextLocale();
  // 4. The application object; from now on keys are injected.
  KWO_QApplication* app = new KWO_QApplication(argc, argv);
  m_App.store(app, std::memory_order_release);
  // 5. The application font.
  QFont font("Microsoft YaHei UI");
  font.setPointSize(18);
  QApplication::setFont(font);
  // 6. A transparent background: the video layers show where no window is.
  dvrfb::SetBackground(QColor(0, 0, 0, 0));
  // 7. The live view: its constructor makes the recorder and arms the
  //    watchdog; showing it starts the card manager and attaches the serial link.
  m_Desktop = new CDesktop(nullptr);
  m_Desktop->show();
  DVR_INFO("GUI up");
}

void MainModule::DeInit() {
  MppModuleManager* mpp = MppModuleManager::GetInstance();
  // The preview with the video input, then the live view.
  mpp->StopPreview(1);
  delete m_Desktop;
  m_Desktop = nullptr;
  AudioModule::GetInstance()->unInitAodev(1);
  AudioModule::GetInstance()->unInitAodev(3);
  AudioModule::GetInstance()->unInitAidev(0);
  mpp->DeInitVo();
  TdeManager::GetInstance()->Deinit();
  mpp->DeInitSystem();
  UartModule::GetInstance()->DeInit();
  CSystemUtils::GetInstance()->UnInitGpio();
}

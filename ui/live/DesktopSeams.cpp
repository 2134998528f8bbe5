// The product's modules behind the live view's seams.
#include "common/log.h"
#include "mpp/mpp_Manager.h"
#include "mpp/mpp_preview.h"
#include "mpp/mpp_tde.h"
#include "mpp/mpp_viChn.h"
#include "platform/clock.h"
#include "ui/base/Login.h"
#include "ui/live/Desktop.h"
#include "ui/menu/MainMenu.h"
#include "ui/playback/PlaybackList.h"
#include "utils/Record/RecordModule.h"
#include "utils/systemUtils/SystemUtils.h"
#include "utils/uart/UartModule.h"
#include "utils/watchdog/WatchDog.h"

// Binds each live-view hook to the real module behind it. The config, card manager and serial link
// are looked up while this runs; the other singletons are fetched inside the lambdas, at the
// moment the view calls them. The lambdas capture nothing, so the returned struct can be copied or
// moved freely.
LiveSeams LiveSeams::Board() {
  LiveSeams s;
  s.config = CSystemConfig::GetInstance();
  s.makeRecorder = [] { return std::make_unique<CRecordModule>(2); };
  s.storage = StorageManager::GetInstance();
  s.startStorage = [] { StorageManager::GetInstance()->Init(); };
  s.currentDiskInfo = [] { return StorageManager::GetInstance()->GetCurrentDiskInfo(); };
  s.uart = UartModule::GetInstance();
  s.send = [](const char* text, int port) { UartModule::GetInstance()->Send(text, 0, port); };
  s.startPreview = [](int withVi, const std::function<void()>& whileWaiting) {
    MppModuleManager::GetInstance()->StartPreview(withVi, whileWaiting);
  };
  s.stopPreview = [](int withVi) { MppModuleManager::GetInstance()->StopPreview(withVi); };
  s.setPreviewMode = [](int layout) { MppModuleManager::GetInstance()->SetPreviewMode(layout); };
  // Asked for afresh on each call: the view attaches before the preview starts and detaches after
  // it stops, and tests the result for null both times.
  s.videoInput = []() -> LumoraLinux::ISubject* { return MppModuleManager::GetInstance()->GetViChanel(); };
  // The mask keeps the index at 0 or 1, so a camera of 2 would read entry 0.
  s.videoFormat = [](int camera) { return MppModuleManager::GetInstance()->m_VideoFormat[camera & 1].load(); };
  s.menuOpen = [] { return MppModuleManager::GetInstance()->m_MenuOpen != 0; };
  s.updateOsd = [](const QImage& image, int group, int slot) {
    PreviewModule* preview = MppModuleManager::GetInstance()->GetPreviewModule();
    // Without a preview module the handle stays -1 and the label is dropped.
    const int handle = preview ? preview->OsdHandle(group, 0, slot) : -1;
    if (handle >= 0) TdeManager::GetInstance()->UpdateOsdRegion(image, handle);
  };
  s.setGpio63 = [](bool high) { CSystemUtils::GetInstance()->SetGpio63(high); };
  s.startWatchdog = [] { WatchDog::GetInstance()->Start(); };
  s.sleepMs = [](int ms) { plat::SleepMs(ms); };
  s.login = [](QWidget* parent) {
    // Lives on the stack because exec() blocks until the dialog closes; a result of 0 keeps the
    // caller from stopping the live picture.
    CLogin login(parent);
    login.showInCenter();
    return login.exec();
  };
  s.openMainMenu = [](QWidget* parent) {
    auto* menu = new CMainMenu(parent);
    // No pointer is kept, so Qt must delete the menu when it closes, or each opening would leave
    // another behind.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->showInCenter();
  };
  s.openPlaybackList = [](QWidget* parent) {
    auto* list = new CPlaybackList(parent, CPlaybackList::kVideo, true);
    list->setAttribute(Qt::WA_DeleteOnClose);
    list->showInCenter();
  };
  return s;
}

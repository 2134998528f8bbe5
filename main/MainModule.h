#pragma once
// The application module: brings the services up in their fixed order, then
// builds the graphical side and hands the main thread to the event loop.
#include <atomic>
#include <memory>
#include <thread>

#include "common/observer.h"
#include "main/IrRemote.h"

class CDesktop;
class KWO_QApplication;

class MainModule : public Singleton<MainModule>, public AsyncObserver<DVR_NAME("MainModule")> {
 public:
  MainModule();
  ~MainModule() override;

  void Init();
  void InitUI(int& argc, char** argv);
  // Undoes start-up; the program never calls it (it never leaves its loop).
  void DeInit();

  // Null until the application object exists; keys are dropped before that.
  KWO_QApplication* Application() const { return m_App.load(std::memory_order_acquire); }

  // The environment the GUI reads. Set before any thread starts: setenv is
  // not thread-safe.
  static void SetUiEnvironment();
  // UTF-8 as the locale's codec and the C locale for every window's formats.
  static void SetTextLocale();

  // Any thread: hands a key press to the GUI, or drops it (false) while the
  // application object does not exist.
  bool PostKey(int code);
  // The same for a key the serial link has acknowledged: never dropped for
  // its wait.
  bool PostSerialKey(int code);

 private:
  static void NoHandler(void*) {}

  std::unique_ptr<IrRemoteReader> m_IrRemote;
  std::atomic<KWO_QApplication*> m_App{nullptr};
  CDesktop* m_Desktop = nullptr;
};

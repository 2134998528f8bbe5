#include <QApplication>
#include <QSocketNotifier>
#include <QtPlugin>
#include <cstdio>
#include <unistd.h>

#include "common/log.h"
#include "main/MainModule.h"
#include "platform/board.h"
#include "platform/paths.h"

// The interface's own framebuffer platform, linked in.
Q_IMPORT_PLUGIN(DvrFbIntegrationPlugin)

int main(int argc, char** argv) {
  plat::BoardInit();
#ifdef DVR_SIM
  if (plat::BoardRoot().empty()) {
    std::fprintf(stderr, "dvr: no simulated board; start it with: dvr-sim run ROOT\n");
    return 2;
  }
#endif
  MainModule* module = MainModule::GetInstance();
  plat::BoardStartServices();
  module->Init();
  module->InitUI(argc, argv);

  // The product never leaves its loop; a simulated board that is asked to stop
  // ends the process here.
  int stopFd = plat::StopRequestFd();
  if (stopFd >= 0) {
    auto* notifier = new QSocketNotifier(stopFd, QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
      DVR_INFO("stop requested");
      QApplication::quit();
    });
  }
  int rc = QApplication::exec();
  std::fflush(nullptr);
  ::_exit(rc);
}

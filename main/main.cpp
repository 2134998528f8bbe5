#include <QApplication>
#include <QSocketNotifier>
#include <QtPlugin>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "common/log.h"
#include "main/MainModule.h"
#include "platform/board.h"

// The interface's own framebuffer platform, linked in.
Q_IMPORT_PLUGIN(DvrFbIntegrationPlugin)

int main(int argc, char** argv) {
  plat::BoardInit();
  std::string missing;
  if (!plat::BoardPresent(&missing)) {
    std::fprintf(stderr, "dvr: %s\n", missing.c_str());
    return 2;
  }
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

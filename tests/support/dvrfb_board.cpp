/*
 * Brings up the simulated board inside the test process, from clock to Qt application, and reads
 * back what was drawn. The virtual clock is installed before the kit boots, and the test's
 * settings are saved before the mpp modules and the application start, so each step finds the
 * earlier ones in place.
 */
#include "tests/support/dvrfb_board.h"

#include <filesystem>

#include "config/SystemConfig.h"
#include "mpp/mpp_Manager.h"
#include "platform/clock.h"
#include "platform/sim/cameras_sim.h"
#include "platform/sim/clock_sim.h"
#include "platform/sim/kit/fb_sim.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/kit_board.h"
#include "platform/sim/kit/vi_sim.h"

namespace dvrtest {

DvrfbBoard::DvrfbBoard(const DvrfbSetup& setup) {
  if (setup.clockSpeed > 0) {
    clock = std::make_unique<sim::VirtualClock>(setup.clockSpeed);
    plat::SetTimeSource(clock.get());
  }
  simkit::BoardBoot();
  simkit::Reset();
  if (setup.cameras) {
    simkit::ViSetAutoPump(setup.autoPump);
    sim::ResetCameras();
  }
  CSystemConfig* cfg = CSystemConfig::GetInstance();
  CSystemConfig::FillDefaults(&cfg->m_Data);
  cfg->m_Data.m_Language = 0;
  if (setup.settings) setup.settings(cfg);
  cfg->SaveAllConfig();
  mpp = MppModuleManager::GetInstance();
  mpp->InitSystem();
  mpp->InitVo();
  mpp->InitFb(1);
  DvrfbApp();
}

DvrfbBoard::~DvrfbBoard() {
  // The clock member is destroyed after this body, so the time source lets go of it first.
  if (clock) plat::SetTimeSource(nullptr);
}

DvrfbBoard& DvrfbBoardOnce(const DvrfbSetup& setup) {
  // A later call gets this same board, and its setup is ignored.
  static DvrfbBoard* b = new DvrfbBoard(setup);  // lives as long as the application object
  return *b;
}

QImage DrawnPage() {
  QImage img;
  simkit::FbPage(size_t(1920) * 1080 * 4, &img);
  return img;
}

std::string SavePicture(const QImage& img, const std::string& relative) {
  const std::filesystem::path path = std::filesystem::path(BuildDir()) / relative;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  img.save(QString::fromStdString(path.string()));
  return path.string();
}

}  // namespace dvrtest

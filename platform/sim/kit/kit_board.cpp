// The kit's place on the simulated board: its devices and control verbs.
#include "platform/sim/kit/kit_board.h"

#include <QImage>
#include <mutex>

#include "platform/sim/control.h"
#include "platform/sim/kit/fb_sim.h"
#include "platform/sim/kit/tp2830_sim.h"
#include "platform/sim/kit/vo_sim.h"

namespace simkit {

void BoardBoot() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterFramebuffer();
    RegisterReceiver();
    // screenshot FILE [--sd]: a PNG of the composed HD (or SD) output.
    sim::RegisterControl("screenshot", [](const std::vector<std::string>& args) {
      if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "--sd"))
        return sim::ControlReply{2, "usage: screenshot FILE.png [--sd]\n"};
      int dev = args.size() == 2 ? 1 : 0;
      QImage img = ComposeDisplay(dev);
      if (img.isNull()) return sim::ControlReply{1, std::string(dev ? "SD" : "HD") + " output is not running\n"};
      if (!img.save(QString::fromStdString(args[0]), "PNG"))
        return sim::ControlReply{1, "cannot write " + args[0] + "\n"};
      return sim::ControlReply{0, std::to_string(img.width()) + "x" + std::to_string(img.height()) + " " +
                                      (dev ? "SD" : "HD") + " picture written to " + args[0] + "\n"};
    });
  });
}

}  // namespace simkit

/*
 * Answers the ioctls of the emulated video receiver. Picture adjustments are stored per input in
 * one state shared with the test accessors; other requests go to a replaceable handler, at first
 * the one of the simulated cameras. RegisterReceiver must run before the device can be reached.
 * The state is guarded by the kit lock, which is released before the handler is called.
 */
#include "platform/sim/kit/tp2830_sim.h"

#include <cerrno>
#include <memory>
#include <mutex>

#include "platform/sim/cameras_sim.h"
#include "platform/sim/devices_sim.h"
#include "platform/sim/kit/kit.h"

namespace simkit {
namespace {
struct ReceiverState {
  tp2802_image_adjust adjust[kReceiverInputs];
  ReceiverIoctl extra = sim::ServeReceiverRequest;  // signal loss and mode, from the cameras
  ReceiverState() {
    for (int i = 0; i < kReceiverInputs; ++i)
      adjust[i] = tp2802_image_adjust{0, uint8_t(i), {0, 0}, 0, 64, 0, 64, 0};
  }
};
ReceiverState& R() {
  static ReceiverState* r = new ReceiverState;
  return *r;
}

class ReceiverEmulator : public sim::DeviceEmulator {
 public:
  int Ioctl(int fd, unsigned long request, void* arg) override {
    (void)fd;
    ReceiverIoctl extra;
    {
      auto lock = Lock();
      if (!arg) {
        errno = EFAULT;
        return -1;
      }
      if (request == TP2802_GET_IMAGE_ADJUST || request == TP2802_SET_IMAGE_ADJUST) {
        auto* a = static_cast<tp2802_image_adjust*>(arg);
        // Checked before chn is used as an index.
        if (a->chip != 0 || a->chn >= kReceiverInputs) {
          errno = EINVAL;
          return -1;
        }
        if (request == TP2802_GET_IMAGE_ADJUST) {
          *a = R().adjust[a->chn];
          return 0;
        }
        tp2802_image_adjust v = *a;
        // Padding is cleared so that stored values don't carry stray bytes from the caller.
        v.pad[0] = v.pad[1] = 0;
        R().adjust[a->chn] = v;
        return 0;
      }
      // Copied under the lock, so replacing the handler meanwhile doesn't disturb this call.
      extra = R().extra;
    }
    int rc = -1;
    if (extra && extra(request, arg, &rc)) return rc;
    errno = ENOTTY;
    return -1;
  }
};
}  // namespace

void RegisterReceiver() {
  static std::once_flag once;
  std::call_once(once, [] {
    sim::RegisterDevice("/dev/tp2830", std::make_shared<ReceiverEmulator>());
    OnReset([] {
      // A reset restores the adjustments but keeps the installed handler.
      ReceiverIoctl keep = R().extra;
      R() = ReceiverState();
      R().extra = keep;
    });
  });
}

tp2802_image_adjust ReceiverAdjust(int chn) {
  auto lock = Lock();
  // An input out of range reads as all zeros.
  return chn >= 0 && chn < kReceiverInputs ? R().adjust[chn] : tp2802_image_adjust{};
}

void SetReceiverAdjust(int chn, const tp2802_image_adjust& a) {
  auto lock = Lock();
  if (chn >= 0 && chn < kReceiverInputs) R().adjust[chn] = a;
}

void SetReceiverExtraIoctl(ReceiverIoctl handler) {
  auto lock = Lock();
  R().extra = std::move(handler);
}

}  // namespace simkit

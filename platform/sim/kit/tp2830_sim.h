#pragma once
// The emulated video receiver /dev/tp2830 (present while its node file
// exists under the board's dev/): picture adjustments per input, and the
// signal-loss and mode queries answered from the simulated cameras
// (platform/sim/cameras_sim.h).
#include <functional>

#include "platform/mpi/tp2830.h"

namespace simkit {

constexpr int kReceiverInputs = 4;

void RegisterReceiver();  // idempotent
tp2802_image_adjust ReceiverAdjust(int chn);
void SetReceiverAdjust(int chn, const tp2802_image_adjust& a);
// Further ioctls of the receiver: return true when handled (result in *rc,
// errno set on failure).
using ReceiverIoctl = std::function<bool(unsigned long request, void* arg, int* rc)>;
void SetReceiverExtraIoctl(ReceiverIoctl handler);

}  // namespace simkit

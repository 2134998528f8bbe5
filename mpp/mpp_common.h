#pragma once
// Small pieces the media modules share.
#include "platform/mpi/fy_common.h"

namespace mpp {

inline MPP_CHN_S Chn(MOD_ID_E mod, int dev, int chn) {
  MPP_CHN_S c;
  c.enModId = mod;
  c.s32DevId = dev;
  c.s32ChnId = chn;
  return c;
}

// Payload types the audio encoder takes.
inline bool AencPayloadOk(FY_U32 pt) {
  switch (pt) {
    case 19: case 20: case 21: case 22: case 24: case 37: case 49: return true;
    default: return false;
  }
}

}  // namespace mpp

/*
 * Sets up the kit's audio input and output devices and can tie an encoder channel to an input
 * channel. The attribute builders derive each frame size from rate / 25 samples, which is 40 ms of
 * sound, and the setup methods hand the result to the kit. Each setup goes from the device
 * attributes through the channels to enabling the device last, and a failed enable disables the
 * channels again before returning -1.
 */
#include "mpp/mpp_audio.h"

#include <unistd.h>

#include "common/log.h"
#include "mpp/mpp_common.h"
#include "platform/commands.h"
#include "platform/mpi/mpi_aenc.h"
#include "platform/mpi/mpi_ai.h"
#include "platform/mpi/mpi_ao.h"
#include "platform/mpi/mpi_sys.h"
#include "platform/mpi/mpi_vo.h"
#include "platform/paths.h"

namespace {
// The second argument of the set-public-attribute calls.
constexpr FY_U32 kAioType = 17;
constexpr FY_U32 kHdmiAudioOn = 1;

using mpp::AencPayloadOk;
using mpp::Chn;
}  // namespace

// The channel count of 2 bounds the channel loops here and is also the channel count of the HDMI
// attributes.
AudioModule::AudioModule() : m_ChnCnt(2) {
  if (::access(plat::Path("/proc/umap/ad").c_str(), F_OK) == 0)
    plat::System("echo p=9,r=0x18,v=0x30 >/proc/umap/ad");
}

AIO_ATTR_S AudioModule::AiAttr(unsigned rate) {
  AIO_ATTR_S a = {};
  a.u32SampleRate = rate;
  a.u32ChnCnt = 8;
  a.u32BitWidth = 16;
  a.au32Intf[0] = 1;
  a.au32Intf[1] = 0;
  a.au32Intf[2] = 1;
  a.au32Intf[3] = 1;
  a.au32Intf[4] = 0;
  // At 16000 Hz this is 640 samples times 16 bytes, 10240 in all: eight channels of two bytes,
  // although only m_ChnCnt of them are enabled. The division comes first, so a rate that is no
  // multiple of 25 is rounded down.
  a.u32FrameBytes = rate / 25 * 16;
  return a;
}

AIO_ATTR_S AudioModule::AoAttr(int dev, unsigned rate) {
  AIO_ATTR_S a = {};
  a.u32SampleRate = rate;
  a.u32ChnCnt = 2;
  a.u32BitWidth = 16;
  a.au32Intf[0] = 1;
  a.au32Intf[1] = 0;
  a.au32Intf[2] = 2;
  a.au32Intf[3] = 0;
  a.au32Intf[4] = 2;
  // At 16000 Hz devices 8 and 9 get 1280 bytes and the others 2560, which is two channels of two
  // bytes.
  a.u32FrameBytes = (dev == 8 || dev == 9) ? rate / 25 * 2 : rate / 25 * 4;
  return a;
}

AIO_ATTR_S AudioModule::HdmiAttr(unsigned rate, int channels) {
  AIO_ATTR_S a = {};
  a.u32SampleRate = rate;
  a.u32ChnCnt = FY_U32(channels);
  a.u32BitWidth = 32;
  a.au32Intf[0] = 0;
  a.au32Intf[1] = 1;
  a.au32Intf[2] = 2;
  a.au32Intf[3] = 0;
  a.au32Intf[4] = 2;  // left open by the steps around it: as the analog output
  // Samples are four bytes wide here: 48000 Hz with two channels gives 1920 * 2 * 4 = 15360 bytes.
  a.u32FrameBytes = rate / 25 * FY_U32(channels) * 4;
  return a;
}

int AudioModule::InitAidev(int dev, unsigned rate) {
  AIO_ATTR_S attr = AiAttr(rate);
  // The length is one channel's share of the frame, two bytes a sample: 1280 at 16000 Hz, against
  // 10240 in the device attributes.
  AI_CHN_PARAM_S param = {7, rate / 25 * 2, 0};
  if (FY_MPI_AI_SetPubAttr(dev, kAioType, &attr) != 0) {
    DVR_ERROR("Set ai dev attr failed!");
    return -1;
  }
  for (int ch = 0; ch < m_ChnCnt; ++ch) {
    if (FY_MPI_AI_SetChnParam(dev, ch, &param) != 0) {
      DVR_ERROR("Set ai chn failed!");
      return -1;
    }
    // Each channel is disabled before it is enabled below, so one left on earlier starts afresh;
    // the result does not matter.
    FY_MPI_AI_DisableChn(dev, ch);
  }
  FY_MPI_AI_SetTrackMode(dev, 0);
  bool failed = false;
  for (int ch = 0; ch < m_ChnCnt && !failed; ++ch) {
    if (FY_MPI_AI_EnableChn(dev, ch) != 0) {
      DVR_ERROR("Enable ai chn %d failed!", ch);
      failed = true;
    }
  }
  // The device is enabled only after all its channels; the loop above ends at the first that
  // fails.
  if (!failed && FY_MPI_AI_Enable(dev) != 0) {
    DVR_ERROR("Enable ai dev %d failed!", dev);
    failed = true;
  }
  if (failed) {
    // Covers all channels, also those never reached, so the failure need not be tracked by
    // channel.
    for (int ch = 0; ch < m_ChnCnt; ++ch) FY_MPI_AI_DisableChn(dev, ch);
    return -1;
  }
  return 0;
}

// Only channel 0 is set up, and its length is the whole frame of both sound channels. The cleanup
// still runs over m_ChnCnt channels.
int AudioModule::InitAodev(int dev, unsigned rate) {
  AIO_ATTR_S attr = AoAttr(dev, rate);
  AO_CHN_PARAM_S param = {5, attr.u32FrameBytes, 0};
  int rc = FY_MPI_AO_SetPubAttr(dev, kAioType, &attr);
  if (rc != 0) {
    DVR_ERROR("%s: FY_MPI_AO_SetPubAttr failed with %#x!", "InitAodev", unsigned(rc));
    return -1;
  }
  rc = FY_MPI_AO_SetChnParam(dev, 0, &param);
  if (rc != 0) {
    DVR_ERROR("%s: FY_MPI_AO_SetChnParam with %#x!", "InitAodev", unsigned(rc));
    return -1;
  }
  bool failed = false;
  rc = FY_MPI_AO_EnableChn(dev, 0);
  if (rc != 0) {
    DVR_ERROR("%s: FY_MPI_AO_EnableChn with %#x!", "InitAodev", unsigned(rc));
    failed = true;
  }
  if (!failed) {
    FY_MPI_AO_SetTrackMode(dev, 0);
    rc = FY_MPI_AO_Enable(dev);
    if (rc != 0) {
      DVR_ERROR("%s: FY_MPI_AO_Enable with %#x!", "InitAodev", unsigned(rc));
      failed = true;
    }
  }
  if (failed) {
    for (int ch = 0; ch < m_ChnCnt; ++ch) FY_MPI_AO_DisableChn(dev, ch);
    return -1;
  }
  return 0;
}

// HDMI sound is switched on at the video output before the audio device is set up. Unlike
// InitAodev, this sets up and enables m_ChnCnt channels.
int AudioModule::InitHdmiAodev(int dev, unsigned rate) {
  FY_MPI_VO_SetHdmiAudio(0, kHdmiAudioOn);
  AIO_ATTR_S attr = HdmiAttr(rate, m_ChnCnt);
  AO_CHN_PARAM_S param = {5, attr.u32FrameBytes, 0};
  int rc = FY_MPI_AO_SetPubAttr(dev, kAioType, &attr);
  if (rc != 0) {
    DVR_ERROR("%s: FY_MPI_AO_SetPubAttr failed with %#x!", "InitHdmiAodev", unsigned(rc));
    return -1;
  }
  for (int ch = 0; ch < m_ChnCnt; ++ch) {
    rc = FY_MPI_AO_SetChnParam(dev, ch, &param);
    if (rc != 0) {
      DVR_ERROR("%s: FY_MPI_AO_SetChnParam with %#x!", "InitHdmiAodev", unsigned(rc));
      return -1;
    }
    FY_MPI_AO_EnableReSmp(dev, ch, 16000, 16);  // recordings carry 16 kHz sound
    rc = FY_MPI_AO_EnableChn(dev, ch);
    if (rc != 0) {
      DVR_ERROR("%s: FY_MPI_AO_EnableChn with %#x!", "InitHdmiAodev", unsigned(rc));
      // When channel 1 fails, channel 0 is already on, so all are disabled rather than just the
      // current one.
      for (int k = 0; k < m_ChnCnt; ++k) FY_MPI_AO_DisableChn(dev, k);
      return -1;
    }
  }
  rc = FY_MPI_AO_Enable(dev);
  if (rc != 0) {
    DVR_ERROR("%s: FY_MPI_AO_Enable with %#x!", "InitHdmiAodev", unsigned(rc));
    for (int k = 0; k < m_ChnCnt; ++k) FY_MPI_AO_DisableChn(dev, k);
    return -1;
  }
  return 0;
}

// Channels go before their device. A failure is only logged, as the caller gets no result.
void AudioModule::unInitAodev(int dev) {
  for (int ch = 0; ch < m_ChnCnt; ++ch) FY_MPI_AO_DisableChn(dev, ch);
  int rc = FY_MPI_AO_Disable(dev);
  if (rc != 0) DVR_ERROR("%s: FY_MPI_AO_Disable with %#x!", "unInitAodev", unsigned(rc));
}

void AudioModule::unInitAidev(int dev) {
  for (int ch = 0; ch < m_ChnCnt; ++ch) FY_MPI_AI_DisableChn(dev, ch);
}

// The payload is checked before the kit is touched. The channel must exist before it can be bound,
// and a failed bind destroys it again, so -1 leaves no channel behind.
int AudioModule::createAenc(int aiDev, int aiChn, int aencChn, int payload) {
  if (!AencPayloadOk(payload)) {
    DVR_ERROR("%s: invalid aenc payload type:%d\n", "createAenc", payload);
    return -1;
  }
  // The rate is fixed at 16000 Hz; 1280 equals the channel length InitAidev computes for that
  // rate.
  AENC_CHN_ATTR_S attr = {FY_U32(payload), 1, 1280, 16000, 16, 0};
  int rc = FY_MPI_AENC_CreateChn(aencChn, &attr);
  if (rc != 0) {
    DVR_ERROR("FY_MPI_AENC_Init(%d) failed with %#x!", aencChn, unsigned(rc));
    return -1;
  }
  MPP_CHN_S src = Chn(FY_ID_AI, aiDev, aiChn), dst = Chn(FY_ID_AENC, 0, aencChn);
  rc = FY_MPI_SYS_Bind(&src, &dst);
  if (rc != 0) {
    DVR_ERROR("%s: FY_MPI_SYS_Bind(AiChn:%d) failed with %#x!", "createAenc", aiChn, unsigned(rc));
    FY_MPI_AENC_DestroyChn(aencChn);
    return -1;
  }
  return 0;
}

// Needs the same three numbers as createAenc, because the pair to unbind is built from them again.
// The binding goes before the channel it leads to.
int AudioModule::destroyAenc(int aiDev, int aiChn, int aencChn) {
  MPP_CHN_S src = Chn(FY_ID_AI, aiDev, aiChn), dst = Chn(FY_ID_AENC, 0, aencChn);
  FY_MPI_SYS_UnBind(&src, &dst);
  int rc = FY_MPI_AENC_DestroyChn(aencChn);
  if (rc != 0) {
    DVR_ERROR("%s: FY_MPI_AENC_DestroyChn(AdChn:%d) failed with %#x!", "destroyAenc", aencChn, unsigned(rc));
    return -1;
  }
  return 0;
}

// For n = 640 the results are 320 for 19 and 20, 80 for 21, 160 for 22 and 49, and 640 for 24.
// Type 37 gives 170 whatever n is. The types are those AencPayloadOk accepts, so a new one belongs
// in both; others give 0.
int AudioModule::frameLen(int payload, int n) {
  switch (payload) {
    case 19: case 20: return n / 2;
    case 21: return n / 8;
    case 22: case 49: return n / 4;
    case 24: return n;
    case 37: return 170;
    default: return 0;
  }
}

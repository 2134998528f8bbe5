/*
 * Decodes one stream: video goes from VDEC through VGS to a display layer, sound from ADEC to two
 * audio outputs. init only fills in attributes from the parameters, startAVdec creates and binds
 * the channels, and the two send methods then feed them. stopAVdec reads the same parameters to
 * find its channels, so unInit, which clears them, has to come after it.
 */
#include "mpp/mpp_vdec.h"

#include <cstring>
#include <initializer_list>

#include "common/log.h"
#include "mpp/mpp_common.h"
#include "platform/mpi/mpi_sys.h"

namespace {
constexpr int kAoHdmiDev = 3;
constexpr int kAoAnalogDev = 1;

using mpp::Chn;
}  // namespace

// Codes 19 and 20 give 640, 21 gives 160, 22 and 49 give 320. An unknown code gives 0, which init
// passes on as the frame length.
int AVdecAudioFrameLen(int payload) {
  const int base = 1280;
  switch (payload) {
    case 19:
    case 20: return base / 2;
    case 21: return base / 8;
    case 22:
    case 49: return base / 4;
    case 24: return base;
    case 37: return 4096;
    default: return 0;
  }
}

AVdecChannel::AVdecChannel(const Para* para) {
  std::memset(&m_Para, 0, sizeof m_Para);
  std::memset(&m_VdecAttr, 0, sizeof m_VdecAttr);
  std::memset(&m_AdecAttr, 0, sizeof m_AdecAttr);
  std::memset(&m_VgsMode, 0, sizeof m_VgsMode);
  m_AdChn = 0;
  m_VoLayer = 0;
  m_VgsChn = 0;
  m_AdecCreated = false;
  // A constructor cannot return an error, so the object stays usable in form only, with all
  // parameters zero.
  if (!para) {
    DVR_ERROR("create AVdecChannel failed!");
    return;
  }
  m_Para = *para;
}

// Releases no kit channel, so stopAVdec must run before the object goes away.
AVdecChannel::~AVdecChannel() = default;

// A file without a sound track gets no audio decoder: the kit refuses one
// without a payload, and the picture must still play.
bool AVdecChannel::hasAudio() const {
  // Sound exists only on channel 0. Start and stop both ask this, so the parameters must not
  // change between them.
  return m_Para.s32VideoType != FY_PT_JPEG && m_Para.s32Chn == 0 && m_Para.s32AudioType != 0;
}

int AVdecChannel::init() {
  const int pt = m_Para.s32VideoType;
  m_VdecAttr.enType = FY_U32(pt);
  // Four fifths of the pixel count: 1920x1080 gives 1658880.
  m_VdecAttr.u32BufSize = FY_U32(m_Para.s32Width * m_Para.s32Height * 4 / 5);
  m_VdecAttr.u32Priority = 5;
  m_VdecAttr.u32PicWidth = FY_U32(m_Para.s32Width);
  m_VdecAttr.u32PicHeight = FY_U32(m_Para.s32Height);
  if (pt == FY_PT_H264) m_VdecAttr.u32RefFrameNum = 2;
  else if (pt == FY_PT_JPEG || pt == FY_PT_MJPEG) m_VdecAttr.u32RefFrameNum = 1;
  else if (pt == FY_PT_H265) m_VdecAttr.u32RefFrameNum = 4;
  m_VdecAttr.u32Mode = 1;
  m_VdecAttr.bHevc = pt == FY_PT_H265 ? 1 : 0;
  // VGS and audio use the same number as the decoder. stopAVdec depends on that when it destroys
  // the VGS channel by s32Chn.
  m_VgsChn = m_Para.s32Chn;
  m_VoLayer = 0;
  m_AdChn = m_Para.s32Chn;
  if (pt != FY_PT_JPEG) {
    m_AdecAttr.enType = FY_U32(m_Para.s32AudioType);
    m_AdecAttr.u32BufSize = 7;
    m_AdecAttr.u32FrameLen = FY_U32(AVdecAudioFrameLen(m_Para.s32AudioType));
    m_AdecAttr.u32SampleRate = 16000;
    m_AdecAttr.u32BitWidth = 16;
    m_AdecAttr.u32Mode = 0;
  }
  return 0;
}

void AVdecChannel::destroyAudio() {
  // Makes the call harmless when start failed before the audio decoder existed.
  if (!m_AdecCreated) return;
  FY_MPI_ADEC_DestroyChn(m_AdChn);
  m_AdecCreated = false;
}

int AVdecChannel::startAVdec() {
  const int n = m_Para.s32Chn;
  const int s = m_VgsChn;
  int ret = FY_MPI_VGS_CreateChn(s);
  if (ret != 0) {
    DVR_ERROR("FY_MPI_VGS_CreateChn %d failed!", s);
    return -1;
  }
  bool vdecCreated = false;
  // Takes back what exists so far, newest first, and returns -1 so that a failing step can return
  // it directly. vdecCreated is captured by reference, so its later change is seen.
  auto undo = [&]() {
    destroyAudio();
    if (vdecCreated) FY_MPI_VDEC_DestroyChn(n);
    FY_MPI_VGS_DestroyChn(s);
    return -1;
  };
  if (FY_MPI_VGS_SetChnMode(s, 1, &m_VgsMode) != 0) {
    DVR_ERROR("FY_MPI_VGS_SetChnMode %d failed!", s);
    return undo();
  }
  ret = FY_MPI_VDEC_CreateChn(n, &m_VdecAttr);
  if (ret != 0) {
    DVR_ERROR("FY_MPI_VDEC_CreateChn %d failed! 0x%02x", n, ret);
    return undo();
  }
  vdecCreated = true;
  if (FY_MPI_VDEC_StartRecvStream(n) != 0) {
    DVR_ERROR("FY_MPI_VDEC_StartRecvStream %d failed!", n);
    return undo();
  }
  if (FY_MPI_VDEC_SetDisplayMode(n, VIDEO_DISPLAY_MODE_PLAYBACK) != 0) {
    DVR_ERROR("FY_MPI_VDEC_SetDisplayMode %d failed!", n);
    return undo();
  }
  if (hasAudio()) {
    FY_MPI_ADEC_SetFrameSize(0, 1280);
    ret = FY_MPI_ADEC_CreateChn(n, &m_AdecAttr);
    if (ret != 0) {
      DVR_ERROR("FY_MPI_ADEC_CreateChn %d failed 0x%02x!", n, ret);
      return undo();
    }
    m_AdecCreated = true;
    MPP_CHN_S adec = Chn(FY_ID_ADEC, 0, n);
    // The same sound goes to both outputs, HDMI first.
    for (int dev : {kAoHdmiDev, kAoAnalogDev}) {
      MPP_CHN_S ao = Chn(FY_ID_AO, dev, n);
      ret = FY_MPI_SYS_Bind(&adec, &ao);
      if (ret != 0) {
        DVR_ERROR("%s: FY_MPI_SYS_Bind(AiChn:%d) failed with %#x!", "startAVdec", n, ret);
        // A failure on the second output leaves the HDMI bind in place, so it is removed before
        // the decoder is destroyed.
        if (dev == kAoAnalogDev) {
          MPP_CHN_S hdmi = Chn(FY_ID_AO, kAoHdmiDev, n);
          FY_MPI_SYS_UnBind(&adec, &hdmi);
        }
        return undo();
      }
    }
  }
  // Bound only now, when the decoder and VGS channels both exist.
  MPP_CHN_S vdec = Chn(FY_ID_VDEC, 0, n);
  MPP_CHN_S vgs = Chn(FY_ID_VGS, 0, s);
  MPP_CHN_S vo = Chn(FY_ID_VO, m_VoLayer, n);
  ret = FY_MPI_SYS_Bind(&vdec, &vgs);
  if (ret != 0) DVR_ERROR("FY_MPI_SYS_Bind failed! 0x%x", ret);
  ret = FY_MPI_SYS_Bind(&vgs, &vo);
  if (ret != 0) DVR_ERROR("FY_MPI_SYS_Bind failed! 0x%x", ret);
  return ret;
}

int AVdecChannel::sendVdecStream(const VDEC_STREAM_S* stream) {
  int ret = FY_MPI_VDEC_SendStream(m_Para.s32Chn, stream, 1000);
  if (ret != 0) DVR_ERROR("FY_MPI_VDEC_SendStream failed with %#x!", ret);
  return ret;
}

// Uses the channel number set by init, so init must have run.
int AVdecChannel::sendAdecStream(const AUDIO_STREAM_S* stream) {
  int ret = FY_MPI_ADEC_SendStream(m_AdChn, stream, FY_TRUE);
  if (ret != 0) DVR_ERROR("FY_MPI_ADEC_SendStream failed with %#x!", ret);
  return ret;
}

// Unbinds from the display end backwards, then destroys the channels, and goes on after each
// failure. The returned code is that of the last destroy: ADEC with sound, VGS without.
int AVdecChannel::stopAVdec() {
  const int n = m_Para.s32Chn;
  const int s = m_VgsChn;
  MPP_CHN_S vdec = Chn(FY_ID_VDEC, 0, n);
  MPP_CHN_S vgs = Chn(FY_ID_VGS, 0, s);
  MPP_CHN_S vo = Chn(FY_ID_VO, m_VoLayer, n);
  if (FY_MPI_SYS_UnBind(&vgs, &vo) != 0) DVR_ERROR("FY_MPI_SYS_UnBind failed!");
  if (FY_MPI_SYS_UnBind(&vdec, &vgs) != 0) DVR_ERROR("FY_MPI_SYS_UnBind failed!");
  int ret = FY_MPI_VDEC_DestroyChn(n);
  if (ret != 0) DVR_ERROR("FY_MPI_VDEC_DestroyChn %d failed!", n);
  ret = FY_MPI_VGS_DestroyChn(n);
  if (ret != 0) DVR_ERROR("FY_MPI_VGS_DestroyChn %d failed!", n);
  if (!hasAudio()) return ret;
  // The fixed 0 matches startAVdec, because hasAudio is true only for channel 0.
  MPP_CHN_S adec = Chn(FY_ID_ADEC, 0, 0);
  for (int dev : {kAoHdmiDev, kAoAnalogDev}) {
    MPP_CHN_S ao = Chn(FY_ID_AO, dev, 0);
    int r = FY_MPI_SYS_UnBind(&adec, &ao);
    if (r != 0) DVR_ERROR("%s: FY_MPI_SYS_UnBind(AiChn:%d) failed with %#x!", "stopAVdec", 0, r);
  }
  ret = FY_MPI_ADEC_DestroyChn(0);
  if (ret != 0) DVR_ERROR("FY_MPI_ADEC_DestroyChn %d failed!", 0);
  m_AdecCreated = false;
  return ret;
}

// Afterwards the channel number reads 0 and hasAudio is false, so a stop called later would miss
// the audio decoder.
void AVdecChannel::unInit() {
  std::memset(&m_Para, 0, sizeof m_Para);
  std::memset(&m_VdecAttr, 0, sizeof m_VdecAttr);
  std::memset(&m_AdecAttr, 0, sizeof m_AdecAttr);
}

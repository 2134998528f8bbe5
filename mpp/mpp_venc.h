#pragma once
// One camera's encoders in the media kit: the H.264 / H.265 video encoder
// that feeds the recordings (channel = camera), the AAC audio encoder on the
// camera's audio-input channel and the JPEG encoder of the photos (channel
// 32 + camera). The encoders are fed inside the kit by binds from the
// preview's processing groups and from the audio input.
#include "platform/mpi/fy_comm_aenc.h"
#include "platform/mpi/fy_comm_venc_attr.h"

// The encoder parameters: sixteen 32-bit words.
struct VENC_PARA_S {
  FY_U32 u32Payload;  // 96 H.264, 265 H.265
  FY_U32 u32Chn;      // camera 0 or 1
  struct {
    FY_U32 u32Width;
    FY_U32 u32Height;
  } stPicSize;
  FY_U32 u32Profile;
  FY_U32 u32StatTime;  // A
  FY_U32 u32Gop;       // B
  FY_U32 u32RcC;       // C
  FY_U32 u32RcD;       // D
  FY_U32 u32BitRate;   // kbit/s
  FY_U32 u32MaxBitRate;  // E
  FY_U32 u32RcMode;    // 0 constant, 1 variable, 2 adaptive, 4 fixed quantiser
  FY_U32 u32SrcFrmRate;
  FY_U32 u32DstFrmRate;
  FY_U32 u32AudioPayload;  // 37 AAC
  FY_U32 u32AudioDev;
};
static_assert(sizeof(VENC_PARA_S) == 64, "sixteen words");

class AVencChannel {
 public:
  explicit AVencChannel(const VENC_PARA_S* para);
  ~AVencChannel();
  AVencChannel(const AVencChannel&) = delete;
  AVencChannel& operator=(const AVencChannel&) = delete;

  int init();
  int startVenc();
  int startAenc();
  int startJpegEnc();
  // Picture reception on, then a key frame request.
  void startRecvPic();

  // Takes the oldest complete frame without waiting: 1 when taken, else 0
  // (the frame then stays in the kit). stream->pstPack is the caller's array
  // from malloc() with room for *packRoom packs; a frame with more packs
  // grows it with realloc() and updates *packRoom (the caller frees it).
  int getVencStream(VENC_STREAM_S* stream, FY_U32* packRoom);
  int releaseVencStream(VENC_STREAM_S* stream);
  // 1 when an audio frame (a whole ADTS frame) was taken, else 0.
  int getAencStream(AUDIO_STREAM_S* stream);
  void releaseAencStream(AUDIO_STREAM_S* stream);
  // Descriptors that are readable while a video or an audio frame waits, or
  // the kit's (negative) error.
  int vencFd();
  int aencFd();

  void stopRecvPic();
  int requestIDR();
  int stopJpegEnc();
  int stopAenc();
  int stopVenc();
  void unInit();

  const VENC_PARA_S& para() const { return m_VencPara; }
  const VENC_CHN_ATTR_S& vencAttr() const { return m_VencChnAttr; }
  const VENC_CHN_ATTR_S& jpegAttr() const { return m_JpegChnAttr; }

 private:
  int bindExVpss();
  int chn() const { return int(m_VencPara.u32Chn); }

  VENC_PARA_S m_VencPara;
  VENC_CHN_ATTR_S m_VencChnAttr;
  VENC_CHN_ATTR_S m_JpegChnAttr;
};

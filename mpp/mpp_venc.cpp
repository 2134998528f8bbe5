/*
 * Turns one camera's parameter block into encoder attributes and runs its video, audio and photo
 * encoders in the media kit. init() only prepares the video attributes, so it must succeed before
 * startVenc() hands them over. Starting an encoder creates its channel and binds a source to it,
 * and a failed later step destroys the channel again. Stopping rebuilds the same pair of endpoints
 * to undo the bind. Video frames are pulled without waiting, and a taken frame goes back through
 * releaseVencStream(). Camera c takes its video from processing group 2c and its photos from group
 * 2c + 1.
 */
#include "mpp/mpp_venc.h"

#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "mpp/mpp_common.h"
#include "platform/mpi/mpi_aenc.h"
#include "platform/mpi/mpi_sys.h"
#include "platform/mpi/mpi_venc.h"
#include "platform/mpi/mpi_vpss.h"

namespace {
using mpp::AencPayloadOk;
using mpp::Chn;
}  // namespace

// A null block leaves all parameters zero. Payload 0 matches neither codec, so init() then returns
// -1 and no attributes are built.
AVencChannel::AVencChannel(const VENC_PARA_S* para) {
  std::memset(&m_VencPara, 0, sizeof m_VencPara);
  std::memset(&m_VencChnAttr, 0, sizeof m_VencChnAttr);
  std::memset(&m_JpegChnAttr, 0, sizeof m_JpegChnAttr);
  if (!para) {
    DVR_ERROR("create AVencChannel failed!");
    return;
  }
  m_VencPara = *para;
}

// Releases nothing in the kit: running encoders are ended by the stop methods, which need the
// camera number held in this object.
AVencChannel::~AVencChannel() = default;

int AVencChannel::init() {
  const VENC_PARA_S& p = m_VencPara;
  bool h265 = p.u32Payload == FY_PT_H265;
  if (p.u32Payload != FY_PT_H264 && !h265) {
    DVR_ERROR("Encoding type error!");
    return -1;
  }
  if (!h265) {
    DVR_INFO(" m_VencPara.stPicSize.u32Width = %d\r\n", int(p.stPicSize.u32Width));
    DVR_INFO(" m_VencPara.stPicSize.u32Height = %d\r\n", int(p.stPicSize.u32Height));
  }
  // The attributes are built in a local and stored only at the end, so an unsupported rate control
  // mode leaves m_VencChnAttr as it was.
  VENC_CHN_ATTR_S a;
  std::memset(&a, 0, sizeof a);
  a.stVeAttr.enType = p.u32Payload;
  // The H.264 block is filled for H.265 too; enType tells the kit which codec is meant.
  VENC_ATTR_H264_S& v = a.stVeAttr.stAttrH264e;
  v.u32MaxPicWidth = p.stPicSize.u32Width;
  v.u32MaxPicHeight = p.stPicSize.u32Height;
  // Three quarters of a byte per pixel: 1920 x 1080 gives 2073600 * 0.75 = 1555200 bytes. The
  // product is formed in double, so it can't wrap at 32 bits before the scaling.
  v.u32BufSize = FY_U32(double(p.stPicSize.u32Width) * double(p.stPicSize.u32Height) * 0.75);
  v.u32Profile = p.u32Profile;
  v.bByFrame = 1;
  v.u32PicWidth = p.stPicSize.u32Width;
  v.u32PicHeight = p.stPicSize.u32Height;

  // A..E: statistics interval, GOP, words C and D, maximum bit rate.
  const FY_U32 A = p.u32StatTime, B = p.u32Gop, C = p.u32RcC, D = p.u32RcD, E = p.u32MaxBitRate;
  const FY_U32 src = p.u32SrcFrmRate, dst = p.u32DstFrmRate;
  VENC_RC_ATTR_S& rc = a.stRcAttr;
  switch (p.u32RcMode) {
    case 0: {
      rc.enRcMode = h265 ? VENC_RC_MODE_H265CBR : VENC_RC_MODE_H264CBR;
      // The words are copied over the kit's structure as they stand, so their order is its layout.
      // The GOP (B) comes before the statistics interval (A), and this mode takes the constant bit
      // rate rather than the maximum E.
      const FY_U32 w[12] = {B, A, src, dst, p.u32BitRate, 0, D, 200, 0, 0, 5, 1};
      std::memcpy(&rc.stAttrCbr, w, sizeof w);
      break;
    }
    case 1: {
      rc.enRcMode = h265 ? VENC_RC_MODE_H265VBR : VENC_RC_MODE_H264VBR;
      // Here the fifth word is the maximum bit rate E, and u32BitRate isn't used. C and D each
      // fill several words, so changing one parameter moves all of its places.
      const FY_U32 w[16] = {B, A, src, dst, E, C, D, D, C, D, 200, 0, 0, 5, 1, 0};
      std::memcpy(&rc.stAttrVbr, w, sizeof w);
      break;
    }
    case 2: {
      rc.enRcMode = h265 ? VENC_RC_MODE_H265AVBR : VENC_RC_MODE_H264AVBR;
      // Starts with the same ten words as the variable mode, then differs in the thirteenth word
      // and adds two at the end.
      const FY_U32 w[18] = {B, A, src, dst, E, C, D, D, C, D, 200, 0, 3, 5, 1, 0, 30, 25};
      std::memcpy(&rc.stAttrAvbr, w, sizeof w);
      break;
    }
    case 4: {
      rc.enRcMode = h265 ? VENC_RC_MODE_H265FIXQP : VENC_RC_MODE_H264FIXQP;
      // No statistics interval and no bit rate in this mode. The last three words are 20, 20, 20
      // for H.264 and 20, 23, 25 for H.265.
      const FY_U32 w[6] = {B, src, dst, 20, h265 ? 23u : 20u, h265 ? 25u : 20u};
      std::memcpy(&rc.stAttrFixQp, w, sizeof w);
      break;
    }
    default:
      if (h265) DVR_ERROR("H265 enRcMode (%d) not support!\n", int(p.u32RcMode));
      else DVR_ERROR("H264 enRcMode (%d) not support!\n", int(p.u32RcMode));
      return -1;
  }
  m_VencChnAttr = a;
  return 0;
}

// Camera 1 is fed from group 2, channel 0, into encoder channel 1. stopVenc() must name the same
// two ends to undo this.
int AVencChannel::bindExVpss() {
  MPP_CHN_S src = Chn(FY_ID_VPSS, 2 * chn(), 0), dst = Chn(FY_ID_VENC, 0, chn());
  int rc = FY_MPI_SYS_Bind(&src, &dst);
  if (rc != 0) {
    DVR_ERROR("failed with %#x!\n", unsigned(rc));
    DVR_ERROR("bindExVpss");
    return -1;
  }
  return 0;
}

// Returns 0 only when the channel exists and is bound. No pictures are accepted yet;
// startRecvPic() turns that on.
int AVencChannel::startVenc() {
  const int c = chn();
  int rc = FY_MPI_VENC_CreateChn(c, &m_VencChnAttr);
  if (rc != 0) {
    DVR_ERROR("FY_MPI_VENC_CreateChn [%d] faild with %#x! ===\n", c, unsigned(rc));
    return rc;
  }
  VENC_CHN_ATTR_S back;
  rc = FY_MPI_VENC_GetChnAttr(c, &back);
  // The attributes are written back just as the kit reported them. This runs only if the read
  // worked, since otherwise the local block holds no valid values.
  if (rc == 0) rc = FY_MPI_VENC_SetChnAttr(c, &back);
  if (rc != 0) {
    DVR_ERROR("FY_MPI_VENC_CreateChn [%d] faild with %#x! ===\n", c, unsigned(rc));
    FY_MPI_VENC_DestroyChn(c);  // no half-made channel blocks the next start
    return rc;
  }
  rc = bindExVpss();
  if (rc != 0) FY_MPI_VENC_DestroyChn(c);
  return rc;
}

int AVencChannel::startAenc() {
  const int c = chn();
  FY_U32 pt = m_VencPara.u32AudioPayload;
  // Checked before anything is created, so a wrong payload type needs no cleanup.
  if (!AencPayloadOk(pt)) {
    DVR_ERROR("%s: invalid aenc payload type:%d\n", "startAenc", int(pt));
    return -1;
  }
  AENC_CHN_ATTR_S attr = {pt, 8, 1280, 16000, 16, 0};
  int rc = FY_MPI_AENC_CreateChn(c, &attr);
  if (rc != 0) {
    DVR_ERROR("FY_MPI_AENC_Init(%d) failed with %#x!", c, unsigned(rc));
    return -1;
  }
  // The source is the input channel with the camera's number on the configured audio device.
  // stopAenc() builds the same pair from the same parameters.
  MPP_CHN_S src = Chn(FY_ID_AI, int(m_VencPara.u32AudioDev), c), dst = Chn(FY_ID_AENC, 0, c);
  rc = FY_MPI_SYS_Bind(&src, &dst);
  if (rc != 0) {
    DVR_ERROR("%s: FY_MPI_SYS_Bind(AiChn:%d) failed with %#x!", "startAenc", c, unsigned(rc));
    FY_MPI_AENC_DestroyChn(c);
    return -1;
  }
  return 0;
}

// Camera 1 uses processing group 3 and encoder channel 33. The group's output is first set to the
// photo size, then the encoder is created, made ready to receive and bound last, so that no
// picture arrives before it can take one.
int AVencChannel::startJpegEnc() {
  const int c = chn(), g = 2 * c + 1, jc = VENC_JPEG_CHN_BASE + c;
  const FY_U32 w = m_VencPara.stPicSize.u32Width, h = m_VencPara.stPicSize.u32Height;
  std::memset(&m_JpegChnAttr, 0, sizeof m_JpegChnAttr);

  VPSS_CHN_MODE_S mode;
  std::memset(&mode, 0, sizeof mode);
  // Read first, then changed: fields not assigned below keep the kit's current values. A failed
  // read is only logged, and the assignments then go onto the zeroed block.
  if (FY_MPI_VPSS_GetChnMode(g, 0, &mode) != 0) DVR_ERROR("get Vpss grp%d chn%d mode failed!\n", g, 0);
  mode.enChnMode = VPSS_CHN_MODE_USER;
  mode.u32Width = w;
  mode.u32Height = h;
  mode.enPixelFormat = FY_PIXEL_FORMAT_YUV_SEMIPLANAR_420;
  mode.u32Word5 = 15;
  mode.u32Word6 = 2;
  mode.u32Word14 = 0;
  mode.u32Word22 = 0;
  if (FY_MPI_VPSS_SetChnMode(g, 0, &mode) != 0) DVR_ERROR("set Vpss grp%d chn%d mode failed!\n", g, 0);

  m_JpegChnAttr.stVeAttr.enType = FY_PT_JPEG;
  VENC_ATTR_JPEG_S& j = m_JpegChnAttr.stVeAttr.stAttrJpege;
  j.u32MaxPicWidth = w;
  j.u32MaxPicHeight = h;
  // One byte per pixel, more than the video encoder gets: 1920 x 1080 gives 2073600 bytes.
  j.u32BufSize = w * h;
  j.bByFrame = 1;
  j.u32PicWidth = w;
  j.u32PicHeight = h;

  int rc = FY_MPI_VENC_CreateChn(jc, &m_JpegChnAttr);
  if (rc != 0) {
    DVR_ERROR("FY_MPI_VENC_CreateChn [%d] faild with %#x!", jc, unsigned(rc));
    return rc;
  }
  rc = FY_MPI_VENC_StartRecvPic(jc);
  if (rc != 0) {
    DVR_ERROR("FY_MPI_VENC_StartRecvPic faild with%#x!", unsigned(rc));
    FY_MPI_VENC_DestroyChn(jc);
    return -1;
  }
  // The bind names the JPEG module with the plain camera number, while the encoder calls use the
  // channel offset by VENC_JPEG_CHN_BASE. Mixing up the two numbers would address another channel.
  MPP_CHN_S src = Chn(FY_ID_VPSS, g, 0), dst = Chn(FY_ID_JPEGE, 0, c);
  rc = FY_MPI_SYS_Bind(&src, &dst);
  if (rc != 0) {
    // Without its bind the channel never gets a picture: say so and undo.
    DVR_ERROR("failed with %#x!\n", unsigned(rc));
    FY_MPI_VENC_StopRecvPic(jc);
    FY_MPI_VENC_DestroyChn(jc);
    return -1;
  }
  return 0;
}

// The key frame is requested only once reception is on; if that fails, the request is skipped.
void AVencChannel::startRecvPic() {
  const int c = chn();
  int rc = FY_MPI_VENC_StartRecvPic(c);
  if (rc != 0) {
    DVR_ERROR("FY_MPI_VENC_StartRecvPic CH = %d, ErrCode = 0x%x", c, unsigned(rc));
    return;
  }
  rc = FY_MPI_VENC_RequestIDR(c, FY_TRUE);
  if (rc != 0) DVR_ERROR("AvInModule: HI_MPI_VENC_RequestIDR failed! CH = %d, ErrCode = 0x%x", c, unsigned(rc));
}

int AVencChannel::requestIDR() {
  const int c = chn();
  int rc = FY_MPI_VENC_RequestIDR(c, FY_TRUE);
  if (rc != 0) DVR_ERROR("AvInModule: HI_MPI_VENC_RequestIDR failed! CH = %d, ErrCode = 0x%x", c, unsigned(rc));
  return rc;
}

// A result of 1 obliges the caller to hand the frame back with releaseVencStream(). With room for
// 4 packs and a waiting frame of 6, the array grows to 6 and *packRoom becomes 6 before the kit
// writes anything.
int AVencChannel::getVencStream(VENC_STREAM_S* stream, FY_U32* packRoom) {
  if (!stream || !packRoom) return 0;
  const int c = chn();
  VENC_CHN_STAT_S stat;
  std::memset(&stat, 0, sizeof stat);
  // A failed query and an empty queue look the same to the caller: nothing to take now.
  if (FY_MPI_VENC_Query(c, &stat) != 0 || stat.u32LeftStreamFrames == 0) return 0;
  // Never let the kit write past the caller's room: grow it to the frame.
  if (!stream->pstPack || stat.u32CurPacks > *packRoom) {
    FY_U32 want = stat.u32CurPacks > *packRoom ? stat.u32CurPacks : *packRoom;
    // A size of zero has no dependable result from realloc(), so at least one pack is requested.
    if (want == 0) want = 1;
    // realloc() acts as malloc() on a null array. On failure the old block stays valid, which is
    // why the result goes to a separate pointer first.
    void* grown = std::realloc(stream->pstPack, sizeof(VENC_PACK_S) * want);
    if (!grown) {
      DVR_ERROR("memory allocation error!");
      return 0;  // the frame stays in the kit
    }
    stream->pstPack = static_cast<VENC_PACK_S*>(grown);
    *packRoom = want;
  }
  // The packs of the waiting frame; the room above holds them.
  stream->u32PackCount = stat.u32CurPacks;
  int rc = FY_MPI_VENC_GetStream(c, stream, 0);
  if (rc != 0) {
    // The pack array stays the caller's; only this attempt is skipped.
    DVR_ERROR("FY_MPI_VENC_GetStream failed with %#x!", unsigned(rc));
    // A caller that walks the packs after a failed attempt then finds none.
    stream->u32PackCount = 0;
    return 0;
  }
  return 1;
}

int AVencChannel::releaseVencStream(VENC_STREAM_S* stream) { return FY_MPI_VENC_ReleaseStream(chn(), stream); }

// A successful call that delivers zero bytes counts as no frame.
int AVencChannel::getAencStream(AUDIO_STREAM_S* stream) {
  if (!stream) return 0;
  if (FY_MPI_AENC_GetStream(chn(), stream, 0) != 0) return 0;
  return stream->u32Len != 0 ? 1 : 0;
}

void AVencChannel::releaseAencStream(AUDIO_STREAM_S*) {}

int AVencChannel::vencFd() { return FY_MPI_VENC_GetFd(chn()); }

int AVencChannel::aencFd() { return FY_MPI_AENC_GetFd(chn()); }

void AVencChannel::stopRecvPic() {
  const int c = chn();
  int rc = FY_MPI_VENC_StopRecvPic(c);
  if (rc != 0) DVR_ERROR("FY_MPI_VENC_StopRecvPic CH = %d, ErrCode = 0x%x", c, unsigned(rc));
}

// Undoes startJpegEnc() from the source inwards: unbind, stop receiving, destroy. A failed step
// doesn't end the sequence, and the result is that of the destroy alone.
int AVencChannel::stopJpegEnc() {
  const int c = chn(), g = 2 * c + 1, jc = VENC_JPEG_CHN_BASE + c;
  MPP_CHN_S src = Chn(FY_ID_VPSS, g, 0), dst = Chn(FY_ID_JPEGE, 0, c);
  int rc = FY_MPI_SYS_UnBind(&src, &dst);
  if (rc != 0) DVR_ERROR("failed with %#x!\n", unsigned(rc));
  rc = FY_MPI_VENC_StopRecvPic(jc);
  if (rc != 0) DVR_ERROR("FY_MPI_VENC_StopRecvPicc faild with%#x!", unsigned(rc));
  rc = FY_MPI_VENC_DestroyChn(jc);
  if (rc != 0) DVR_ERROR("FY_MPI_VENC_DestroyChn vechn[%d] failed with %#x!", jc, unsigned(rc));
  return rc;
}

// Unbinds before destroying, as the bind refers to the channel. A failed destroy shows up in the
// log only; the result is 0.
int AVencChannel::stopAenc() {
  const int c = chn();
  MPP_CHN_S src = Chn(FY_ID_AI, int(m_VencPara.u32AudioDev), c), dst = Chn(FY_ID_AENC, 0, c);
  FY_MPI_SYS_UnBind(&src, &dst);
  int rc = FY_MPI_AENC_DestroyChn(c);
  if (rc != 0) DVR_ERROR("%s: FY_MPI_AENC_DestroyChn(AdChn:%d) failed with %#x!", "stopAenc", c, unsigned(rc));
  return 0;
}

// Earlier failures are logged and passed over so that the destroy is still tried; it alone decides
// the result. Stopping reception again after stopRecvPic() costs at most a log line.
int AVencChannel::stopVenc() {
  const int c = chn();
  int rc = FY_MPI_VENC_StopRecvPic(c);
  if (rc != 0) DVR_ERROR("FY_MPI_VENC_StopRecvPic vechn[%d] failed with %#x!\n", c, unsigned(rc));
  MPP_CHN_S src = Chn(FY_ID_VPSS, 2 * c, 0), dst = Chn(FY_ID_VENC, 0, c);
  rc = FY_MPI_SYS_UnBind(&src, &dst);
  if (rc != 0) DVR_ERROR("failed with %#x!\n", unsigned(rc));
  rc = FY_MPI_VENC_DestroyChn(c);
  if (rc != 0) {
    DVR_ERROR("FY_MPI_VENC_DestroyChn vechn[%d] failed with %#x!\n", c, unsigned(rc));
    return -1;
  }
  return 0;
}

void AVencChannel::unInit() {}

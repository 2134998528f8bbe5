#pragma once
/* Channel attributes and rate-control records of the video and JPEG
 * encoders (our own header). The stream records are in fy_comm_venc.h. */
#include "platform/mpi/fy_comm_venc.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef FY_S32 VENC_CHN;
#define VENC_MAX_CHN_NUM 64
#define VENC_JPEG_CHN_BASE 32 /* JPEG encoder of camera c is channel 32 + c */

typedef FY_U32 PAYLOAD_TYPE_E; /* FY_PT_H264, FY_PT_H265, FY_PT_JPEG, ... */

/* Seven words per codec. */
typedef struct {
  FY_U32 u32MaxPicWidth;
  FY_U32 u32MaxPicHeight;
  FY_U32 u32BufSize; /* stream buffer of the channel, bytes */
  FY_U32 u32Profile;
  FY_U32 bByFrame;   /* 1: packs are got a frame at a time */
  FY_U32 u32PicWidth;
  FY_U32 u32PicHeight;
} VENC_ATTR_H264_S;
typedef VENC_ATTR_H264_S VENC_ATTR_H265_S;

typedef struct {
  FY_U32 u32MaxPicWidth;
  FY_U32 u32MaxPicHeight;
  FY_U32 u32BufSize;
  FY_U32 bByFrame;
  FY_U32 u32PicWidth;
  FY_U32 u32PicHeight;
  FY_U32 bSupportDCF;
} VENC_ATTR_JPEG_S;

typedef struct {
  PAYLOAD_TYPE_E enType;
  union {
    VENC_ATTR_H264_S stAttrH264e;
    VENC_ATTR_H265_S stAttrH265e;
    VENC_ATTR_JPEG_S stAttrJpege;
  };
} VENC_ATTR_S;

/* Rate-control codes. */
typedef enum {
  VENC_RC_MODE_H264CBR = 1,
  VENC_RC_MODE_H264VBR = 2,
  VENC_RC_MODE_H264AVBR = 3,
  VENC_RC_MODE_H264FIXQP = 5,
  VENC_RC_MODE_H265CBR = 7,
  VENC_RC_MODE_H265VBR = 8,
  VENC_RC_MODE_H265AVBR = 9,
  VENC_RC_MODE_H265FIXQP = 11,
} VENC_RC_MODE_E;

/* Constant bit rate (48 bytes). The words after the bit rate are the
 * encoder's tuning, passed through. */
typedef struct {
  FY_U32 u32Gop;
  FY_U32 u32StatTime;
  FY_U32 u32SrcFrmRate;
  FY_U32 fr32DstFrmRate;
  FY_U32 u32BitRate; /* kbit/s */
  FY_U32 u32FluctuateLevel;
  FY_U32 au32Tune[6];
} VENC_ATTR_CBR_S;

/* Variable bit rate (64 bytes). */
typedef struct {
  FY_U32 u32Gop;
  FY_U32 u32StatTime;
  FY_U32 u32SrcFrmRate;
  FY_U32 fr32DstFrmRate;
  FY_U32 u32MaxBitRate; /* kbit/s */
  FY_U32 au32Tune[11];
} VENC_ATTR_VBR_S;

/* Adaptive variable bit rate (72 bytes). */
typedef struct {
  FY_U32 u32Gop;
  FY_U32 u32StatTime;
  FY_U32 u32SrcFrmRate;
  FY_U32 fr32DstFrmRate;
  FY_U32 u32MaxBitRate; /* kbit/s */
  FY_U32 au32Tune[13];
} VENC_ATTR_AVBR_S;

/* Fixed quantiser (24 bytes). */
typedef struct {
  FY_U32 u32Gop;
  FY_U32 u32SrcFrmRate;
  FY_U32 fr32DstFrmRate;
  FY_U32 au32Qp[3];
} VENC_ATTR_FIXQP_S;

typedef struct {
  FY_U32 enRcMode; /* VENC_RC_MODE_E */
  union {
    VENC_ATTR_CBR_S stAttrCbr;
    VENC_ATTR_VBR_S stAttrVbr;
    VENC_ATTR_AVBR_S stAttrAvbr;
    VENC_ATTR_FIXQP_S stAttrFixQp;
    FY_U32 au32Words[21];
  };
} VENC_RC_ATTR_S;

/* 120 bytes. */
typedef struct {
  VENC_ATTR_S stVeAttr;
  VENC_RC_ATTR_S stRcAttr;
} VENC_CHN_ATTR_S;

#define FY_ERR_VENC_INVALID_CHNID FY_DEF_ERR(FY_ID_VENC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_INVALID_CHNID)
#define FY_ERR_VENC_ILLEGAL_PARAM FY_DEF_ERR(FY_ID_VENC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_ILLEGAL_PARAM)
#define FY_ERR_VENC_EXIST FY_DEF_ERR(FY_ID_VENC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_EXIST)
#define FY_ERR_VENC_UNEXIST FY_DEF_ERR(FY_ID_VENC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_UNEXIST)
#define FY_ERR_VENC_NULL_PTR FY_DEF_ERR(FY_ID_VENC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NULL_PTR)
#define FY_ERR_VENC_NOT_SUPPORT FY_DEF_ERR(FY_ID_VENC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOT_SUPPORT)
#define FY_ERR_VENC_NOT_PERM FY_DEF_ERR(FY_ID_VENC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOT_PERM)
#define FY_ERR_VENC_NOMEM FY_DEF_ERR(FY_ID_VENC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOMEM)
#define FY_ERR_VENC_BUF_EMPTY FY_DEF_ERR(FY_ID_VENC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_BUF_EMPTY)
#define FY_ERR_VENC_BUF_FULL FY_DEF_ERR(FY_ID_VENC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_BUF_FULL)
#define FY_ERR_VENC_NOTREADY FY_DEF_ERR(FY_ID_VENC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_SYS_NOTREADY)

#ifdef __cplusplus
}
#endif

#pragma once
/* Video decoder records and error codes of the media kit (our own header). */
#include "platform/mpi/fy_common.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef FY_S32 VDEC_CHN;
#define VDEC_MAX_CHN_NUM 8

/* Channel attributes, in the order the application fills them. */
typedef struct {
  FY_U32 enType;         /* payload: 96 H.264, 265 H.265, 26 JPEG, 1002 MJPEG */
  FY_U32 u32BufSize;     /* stream buffer, bytes */
  FY_U32 u32Priority;
  FY_U32 u32PicWidth;    /* largest picture the channel decodes */
  FY_U32 u32PicHeight;
  FY_U32 u32RefFrameNum;
  FY_U32 u32Mode;        /* 1: whole frames are sent */
  FY_U32 bHevc;          /* 1 for H.265 */
} VDEC_CHN_ATTR_S;

/* One piece of stream handed to a decoder. */
typedef struct {
  FY_U8* pu8Addr;
  FY_U32 u32Len;
  FY_U64 u64PTS;
  FY_BOOL bEndOfFrame;
  FY_BOOL bEndOfStream;
} VDEC_STREAM_S;

/* How decoded pictures go out: as fast as they come (preview) or every one
 * of them in order (playback). */
typedef enum {
  VIDEO_DISPLAY_MODE_PREVIEW = 0,
  VIDEO_DISPLAY_MODE_PLAYBACK = 1,
} VIDEO_DISPLAY_MODE_E;

typedef struct {
  FY_U32 enType;
  FY_U32 u32LeftStreamBytes;   /* waiting in the stream buffer */
  FY_U32 u32LeftStreamFrames;
  FY_U32 u32DecodedFrames;     /* pictures put out so far */
  FY_U32 u32ErrorFrames;       /* pieces of stream that failed to decode */
  FY_BOOL bStartRecvStream;
} VDEC_CHN_STAT_S;

/* Where decoders take their picture buffers from. */
typedef enum {
  VB_SOURCE_COMMON = 0,
  VB_SOURCE_MODULE = 1,
  VB_SOURCE_PRIVATE = 2,
  VB_SOURCE_USER = 3,
} VB_SOURCE_E;

/* Module parameters of the decoders: the second word is the buffer source. */
typedef struct {
  FY_U32 u32MiniBufMode;
  VB_SOURCE_E enVdecVBSource;
  FY_U32 u32ParallelNum;
  FY_U32 u32MaxPicWidth;
  FY_U32 u32MaxPicHeight;
} VDEC_MOD_PARAM_S;

#define FY_ERR_VDEC_INVALID_CHNID FY_DEF_ERR(FY_ID_VDEC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_INVALID_CHNID)
#define FY_ERR_VDEC_ILLEGAL_PARAM FY_DEF_ERR(FY_ID_VDEC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_ILLEGAL_PARAM)
#define FY_ERR_VDEC_EXIST FY_DEF_ERR(FY_ID_VDEC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_EXIST)
#define FY_ERR_VDEC_UNEXIST FY_DEF_ERR(FY_ID_VDEC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_UNEXIST)
#define FY_ERR_VDEC_NULL_PTR FY_DEF_ERR(FY_ID_VDEC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NULL_PTR)
#define FY_ERR_VDEC_NOT_SUPPORT FY_DEF_ERR(FY_ID_VDEC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOT_SUPPORT)
#define FY_ERR_VDEC_NOT_PERM FY_DEF_ERR(FY_ID_VDEC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOT_PERM)
#define FY_ERR_VDEC_NOMEM FY_DEF_ERR(FY_ID_VDEC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOMEM)
#define FY_ERR_VDEC_BUF_FULL FY_DEF_ERR(FY_ID_VDEC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_BUF_FULL)
#define FY_ERR_VDEC_SYS_NOTREADY FY_DEF_ERR(FY_ID_VDEC, FY_ERR_LEVEL_ERROR, FY_EN_ERR_SYS_NOTREADY)

#ifdef __cplusplus
}
#endif

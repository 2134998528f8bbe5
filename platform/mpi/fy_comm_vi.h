#pragma once
/* Video input: devices fed by the receiver and their capture channels (our
 * own header). */
#include "platform/mpi/fy_common.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VI_MAX_DEV_NUM 2
#define VI_MAX_CHN_NUM 4

typedef FY_S32 VI_DEV;
typedef FY_S32 VI_CHN;
typedef FY_S32 VI_WAY;

/* Device attributes: the application passes all words 0 except the work mode
 * (1) and the scan mode (2). */
typedef struct {
  FY_U32 enIntfMode;
  FY_U32 enWorkMode;
  FY_U32 au32CompMask[2];
  FY_U32 enScanMode;
  FY_S32 as32AdChnId[4];
  FY_U32 enDataSeq;
  FY_U32 u32Reserved;
} VI_DEV_ATTR_S;

typedef struct {
  FY_S32 s32X;
  FY_S32 s32Y;
  FY_U32 u32Width;
  FY_U32 u32Height;
} VI_RECT_S;

typedef struct {
  FY_U32 u32Width;
  FY_U32 u32Height;
} VI_SIZE_S;

/* Capture channel attributes: sixteen 32-bit words. */
typedef struct {
  VI_RECT_S stCapRect;     /* capture x, y, width, height */
  VI_SIZE_S stDestSize;    /* destination width, height */
  FY_U32 enCapSel;         /* 2: both fields */
  FY_U32 enScanMode;       /* 1 progressive, 0 interlaced */
  FY_U32 enPixFormat;      /* 22 or 23 */
  FY_U32 bMirror;
  FY_U32 bFlip;
  FY_S32 s32SrcFrameRate;
  FY_S32 s32DstFrameRate;
  VI_SIZE_S stSrcSize;     /* size of the picture the receiver sends */
  FY_U32 u32Reserved;
} VI_CHN_ATTR_S;

/* Which device and way of it a capture channel takes its picture from. */
typedef struct {
  VI_DEV ViDev;
  VI_WAY ViWay;
} VI_CHN_BIND_ATTR_S;

#define FY_ERR_VI_INVALID_DEVID FY_DEF_ERR(FY_ID_VI, FY_ERR_LEVEL_ERROR, FY_EN_ERR_INVALID_DEVID)
#define FY_ERR_VI_INVALID_CHNID FY_DEF_ERR(FY_ID_VI, FY_ERR_LEVEL_ERROR, FY_EN_ERR_INVALID_CHNID)
#define FY_ERR_VI_INVALID_PARA FY_DEF_ERR(FY_ID_VI, FY_ERR_LEVEL_ERROR, FY_EN_ERR_ILLEGAL_PARAM)
#define FY_ERR_VI_INVALID_NULL_PTR FY_DEF_ERR(FY_ID_VI, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NULL_PTR)
#define FY_ERR_VI_FAILED_NOTCONFIG FY_DEF_ERR(FY_ID_VI, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOT_CONFIG)
#define FY_ERR_VI_NOT_SUPPORT FY_DEF_ERR(FY_ID_VI, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOT_SUPPORT)
#define FY_ERR_VI_NOT_PERM FY_DEF_ERR(FY_ID_VI, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOT_PERM)
#define FY_ERR_VI_BUSY FY_DEF_ERR(FY_ID_VI, FY_ERR_LEVEL_ERROR, FY_EN_ERR_BUSY)
#define FY_ERR_VI_SYS_NOTREADY FY_DEF_ERR(FY_ID_VI, FY_ERR_LEVEL_ERROR, FY_EN_ERR_SYS_NOTREADY)
#define FY_ERR_VI_UNEXIST FY_DEF_ERR(FY_ID_VI, FY_ERR_LEVEL_ERROR, FY_EN_ERR_UNEXIST)

#ifdef __cplusplus
}
#endif

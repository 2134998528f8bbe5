#pragma once
/* Scaler (VGS) channel records and error codes of the media kit (our own
 * header). */
#include "platform/mpi/fy_common.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef FY_S32 VGS_CHN;
#define VGS_MAX_CHN_NUM 8

/* Scaling of one channel. Mode 1 with a zero record scales every picture to
 * the display channel it is bound to; a size given here overrides it. */
typedef struct {
  FY_U32 u32Width;
  FY_U32 u32Height;
  FY_U32 enPixelFormat; /* 0: that of the destination (23) */
  FY_U32 u32Reserved;
} VGS_CHN_MODE_S;

#define FY_ERR_VGS_INVALID_CHNID FY_DEF_ERR(FY_ID_VGS, FY_ERR_LEVEL_ERROR, FY_EN_ERR_INVALID_CHNID)
#define FY_ERR_VGS_ILLEGAL_PARAM FY_DEF_ERR(FY_ID_VGS, FY_ERR_LEVEL_ERROR, FY_EN_ERR_ILLEGAL_PARAM)
#define FY_ERR_VGS_EXIST FY_DEF_ERR(FY_ID_VGS, FY_ERR_LEVEL_ERROR, FY_EN_ERR_EXIST)
#define FY_ERR_VGS_UNEXIST FY_DEF_ERR(FY_ID_VGS, FY_ERR_LEVEL_ERROR, FY_EN_ERR_UNEXIST)
#define FY_ERR_VGS_NULL_PTR FY_DEF_ERR(FY_ID_VGS, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NULL_PTR)
#define FY_ERR_VGS_SYS_NOTREADY FY_DEF_ERR(FY_ID_VGS, FY_ERR_LEVEL_ERROR, FY_EN_ERR_SYS_NOTREADY)

#ifdef __cplusplus
}
#endif

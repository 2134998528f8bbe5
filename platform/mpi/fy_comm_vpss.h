#pragma once
/* Processing groups of the media kit (our own header). */
#include "platform/mpi/fy_common.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef FY_S32 VPSS_GRP;
typedef FY_S32 VPSS_CHN;
#define VPSS_MAX_GRP_NUM 256
#define VPSS_MAX_CHN_NUM 5

/* Group attributes: fourteen 32-bit words. */
typedef struct {
  FY_U32 u32MaxW;
  FY_U32 u32MaxH;
  FY_U32 enPixFmt;
  FY_U32 bIeEn;
  FY_U32 bDciEn;
  FY_U32 bNrEn;
  FY_U32 bHistEn;
  FY_U32 bEsEn;
  FY_U32 enDieMode;
  FY_U32 bDrEn;
  FY_U32 bDbEn;
  FY_U32 bSharpenEn;
  FY_U32 bHsharpenEn;
  FY_U32 bFrameRateEn;
} VPSS_GRP_ATTR_S;

typedef enum {
  VPSS_CHN_MODE_AUTO = 0, /* output at the size of the input */
  VPSS_CHN_MODE_USER = 1, /* output at the size and format given */
} VPSS_CHN_MODE_E;

/* Channel mode: twenty-two 32-bit words. */
typedef struct {
  FY_U32 enChnMode;
  FY_U32 u32Width;
  FY_U32 u32Height;
  FY_U32 enPixelFormat;
  FY_U32 u32Word5;
  FY_U32 u32Word6;
  FY_U32 au32Reserved7[7]; /* words 7..13 */
  FY_U32 u32Word14;
  FY_U32 au32Reserved15[7]; /* words 15..21 */
  FY_U32 u32Word22;
} VPSS_CHN_MODE_S;

#define FY_ERR_VPSS_NULL_PTR FY_DEF_ERR(FY_ID_VPSS, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NULL_PTR)
#define FY_ERR_VPSS_INVALID_DEVID FY_DEF_ERR(FY_ID_VPSS, FY_ERR_LEVEL_ERROR, FY_EN_ERR_INVALID_DEVID)
#define FY_ERR_VPSS_INVALID_CHNID FY_DEF_ERR(FY_ID_VPSS, FY_ERR_LEVEL_ERROR, FY_EN_ERR_INVALID_CHNID)
#define FY_ERR_VPSS_ILLEGAL_PARAM FY_DEF_ERR(FY_ID_VPSS, FY_ERR_LEVEL_ERROR, FY_EN_ERR_ILLEGAL_PARAM)
#define FY_ERR_VPSS_EXIST FY_DEF_ERR(FY_ID_VPSS, FY_ERR_LEVEL_ERROR, FY_EN_ERR_EXIST)
#define FY_ERR_VPSS_UNEXIST FY_DEF_ERR(FY_ID_VPSS, FY_ERR_LEVEL_ERROR, FY_EN_ERR_UNEXIST)
#define FY_ERR_VPSS_NOTREADY FY_DEF_ERR(FY_ID_VPSS, FY_ERR_LEVEL_ERROR, FY_EN_ERR_SYS_NOTREADY)
#define FY_ERR_VPSS_NOT_PERM FY_DEF_ERR(FY_ID_VPSS, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOT_PERM)
#define FY_ERR_VPSS_BUSY FY_DEF_ERR(FY_ID_VPSS, FY_ERR_LEVEL_ERROR, FY_EN_ERR_BUSY)

#ifdef __cplusplus
}
#endif

#pragma once
/* Unit addresses, module ids and the error-code layout shared by every unit
 * of the media kit (our own header). */
#include "platform/mpi/fy_type.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  FY_ID_VB = 1,
  FY_ID_SYS = 2,
  FY_ID_RGN = 3,
  FY_ID_VDEC = 5,
  FY_ID_VPSS = 7,
  FY_ID_VENC = 8,
  FY_ID_JPEGE = 11,
  FY_ID_VO = 15,
  FY_ID_VI = 16,
  FY_ID_AI = 21,
  FY_ID_AO = 22,
  FY_ID_AENC = 23,
  FY_ID_ADEC = 24,
  FY_ID_TDE = 42,
  FY_ID_VGS = 45,
  FY_ID_VDA = 46,
  FY_ID_BUTT = 255,
} MOD_ID_E;

/* A unit address {module, device, channel}: for processing groups the device
 * is the group number, for the display the layer. */
typedef struct {
  MOD_ID_E enModId;
  FY_S32 s32DevId;
  FY_S32 s32ChnId;
} MPP_CHN_S;

/* Error codes: 0xA0 in the top byte, the module id below it, the level in
 * bits 13..15 and the error number in the low bits. */
#define FY_ERR_LEVEL_DEBUG 0
#define FY_ERR_LEVEL_INFO 1
#define FY_ERR_LEVEL_WARNING 3
#define FY_ERR_LEVEL_ERROR 4
#define FY_DEF_ERR(mod, level, err) \
  ((FY_S32)(0xA0000000u | ((FY_U32)(mod) << 16) | ((FY_U32)(level) << 13) | (FY_U32)(err)))

typedef enum {
  FY_EN_ERR_INVALID_DEVID = 1,
  FY_EN_ERR_INVALID_CHNID = 2,
  FY_EN_ERR_ILLEGAL_PARAM = 3,
  FY_EN_ERR_EXIST = 4,
  FY_EN_ERR_UNEXIST = 5,
  FY_EN_ERR_NULL_PTR = 6,
  FY_EN_ERR_NOT_CONFIG = 7,
  FY_EN_ERR_NOT_SUPPORT = 8,
  FY_EN_ERR_NOT_PERM = 9,
  FY_EN_ERR_NOMEM = 12,
  FY_EN_ERR_NOBUF = 13,
  FY_EN_ERR_BUF_EMPTY = 14,
  FY_EN_ERR_BUF_FULL = 15,
  FY_EN_ERR_SYS_NOTREADY = 16,
  FY_EN_ERR_BADADDR = 17,
  FY_EN_ERR_BUSY = 18,
} FY_EN_ERR_CODE_E;

/* Payload types and pixel formats. */
#define FY_PT_H264 96
#define FY_PT_H265 265
#define FY_PT_JPEG 26
#define FY_PT_MJPEG 1002
#define FY_PT_AAC 37
#define FY_PIXEL_FORMAT_YUV_SEMIPLANAR_422 22
#define FY_PIXEL_FORMAT_YUV_SEMIPLANAR_420 23

#ifdef __cplusplus
}
#endif

#pragma once
/* OSD regions: ARGB canvases overlaid on the pictures of a processing-group
 * channel (our own header). */
#include "platform/mpi/fy_common.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RGN_HANDLE_MAX 1024
#define RGN_PIXEL_FORMAT_ARGB_8888 10

typedef FY_U32 RGN_HANDLE;

typedef enum {
  OVERLAY_RGN = 0,
} RGN_TYPE_E;

/* Region attributes: type, canvas pixel format (10 = ARGB8888), background
 * colour, canvas size and a word 0. */
typedef struct {
  FY_U32 enType;
  FY_U32 enPixelFmt;
  FY_U32 u32BgColor;
  FY_U32 u32Width;
  FY_U32 u32Height;
  FY_U32 u32Reserved;
} RGN_ATTR_S;

/* Display attributes of a region on one channel. */
typedef struct {
  FY_U32 bShow;
  FY_U32 enType;
  FY_S32 s32X;
  FY_S32 s32Y;
  FY_U32 u32FgAlpha; /* 0..255, multiplies each pixel's own alpha */
  FY_U32 u32BgAlpha;
  FY_U32 u32Layer;
} RGN_CHN_ATTR_S;

/* The canvas the application draws into before FY_MPI_RGN_UpdateCanvas. */
typedef struct {
  FY_U32 u32PhyAddr;
  FY_VOID* pVirtAddr;
  FY_U32 u32Width;
  FY_U32 u32Height;
  FY_U32 u32Stride;
  FY_U32 enPixelFmt;
} RGN_CANVAS_INFO_S;

#define FY_ERR_RGN_INVALID_CHNID FY_DEF_ERR(FY_ID_RGN, FY_ERR_LEVEL_ERROR, FY_EN_ERR_INVALID_CHNID)
#define FY_ERR_RGN_ILLEGAL_PARAM FY_DEF_ERR(FY_ID_RGN, FY_ERR_LEVEL_ERROR, FY_EN_ERR_ILLEGAL_PARAM)
#define FY_ERR_RGN_EXIST FY_DEF_ERR(FY_ID_RGN, FY_ERR_LEVEL_ERROR, FY_EN_ERR_EXIST)
#define FY_ERR_RGN_UNEXIST FY_DEF_ERR(FY_ID_RGN, FY_ERR_LEVEL_ERROR, FY_EN_ERR_UNEXIST)
#define FY_ERR_RGN_NULL_PTR FY_DEF_ERR(FY_ID_RGN, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NULL_PTR)
#define FY_ERR_RGN_NOT_SUPPORT FY_DEF_ERR(FY_ID_RGN, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOT_SUPPORT)
#define FY_ERR_RGN_NOT_PERM FY_DEF_ERR(FY_ID_RGN, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOT_PERM)
#define FY_ERR_RGN_NOMEM FY_DEF_ERR(FY_ID_RGN, FY_ERR_LEVEL_ERROR, FY_EN_ERR_NOMEM)
#define FY_ERR_RGN_NOTREADY FY_DEF_ERR(FY_ID_RGN, FY_ERR_LEVEL_ERROR, FY_EN_ERR_SYS_NOTREADY)

#ifdef __cplusplus
}
#endif

/*
 * Describes the images, rectangles and failures that pass between callers and the 2D engine. A
 * surface names its pixels by physical address, so a CPU pointer is no substitute there.
 */
#pragma once
/* 2D engine records and error codes (our own header). */
#include "platform/mpi/fy_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Signed, so it can carry an FY_ERR_TDE_ code as well: those have the top bit set and read as
   negative. */
typedef FY_S32 TDE_HANDLE;

typedef enum {
  TDE2_COLOR_FMT_RGB444 = 0,
  TDE2_COLOR_FMT_RGB565 = 8,
  TDE2_COLOR_FMT_ARGB1555 = 12,
  TDE2_COLOR_FMT_ARGB8888 = 20,
  TDE2_COLOR_FMT_BUTT = 64,
} TDE2_COLOR_FMT_E;

typedef struct {
  FY_U32 u32PhyAddr;
  TDE2_COLOR_FMT_E enColorFmt;
  FY_U32 u32Height;
  FY_U32 u32Width;
  FY_U32 u32Stride;
  FY_U32 u32ClutPhyAddr;
  FY_U32 bYCbCrClut;
  FY_U32 bAlphaMax255;   /* alpha runs 0..255 (else 0..128) */
  FY_U32 bAlphaExt1555;  /* ARGB1555 alpha from u8Alpha0/u8Alpha1 */
  FY_U8 u8Alpha0;
  FY_U8 u8Alpha1;
  FY_U32 u32CbCrPhyAddr;
  FY_U32 u32CbCrStride;
} TDE2_SURFACE_S;

typedef struct {
  FY_S32 s32Xpos;
  FY_S32 s32Ypos;
  FY_U32 u32Width;
  FY_U32 u32Height;
} TDE2_RECT_S;

/* BeginJob's failure (no handle). */
#define FY_ERR_TDE_DEV_NOT_OPEN FY_DEF_ERR(FY_ID_TDE, FY_ERR_LEVEL_ERROR, 4)
/* The numbers in this group are the engine's own, not FY_EN_ERR_CODE_E: 2 is a bad handle here but
   a bad channel id there. */
#define FY_ERR_TDE_NULL_PTR FY_DEF_ERR(FY_ID_TDE, FY_ERR_LEVEL_ERROR, 6)
#define FY_ERR_TDE_INVALID_HANDLE FY_DEF_ERR(FY_ID_TDE, FY_ERR_LEVEL_ERROR, 2)
#define FY_ERR_TDE_INVALID_PARA FY_DEF_ERR(FY_ID_TDE, FY_ERR_LEVEL_ERROR, 3)
#define FY_ERR_TDE_NOT_SUPPORT FY_DEF_ERR(FY_ID_TDE, FY_ERR_LEVEL_ERROR, 8)
#define FY_ERR_TDE_BADADDR FY_DEF_ERR(FY_ID_TDE, FY_ERR_LEVEL_ERROR, 17)
#define FY_ERR_TDE_NOT_OPEN FY_DEF_ERR(FY_ID_TDE, FY_ERR_LEVEL_ERROR, 9)
#define FY_ERR_TDE_TIMEOUT FY_DEF_ERR(FY_ID_TDE, FY_ERR_LEVEL_ERROR, 19)

#ifdef __cplusplus
}
#endif

#pragma once
/* Geometry records shared by the video units (our own header). */
#include "platform/mpi/fy_common.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  FY_S32 s32X;
  FY_S32 s32Y;
  FY_U32 u32Width;
  FY_U32 u32Height;
} RECT_S;

typedef struct {
  FY_U32 u32Width;
  FY_U32 u32Height;
} SIZE_S;

typedef FY_U32 PIXEL_FORMAT_E; /* FY_PIXEL_FORMAT_YUV_SEMIPLANAR_422 / _420 */

#ifdef __cplusplus
}
#endif

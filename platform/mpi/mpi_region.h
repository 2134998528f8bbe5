/*
 * Gives C and C++ callers one set of C-linkage calls that address a region by its handle. The
 * region's own attributes need the handle alone, while attaching, detaching and display attributes
 * also name a channel, so display settings are passed per region and channel pair.
 */
#pragma once
/* OSD region functions (our own header). */
#include "platform/mpi/fy_comm_region.h"

#ifdef __cplusplus
extern "C" {
#endif

FY_S32 FY_MPI_RGN_Create(RGN_HANDLE Handle, const RGN_ATTR_S* pstRegion);
FY_S32 FY_MPI_RGN_Destroy(RGN_HANDLE Handle);
FY_S32 FY_MPI_RGN_GetAttr(RGN_HANDLE Handle, RGN_ATTR_S* pstRegion);
FY_S32 FY_MPI_RGN_SetAttr(RGN_HANDLE Handle, const RGN_ATTR_S* pstRegion);
FY_S32 FY_MPI_RGN_AttachToChn(RGN_HANDLE Handle, const MPP_CHN_S* pstChn, const RGN_CHN_ATTR_S* pstChnAttr);
FY_S32 FY_MPI_RGN_DetachFromChn(RGN_HANDLE Handle, const MPP_CHN_S* pstChn);
FY_S32 FY_MPI_RGN_SetDisplayAttr(RGN_HANDLE Handle, const MPP_CHN_S* pstChn, const RGN_CHN_ATTR_S* pstChnAttr);
FY_S32 FY_MPI_RGN_GetDisplayAttr(RGN_HANDLE Handle, const MPP_CHN_S* pstChn, RGN_CHN_ATTR_S* pstChnAttr);
/* The canvas to draw into; FY_MPI_RGN_UpdateCanvas shows what was drawn. */
FY_S32 FY_MPI_RGN_GetCanvasInfo(RGN_HANDLE Handle, RGN_CANVAS_INFO_S* pstCanvasInfo);
FY_S32 FY_MPI_RGN_UpdateCanvas(RGN_HANDLE Handle);

#ifdef __cplusplus
}
#endif

#pragma once
/* 2D engine of the media kit (our own header). Open and Close are counted:
 * the engine stays open until the last Close. */
#include "platform/mpi/fy_comm_tde.h"

#ifdef __cplusplus
extern "C" {
#endif

FY_S32 FY_TDE2_Open(void);
FY_VOID FY_TDE2_Close(void);
/* A job handle (> 0), or FY_ERR_TDE_DEV_NOT_OPEN (0xA02A8004) on failure. */
TDE_HANDLE FY_TDE2_BeginJob(void);
FY_S32 FY_TDE2_QuickResize(TDE_HANDLE s32Handle, const TDE2_SURFACE_S* pstSrc, const TDE2_RECT_S* pstSrcRect,
                           const TDE2_SURFACE_S* pstDst, const TDE2_RECT_S* pstDstRect);
FY_S32 FY_TDE2_QuickCopy(TDE_HANDLE s32Handle, const TDE2_SURFACE_S* pstSrc, const TDE2_RECT_S* pstSrcRect,
                         const TDE2_SURFACE_S* pstDst, const TDE2_RECT_S* pstDstRect);
FY_S32 FY_TDE2_EndJob(TDE_HANDLE s32Handle, FY_BOOL bSync, FY_BOOL bBlock, FY_U32 u32TimeOut);
FY_S32 FY_TDE2_CancelJob(TDE_HANDLE s32Handle);
FY_S32 FY_TDE2_WaitAllDone(void);

#ifdef __cplusplus
}
#endif

#pragma once
/* Processing groups of the media kit (our own header). */
#include "platform/mpi/fy_comm_vpss.h"

#ifdef __cplusplus
extern "C" {
#endif

FY_S32 FY_MPI_VPSS_CreateGrp(VPSS_GRP VpssGrp, const VPSS_GRP_ATTR_S* pstGrpAttr);
FY_S32 FY_MPI_VPSS_DestroyGrp(VPSS_GRP VpssGrp);
FY_S32 FY_MPI_VPSS_StartGrp(VPSS_GRP VpssGrp);
FY_S32 FY_MPI_VPSS_StopGrp(VPSS_GRP VpssGrp);
FY_S32 FY_MPI_VPSS_GetGrpAttr(VPSS_GRP VpssGrp, VPSS_GRP_ATTR_S* pstGrpAttr);
FY_S32 FY_MPI_VPSS_EnableChn(VPSS_GRP VpssGrp, VPSS_CHN VpssChn);
FY_S32 FY_MPI_VPSS_DisableChn(VPSS_GRP VpssGrp, VPSS_CHN VpssChn);
/* User mode: the channel gives pictures of the size and format given; auto
 * mode: those of the group's input. Read the mode before changing it. */
FY_S32 FY_MPI_VPSS_GetChnMode(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, VPSS_CHN_MODE_S* pstVpssMode);
FY_S32 FY_MPI_VPSS_SetChnMode(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, const VPSS_CHN_MODE_S* pstVpssMode);

#ifdef __cplusplus
}
#endif

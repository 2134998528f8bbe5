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

#ifdef __cplusplus
}
#endif

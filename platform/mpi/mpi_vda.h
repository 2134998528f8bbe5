#pragma once
/* Motion detection of the media kit (our own header). */
#include "platform/mpi/fy_comm_vda.h"

#ifdef __cplusplus
extern "C" {
#endif

FY_S32 MPI_VDA_MD_Init(const VDA_MD_INIT_S* pstInit);
FY_S32 MPI_VDA_MD_DeInit(VDA_CHN VdaChn);
FY_S32 MPI_VDA_MD_SetConfig(const VDA_MD_CONFIG_S* pstConfig);
/* Fills the record of pstConfig->VdaChn. */
FY_S32 MPI_VDA_MD_GetConfig(VDA_MD_CONFIG_S* pstConfig);
FY_S32 MPI_VDA_MD_GetResult(VDA_CHN VdaChn, VDA_MD_RESULT_S* pstResult);

#ifdef __cplusplus
}
#endif

#pragma once
// Motion detection on both cameras for the motion record mode: two small
// processing groups (4 and 5) take a 640x480 copy of each camera's picture,
// one detection channel per camera watches them, and the answer for a
// camera is its result tested against the camera's mask from the settings.
#include <cstdint>

#include "config/SystemConfig.h"
#include "platform/mpi/fy_comm_vpss.h"

class MotionDetectModule {
 public:
  // Settings source: the live block (tests hand their own).
  explicit MotionDetectModule(CSystemConfig* config = nullptr);

  // The processing-group attributes the recorder sets: all 0 except the
  // maximum size 2592x2048, pixel format 23 and the ninth word 1.
  static VPSS_GRP_ATTR_S RecorderGrpAttr();

  int startMotionDetect();
  int stopMotionDetect();
  // 1 when motion is seen on camera ch (0 or 1), else 0.
  int getMotionResult(int ch);
  bool started() const { return m_Started != 0; }

  // The steps.
  int vpu_start(int firstGrp, int count, const VPSS_GRP_ATTR_S* attr);
  int vpu_bind_vpu(int firstGrp, int count);
  int initVDA(int count, int firstGrp);
  int unIinitVDA(int count);
  int vpu_unbind_vpu(int firstGrp, int count);
  int vpu_stop(int firstGrp, int count);

  VPSS_GRP_ATTR_S m_VpssGrpAttr;

 private:
  // Takes back whatever a failed start had set up.
  void undoStart();

  SystemConfigData m_Config;
  uint8_t m_Started;
  CSystemConfig* m_Source;
  // What the steps have set up so far (groups, binds, detection channels).
  int m_GroupsUp;
  int m_BindsUp;
  int m_VdaUp;
};

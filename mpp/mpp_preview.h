#pragma once
// The processing graph between the camera inputs and their consumers: four
// processing groups (two per camera), the binds from the inputs to them and
// from them to the display, the OSD regions of the recordings, and the six
// live-view layouts with the picture-in-picture window.
#include <functional>

#include "platform/mpi/fy_comm_region.h"
#include "platform/mpi/fy_comm_vpss.h"

class CSystemConfig;
class VIChanel;

class PreviewModule {
 public:
  static constexpr int kGroups = 4;
  static constexpr int kChns = 5;
  static constexpr int kSlots = 3;  // time stamp, channel name, plate number

  struct ViChnAttr {
    int fps;
    int width;
    int height;
    float XScalingFactor;
    float YScalingFactor;
  };
  struct Rect {
    int x, y, w, h;
  };
  // The display unit's channel start and stop (the video output module of
  // the media manager); present() is false until it exists.
  struct VoOps {
    std::function<bool()> present;
    std::function<int(int hd, int mode, int chn)> startAllChn;
    std::function<int(int hd, int mode)> stopAllChn;
  };

  PreviewModule();
  void SetVoOps(VoOps ops) { m_Vo = std::move(ops); }
  // The settings block noise reduction comes from (null: the shared one).
  void SetConfig(CSystemConfig* config) { m_Config = config; }

  // Preview start with the cameras' attributes: 0 or the first failing step's
  // code. A start that fails before the groups are bound leaves nothing.
  int Start(VIChanel* vi);
  // Attaches every created OSD region to its group channel.
  void AttachOsdRegions();
  // Undoes whatever exists; harmless when nothing does.
  int Stop();
  int SetPreviewMode(int layout);

  // The steps.
  int sample_vpu_start(int first, int count, const VPSS_GRP_ATTR_S& attr);
  int SAMPLE_COMM_VI_BindVpss_MixCap(int count);
  int vi_unbind_vpu(int count);
  int SAMPLE_COMM_VO_BindVpss();
  int SAMPLE_COMM_VO_UnBindVpss();
  int mpp_previewStart(int displayMode);
  int enablePreview(int count, int chn);
  int vpu_disablePreview(int count, int chn);
  int vpu_createOsdRegion(int grp, int chn);
  int vpu_destroyOsdRegions();
  void pipShow(int camera);
  void pipHide();
  int vpu_stop(int first, int count);

  // A region slot's size and position for a camera's scaling factors.
  static Rect OsdRect(int slot, float xFactor, float yFactor);
  // -1 when the slot has no region.
  int OsdHandle(int grp, int chn, int slot) const;
  ViChnAttr GetViChnAttr(int camera) const;
  const VPSS_GRP_ATTR_S& GrpAttr() const { return m_GrpAttr; }
  bool DisplayBound() const { return m_DisplayBound != 0; }

 private:
  bool VoPresent() const { return m_Vo.present && m_Vo.present(); }
  void ResetGrpAttr();
  int Teardown();

  VPSS_GRP_ATTR_S m_GrpAttr;
  int m_GrpCount = kGroups;
  unsigned char m_DisplayBound = 0;
  int m_OsdHandle[kGroups][kChns][kSlots];
  int m_NextOsdHandle = 0;
  VIChanel* m_ViChn = nullptr;
  ViChnAttr m_ViChnAttr[2];

  // What exists in the kit, so that a stop after a partial start undoes
  // exactly that.
  bool m_GrpCreated[kGroups] = {};
  bool m_ViBound[2] = {};
  bool m_ChainBound[2] = {};
  bool m_VoBound[2] = {};
  VoOps m_Vo;
  CSystemConfig* m_Config = nullptr;
};

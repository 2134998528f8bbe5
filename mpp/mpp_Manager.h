#pragma once
// The one object through which the system reaches the media kit: bring-up of
// the system, buffers, receiver, video output and framebuffer, the preview
// calls of the live view, and a few shared values.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/observer.h"

class CSystemConfig;
class PreviewModule;
class VIChanel;
class VoModule;

// Picture adjustments of the receiver.
enum VideoAdType : unsigned { AD_HUE = 0, AD_CONTRAST = 1, AD_BRIGHTNESS = 2, AD_SATURATION = 3, AD_SHARPNESS = 4 };

class MppModuleManager : public Singleton<MppModuleManager> {
 public:
  MppModuleManager();
  // With a settings block of its own (tests); null means the shared one.
  explicit MppModuleManager(CSystemConfig* config);
  ~MppModuleManager() override;

  int InitSystem();
  int InitVo();
  int InitFb(int argb8888);
  // The teardown the running system never performs: the video output (both
  // devices, their layers, the write-back), then the media system (the
  // framebuffer and receiver descriptors, the system and the buffers).
  void DeInitVo();
  void DeInitSystem();

  // whileWaiting, when given, runs every 100 ms of the video input's wait
  // (the live view keeps its clock going).
  int StartPreview(int withVi, const std::function<void()>& whileWaiting = {});
  int StopPreview(int withVi);
  int SetPreviewMode(int layout);

  void setVideoAdEffect(int ch, unsigned type, int value);

  VoModule* GetVoModule() { return m_Vo.get(); }
  PreviewModule* GetPreviewModule() { return m_Preview; }
  VIChanel* GetViChanel() { return m_ViChn; }
  bool PreviewRunning() const { return m_PreviewRunning != 0; }
  int ReceiverFd() const { return m_AdFd; }
  int FramebufferFd() const { return m_FbFd; }

  struct Bitfield {
    uint32_t offset, length, msb_right;
  };
  struct CameraAttr {
    int frameRate, width, height;
    float xScalingFactor, yScalingFactor;
  };

  float m_XScalingFactor = 1.0f;
  float m_YScalingFactor = 1.0f;
  std::atomic<int> m_VideoFormat[2];
  CameraAttr m_CameraAttr{};  // the recorder's scratch copy of one camera's attributes
  Bitfield m_Red{}, m_Green{}, m_Blue{}, m_Transp{};
  uint32_t m_BitsPerPixel = 0, m_BytesPerPixel = 0;
  uint8_t m_MenuOpen = 0;

 private:
  CSystemConfig* Config();
  void ReleaseKit();
  // The preview pipeline's own steps.
  void PreviewStartSteps(int withVi, const std::function<void()>& whileWaiting);
  void PreviewStopSteps(int withVi);
  int PreviewLayoutSwitch(int layout);

  CSystemConfig* m_Config = nullptr;
  std::unique_ptr<VoModule> m_Vo;
  PreviewModule* m_Preview = nullptr;
  VIChanel* m_ViChn = nullptr;
  uint8_t m_PreviewRunning = 0;
  int m_AdFd = -1;
  int m_FbFd = -1;
};

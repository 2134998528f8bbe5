#pragma once
// Writes pictures rendered by Qt (clock, channel name, plate number) into the
// OSD regions of the processing groups through the 2D engine, so that the
// text is burnt into the recordings and photos.
#include <QImage>
#include <cstdint>
#include <mutex>

#include "common/observer.h"
#include "platform/mpi/fy_comm_tde.h"

class TdeManager : public Singleton<TdeManager> {
 public:
  static constexpr uint32_t kUiBufferSize = 0xDC400;

  TdeManager();
  ~TdeManager() override;
  TdeManager(const TdeManager&) = delete;
  TdeManager& operator=(const TdeManager&) = delete;

  // The engine's open result; the "UI" buffer is allocated once it opens.
  int Init();
  // Scales the picture onto the region's canvas and shows it: 0 or -1.
  int UpdateOsdRegion(const QImage& image, int regionHandle);
  void Deinit();
  bool IsOpen() const { return m_Open != 0; }

 private:
  int m_Open = 0;
  TDE2_SURFACE_S m_SrcSurface;
  TDE2_SURFACE_S m_DstSurface;
  TDE2_RECT_S m_SrcRect;
  TDE2_RECT_S m_DstRect;
  uint32_t m_UiPhys = 0;
  void* m_UiVirt = nullptr;
  std::mutex m_Mutex;
};

/*
 * Scales a Qt picture onto the canvas of an OSD region with the 2D engine. Init opens the engine
 * and allocates one buffer that the engine can address physically; UpdateOsdRegion copies the
 * picture there, runs a resize job and updates the canvas. Buffer and surfaces are shared by all
 * updates, so a mutex lets one through at a time. Init and Deinit do not take it, so callers must
 * keep them apart from updates.
 */
#include "mpp/mpp_tde.h"

#include <cstring>

#include "common/log.h"
#include "platform/mpi/mpi_region.h"
#include "platform/mpi/mpi_sys.h"
#include "platform/mpi/mpi_tde.h"

namespace {
void InitSurface(TDE2_SURFACE_S* s) {
  std::memset(s, 0, sizeof *s);
  s->enColorFmt = TDE2_COLOR_FMT_ARGB8888;
  s->bAlphaMax255 = 1;
  s->bAlphaExt1555 = 0;
  s->u8Alpha0 = 255;
  s->u8Alpha1 = 255;
}
}  // namespace

TdeManager::TdeManager() {
  InitSurface(&m_SrcSurface);
  InitSurface(&m_DstSurface);
  std::memset(&m_SrcRect, 0, sizeof m_SrcRect);
  std::memset(&m_DstRect, 0, sizeof m_DstRect);
}

TdeManager::~TdeManager() { Deinit(); }

int TdeManager::Init() {
  int ret = FY_TDE2_Open();
  if (ret < 0) {
    DVR_ERROR("FY_TDE2_Open Failed!");
    return ret;
  }
  FY_VOID* virt = nullptr;
  FY_U32 phys = 0;
  if (FY_MPI_SYS_MmzAlloc(&phys, &virt, "UI", nullptr, kUiBufferSize) != 0 || !virt) {
    DVR_ERROR("allocate ui memory failed");
    FY_TDE2_Close();
    return ret;
  }
  m_UiPhys = phys;
  m_UiVirt = virt;
  m_SrcSurface.u32PhyAddr = phys;
  // Set only when engine and buffer are both there. IsOpen tells this; the return value is just
  // the open result.
  m_Open = 1;
  return ret;
}

void TdeManager::Deinit() {
  // Lets the destructor follow an explicit Deinit without releasing anything twice.
  if (!m_Open) return;
  FY_TDE2_Close();
  FY_MPI_SYS_MmzFree(m_UiPhys, m_UiVirt);
  m_UiPhys = 0;
  m_UiVirt = nullptr;
  m_Open = 0;
}

int TdeManager::UpdateOsdRegion(const QImage& image, int regionHandle) {
  if (!m_Open) {
    DVR_ERROR("TDE NOT OPEN!");
    return -1;
  }
  const int w = image.width(), h = image.height();
  // The limit is 902144 bytes, or 225536 pixels; a 442x58 label needs 102544 bytes. Widening
  // before the multiplication keeps a huge size from wrapping round.
  if (image.isNull() || uint64_t(w) * uint64_t(h) * 4 > kUiBufferSize) {
    DVR_ERROR("OSD picture %dx%d does not fit the UI buffer", w, h);
    return -1;
  }
  // The engine reads straight 32-bit ARGB with no padding between lines,
  // whatever format the label was rendered in.
  QImage argb = image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);

  std::lock_guard<std::mutex> lock(m_Mutex);
  TDE_HANDLE job = FY_TDE2_BeginJob();
  if (job < 0) {
    DVR_ERROR("start job failed!");
    return -1;
  }
  RGN_CANVAS_INFO_S canvas;
  std::memset(&canvas, 0, sizeof canvas);
  if (FY_MPI_RGN_GetCanvasInfo(RGN_HANDLE(regionHandle), &canvas) < 0) {
    DVR_ERROR(" FY_MPI_RGN_GetCanvasInfo ERROR!");
    std::memset(&canvas, 0, sizeof canvas);
  }

  uint8_t* dst = static_cast<uint8_t*>(m_UiVirt);
  const size_t row = size_t(w) * 4;
  // Lines in a QImage may be longer than w * 4 bytes. Copying them one by one packs them to match
  // the stride set below.
  for (int y = 0; y < h; ++y) std::memcpy(dst + size_t(y) * row, argb.constScanLine(y), row);

  m_SrcSurface.enColorFmt = TDE2_COLOR_FMT_ARGB8888;
  m_SrcSurface.u32PhyAddr = m_UiPhys;
  m_SrcSurface.u32Height = FY_U32(h);
  m_SrcSurface.u32Width = FY_U32(w);
  m_SrcSurface.u32Stride = FY_U32(row);
  m_DstSurface.enColorFmt = TDE2_COLOR_FMT_ARGB8888;
  m_DstSurface.u32PhyAddr = canvas.u32PhyAddr;
  m_DstSurface.u32Height = canvas.u32Height;
  m_DstSurface.u32Width = canvas.u32Width;
  m_DstSurface.u32Stride = canvas.u32Stride;
  // Whole picture to whole canvas: a picture of another shape is stretched, not cropped.
  m_SrcRect = TDE2_RECT_S{0, 0, FY_U32(w), FY_U32(h)};
  m_DstRect = TDE2_RECT_S{0, 0, canvas.u32Width, canvas.u32Height};

  int result = 0;
  if (FY_TDE2_QuickResize(job, &m_SrcSurface, &m_SrcRect, &m_DstSurface, &m_DstRect) != 0) {
    DVR_ERROR("(FY_TDE2_QuickResize failed!");
    result = -1;  // the job is still ended; the region keeps what it showed
  }
  int ret = FY_TDE2_EndJob(job, FY_FALSE, FY_TRUE, 100);
  if (ret < 0) {
    DVR_ERROR("FY_TDE2_EndJob failed,ret=0x%x!", ret);
    FY_TDE2_CancelJob(job);
    return -1;
  }
  if (FY_MPI_RGN_UpdateCanvas(RGN_HANDLE(regionHandle)) < 0) {
    DVR_ERROR("(FY_MPI_RGN_UpdateCanvas failed!");
    return -1;
  }
  return result;
}

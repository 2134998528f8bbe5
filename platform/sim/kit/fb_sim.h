#pragma once
// The emulated framebuffer /dev/fb0 and its place in the kit.
//
// The memory is the node file under the board's dev/ folder (two pages of
// the largest mode, 1920x1080 at 32 bits, then one page holding the
// variable screen information, so the mode and the reserved words persist
// on the board). The kit maps it into the physical address map
// (smem_start) for the 2D engine and the display composition.
#include <linux/fb.h>

#include <QImage>
#include <cstdint>
#include <vector>

namespace simkit {

constexpr unsigned kFbMaxWidth = 1920, kFbMaxHeight = 1080;
constexpr size_t kFbMemLen = size_t(kFbMaxWidth) * kFbMaxHeight * 4 * 2;
constexpr unsigned long kFbShowIoctl = 0x40044665;  // FBIOPUT_SHOW_HIFB, int

// Registers the /dev/fb0 emulator (idempotent).
void RegisterFramebuffer();

struct FbInfo {
  bool mapped = false;
  bool shown = false;
  fb_var_screeninfo var{};
  fb_fix_screeninfo fix{};
  uint32_t showCalls = 0;
  int lastShow = -1;
};
FbInfo Framebuffer();
// Show-ioctl values in call order (tests).
std::vector<int> FbShowHistory();
void FbClearHistory();
// The visible page as a straight-alpha ARGB32 image; false when the
// framebuffer is not mapped.
bool FbVisiblePage(QImage* out);
// Any page at a byte offset of the memory, in the current mode.
bool FbPage(size_t offset, QImage* out);

}  // namespace simkit

// The emulated framebuffer /dev/fb0.
#include "platform/sim/kit/fb_sim.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "common/log.h"
#include "platform/mpi/hifb.h"
#include "platform/paths.h"
#include "platform/sim/devices_sim.h"
#include "platform/sim/kit/kit.h"

namespace simkit {
namespace {

constexpr uint32_t kStateMagic = 0x46425354;  // "FBST"
constexpr size_t kStateLen = 4096;

// Kept in the page after the memory: survives the process.
struct Persisted {
  // EnsureMapped compares this with kStateMagic. A file that was just grown reads as zeros here,
  // so the defaults get written.
  uint32_t magic;
  uint32_t shown;
  fb_var_screeninfo var;
};

// Bookkeeping of this process for the mapping, guarded by the kit lock. One mapping covers both
// the screen memory and the state page, so state points into it and is never released on its own.
struct FbState {
  std::string file;  // real path of the node mapped
  uint8_t* mem = nullptr;
  Persisted* state = nullptr;
  uint32_t phys = 0;
  uint32_t showCalls = 0;
  std::vector<int> history;
};
FbState& F() {
  static FbState* f = new FbState;
  return *f;
}

fb_var_screeninfo DefaultVar() {
  fb_var_screeninfo v{};
  v.xres = v.xres_virtual = kFbMaxWidth;
  v.yres = v.yres_virtual = kFbMaxHeight;
  v.bits_per_pixel = 32;
  v.red = {16, 8, 0};
  v.green = {8, 8, 0};
  v.blue = {0, 8, 0};
  v.transp = {24, 8, 0};
  // All ones is the framebuffer convention for an unknown physical size.
  v.height = v.width = UINT_MAX;
  return v;
}

// The region leaves the physical map before the munmap, so Translate cannot hand out a pointer
// into memory that is gone. The reset also drops showCalls and history, while shown and var stay
// in the file.
void Unmap() {
  FbState& f = F();
  if (!f.mem) return;
  MapFree(f.phys);
  ::munmap(f.mem, kFbMemLen + kStateLen);
  f = FbState();
}

// Maps the node file behind this descriptor unless it is the one mapped.
bool EnsureMapped(int fd) {
  char link[64];
  // The link names the file the descriptor was opened on, so opening a different node file later
  // replaces the mapping.
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char real[PATH_MAX];
  // readlink writes no terminator, so one byte is held back for the zero added below.
  ssize_t n = ::readlink(link, real, sizeof real - 1);
  if (n <= 0) return false;
  real[n] = 0;
  FbState& f = F();
  if (f.mem && f.file == real) return true;
  Unmap();
  // The kit needs read and write access whatever mode the caller's descriptor has, so it opens the
  // file itself. The mapping outlives this descriptor.
  int own = ::open(real, O_RDWR | O_CLOEXEC);
  if (own < 0) return false;
  struct stat st;
  // A shorter file is grown to the memory plus the state page, and a file that is long enough
  // keeps its contents.
  if (::fstat(own, &st) != 0 || (size_t(st.st_size) < kFbMemLen + kStateLen &&
                                 ::ftruncate(own, off_t(kFbMemLen + kStateLen)) != 0)) {
    ::close(own);
    return false;
  }
  void* p = ::mmap(nullptr, kFbMemLen + kStateLen, PROT_READ | PROT_WRITE, MAP_SHARED, own, 0);
  ::close(own);
  if (p == MAP_FAILED) return false;
  f.file = real;
  f.mem = static_cast<uint8_t*>(p);
  f.state = reinterpret_cast<Persisted*>(f.mem + kFbMemLen);
  if (f.state->magic != kStateMagic) {
    f.state->magic = kStateMagic;
    f.state->shown = 1;
    f.state->var = DefaultVar();
  }
  f.phys = MapExternal(f.mem, kFbMemLen, "fb0");
  return f.phys != 0;
}

// Bytes per row follow the virtual width: 1920 pixels at 32 bits give 1920 * 4 = 7680.
uint32_t LineLength(const fb_var_screeninfo& v) { return v.xres_virtual * (v.bits_per_pixel / 8); }

fb_fix_screeninfo Fix() {
  fb_fix_screeninfo x{};
  std::strncpy(x.id, "dvrfb", sizeof x.id - 1);
  x.smem_start = F().phys;
  x.smem_len = uint32_t(kFbMemLen);
  x.type = FB_TYPE_PACKED_PIXELS;
  x.visual = FB_VISUAL_TRUECOLOR;
  x.line_length = F().state ? LineLength(F().state->var) : 0;
  return x;
}

bool ValidVar(const fb_var_screeninfo& v) {
  if (v.bits_per_pixel != 16 && v.bits_per_pixel != 32) return false;
  if (v.xres == 0 || v.yres == 0 || v.xres > v.xres_virtual || v.yres > v.yres_virtual) return false;
  if (v.xres_virtual > 4096 || v.yres_virtual > 4096) return false;
  if (v.xoffset + v.xres > v.xres_virtual || v.yoffset + v.yres > v.yres_virtual) return false;
  // The whole virtual screen must fit. 1920 x 2160 at 32 bits needs 7680 * 2160 = 16588800 bytes,
  // exactly kFbMemLen, so two full pages pass.
  return uint64_t(LineLength(v)) * v.yres_virtual <= kFbMemLen;
}

// Needs a mapped framebuffer and the kit lock held by the caller. A page that would run past the
// memory gives a null image, which the callers turn into false.
QImage PageAt(size_t offset) {
  const Persisted& s = *F().state;
  const fb_var_screeninfo& v = s.var;
  uint32_t line = LineLength(v);
  if (offset + uint64_t(line) * v.yres > kFbMemLen) return QImage();
  const uint8_t* base = F().mem + offset;
  // This QImage only wraps the mapped memory; copy() detaches the result from later drawing and
  // from Unmap.
  if (v.bits_per_pixel == 32)
    return QImage(base, int(v.xres), int(v.yres), int(line), QImage::Format_ARGB32).copy();
  QImage img(int(v.xres), int(v.yres), QImage::Format_ARGB32);
  for (uint32_t y = 0; y < v.yres; ++y) {
    const uint16_t* src = reinterpret_cast<const uint16_t*>(base + size_t(y) * line);
    QRgb* dst = reinterpret_cast<QRgb*>(img.scanLine(int(y)));
    for (uint32_t x = 0; x < v.xres; ++x) {
      uint16_t p = src[x];
      int r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
      // Repeating the top bits in the low ones stretches 0..31 to 0..255: 31 becomes 248 | 7 = 255
      // and 16 becomes 128 | 4 = 132. Bit 15 alone decides between opaque and transparent.
      dst[x] = qRgba((r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2), (p & 0x8000) ? 255 : 0);
    }
  }
  return img;
}

class FbEmulator : public sim::DeviceEmulator {
 public:
  void OnOpen(int fd) override {
    auto lock = Lock();
    if (!EnsureMapped(fd)) DVR_ERROR("[sim] /dev/fb0 cannot be mapped");
  }

  int Ioctl(int fd, unsigned long request, void* arg) override {
    (void)fd;
    auto lock = Lock();
    FbState& f = F();
    if (!f.mem) {
      errno = ENODEV;
      return -1;
    }
    if (!arg) {
      errno = EFAULT;
      return -1;
    }
    switch (request) {
      case FBIOGET_FSCREENINFO:
        *static_cast<fb_fix_screeninfo*>(arg) = Fix();
        return 0;
      case FBIOGET_VSCREENINFO:
        *static_cast<fb_var_screeninfo*>(arg) = f.state->var;
        return 0;
      case FBIOPUT_VSCREENINFO: {
        fb_var_screeninfo v = *static_cast<fb_var_screeninfo*>(arg);
        if (!ValidVar(v)) {
          errno = EINVAL;
          return -1;
        }
        f.state->var = v;
        return 0;
      }
      case FBIOPAN_DISPLAY: {
        const fb_var_screeninfo& v = *static_cast<fb_var_screeninfo*>(arg);
        // Only the two offsets come from the caller. Size and depth stay as stored, and the
        // combined result is checked before it replaces them.
        fb_var_screeninfo next = f.state->var;
        next.xoffset = v.xoffset;
        next.yoffset = v.yoffset;
        if (!ValidVar(next)) {
          errno = EINVAL;
          return -1;
        }
        f.state->var = next;
        return 0;
      }
      case FBIOBLANK:
        return 0;
      case FBIOPUT_SHOW_HIFB: {
        int on = *static_cast<int*>(arg);
        // The persisted flag is reduced to 0 or 1, while the history keeps the value as passed.
        f.state->shown = on != 0;
        ++f.showCalls;
        f.history.push_back(on);
        return 0;
      }
      default:
        errno = ENOTTY;
        return -1;
    }
  }

  void* Mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) override {
    // The mapping must end within the screen memory, which keeps the state page behind it out of
    // the program's reach.
    if (offset < 0 || length == 0 || size_t(offset) + length > kFbMemLen) {
      errno = EINVAL;
      return MAP_FAILED;
    }
    return ::mmap(addr, length, prot, flags, fd, offset);
  }
};

}  // namespace

void RegisterFramebuffer() {
  static std::once_flag once;
  std::call_once(once, [] { sim::RegisterDevice("/dev/fb0", std::make_shared<FbEmulator>()); });
}

FbInfo Framebuffer() {
  auto lock = Lock();
  FbInfo info;
  FbState& f = F();
  if (!f.mem) return info;
  info.mapped = true;
  info.shown = f.state->shown != 0;
  info.var = f.state->var;
  info.fix = Fix();
  info.showCalls = f.showCalls;
  // -1 stands for no show ioctl since the mapping was made or the history was cleared.
  info.lastShow = f.history.empty() ? -1 : f.history.back();
  return info;
}

std::vector<int> FbShowHistory() {
  auto lock = Lock();
  return F().history;
}

void FbClearHistory() {
  auto lock = Lock();
  // The persisted shown flag is left alone; only this process's record of the ioctls goes.
  F().history.clear();
  F().showCalls = 0;
}

bool FbVisiblePage(QImage* out) {
  auto lock = Lock();
  if (!F().mem) return false;
  // With yoffset 1080 in a 1920 wide 32-bit mode the offset is 1080 * 7680 = 8294400, the start of
  // the second page.
  const fb_var_screeninfo& v = F().state->var;
  *out = PageAt(size_t(v.yoffset) * LineLength(v) + size_t(v.xoffset) * (v.bits_per_pixel / 8));
  return !out->isNull();
}

bool FbPage(size_t offset, QImage* out) {
  auto lock = Lock();
  if (!F().mem) return false;
  *out = PageAt(offset);
  return !out->isNull();
}

}  // namespace simkit

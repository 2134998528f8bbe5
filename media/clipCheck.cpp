#include "media/clipCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace mp4 {
namespace {

// Our clips have at most ftyp, moov, free, mdat and mfra before their first
// fragment, and a moov of five or so children: a file that needs more reads
// than this to decide is not one of ours and is kept.
constexpr int kMaxBoxes = 64;

struct Box {
  int64_t at;
  int64_t size;  // header included
  int header;
  char type[4];
};

uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The box whose header starts at `at`; a size of 0 runs to `end`. False when
// no whole header lies before `end` or its size is no box's.
bool ReadBox(int fd, int64_t at, int64_t end, Box* box) {
  uint8_t h[16];
  if (end - at < 8 || ::pread(fd, h, 8, off_t(at)) != 8) return false;
  uint64_t size = Be32(h);
  box->header = 8;
  if (size == 1) {
    if (end - at < 16 || ::pread(fd, h + 8, 8, off_t(at + 8)) != 8) return false;
    size = (uint64_t(Be32(h + 8)) << 32) | Be32(h + 12);
    box->header = 16;
  } else if (size == 0) {
    size = uint64_t(end - at);
  }
  if (size < uint64_t(box->header) || size > uint64_t(INT64_MAX / 2)) return false;
  box->at = at;
  box->size = int64_t(size);
  std::memcpy(box->type, h + 4, 4);
  return true;
}

bool Is(const Box& b, const char* type) { return std::memcmp(b.type, type, 4) == 0; }

// A whole moov without "mvex" indexes samples of its own: a plain movie.
bool PlainMovie(int fd, const Box& moov) {
  const int64_t end = moov.at + moov.size;
  Box child;
  int64_t at = moov.at + moov.header;
  for (int n = 0; n < kMaxBoxes && ReadBox(fd, at, end, &child); ++n, at += child.size) {
    if (Is(child, "mvex")) return false;
    if (child.size > end - at) break;
  }
  return true;
}

}  // namespace

bool IsEmptyClip(const std::string& realPath) {
  // Non-blocking: a FIFO of a clip's name must not hang the caller.
  const int fd = ::open(realPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool empty = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const int64_t end = int64_t(st.st_size);
    Box b;
    if (end == 0) {
      empty = true;
    } else if (ReadBox(fd, 0, end, &b) && Is(b, "ftyp")) {
      empty = true;
      // The file may end inside any box: only whole ones count.
      for (int n = 1; b.size <= end - b.at; ++n) {
        if (Is(b, "moof") || (Is(b, "moov") && PlainMovie(fd, b))) {
          empty = false;
          break;
        }
        if (n == kMaxBoxes) {
          empty = false;
          break;
        }
        if (!ReadBox(fd, b.at + b.size, end, &b)) break;
      }
    }
  }
  ::close(fd);
  return empty;
}

}  // namespace mp4

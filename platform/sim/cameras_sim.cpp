/*
 * Simulates the video receiver's side of the cameras: it holds each camera's signal, mode and
 * standard, and answers the driver's video-loss and mode requests from them. The "camera" control
 * command goes through CameraControl to the setters, and ServeReceiverRequest reads the same state
 * under the same mutex, after any queued fault has had its turn. ModeSignal is separate: it looks
 * up picture sizes in constant tables and needs no lock.
 */
#include "platform/sim/cameras_sim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/sim/control.h"

namespace sim {
namespace {

// A queued failure for one request code: skip matching requests pass first, then count of them
// fail with errno err. With skip 1 and count 2, the first request passes, the next two fail and
// the fourth passes.
struct Fault {
  unsigned long request;
  int count, err, skip;
};

// The mutex guards all the other fields. served counts requests by code, including those that end
// in an error.
struct State {
  std::mutex mutex;
  CameraState cams[kCameraCount];
  std::vector<Fault> faults;
  std::map<unsigned long, int> served;
};
State& S() {
  static State* s = new State;  // the video input's thread may outlive main
  return *s;
}

// The receiver's formats: mode byte -> size class and frame rate.
struct ModeEntry {
  uint8_t mode;
  // Index into kClasses, so the order of that table must not change without this one.
  int sizeClass;
  int rate;
};
const ModeEntry kModes[] = {
    {0x02, 0, 30}, {0x03, 0, 25}, {0x42, 1, 30}, {0x43, 1, 25}, {0x04, 2, 30}, {0x05, 2, 25}, {0x0C, 2, 30},
    {0x0D, 2, 25}, {0x08, 3, 25}, {0x09, 3, 30}, {0x20, 4, 18}, {0x23, 4, 20}, {0x66, 5, 30}, {0x67, 5, 25},
    {0x26, 6, 30}, {0x27, 6, 25}, {0x22, 7, 15}, {0x24, 7, 12}, {0x2C, 7, 30}, {0x2D, 7, 25}, {0x21, 8, 12},
    {0x2E, 8, 20}, {0x61, 9, 12}, {0x6E, 9, 20}, {0x6F, 10, 15}, {0x70, 10, 12},
};

// What a size class puts on the bus and how it is captured.
struct ClassEntry {
  // A height of 0 means that it depends on the frame rate; ModeSignal fills it in.
  int srcW, srcH, capW, capWDouble, capH;
};
const ClassEntry kClasses[] = {
    {1920, 1080, 1920, 1920, 1080}, {1920, 1080, 960, 960, 1080},  {1280, 720, 1280, 2560, 720},
    {1920, 0, 1920, 3840, 0},       {2048, 2536, 1920, 1920, 2536}, {1280, 1440, 1280, 1280, 1440},
    {2560, 1440, 2560, 2560, 1440}, {2688, 1520, 1344, 1344, 1520}, {2592, 1944, 2560, 2560, 1944},
    {1296, 1944, 1280, 1280, 1944}, {1920, 2044, 1920, 1920, 2044},
};

// The caller must hold the state's mutex. The first entry for this request decides alone: while it
// is still skipping, later entries for the same request are not consulted.
bool TakeFault(State& s, unsigned long request, int* err) {
  for (auto it = s.faults.begin(); it != s.faults.end(); ++it) {
    if (it->request != request) continue;
    if (it->skip > 0) {
      --it->skip;
      return false;
    }
    *err = it->err;
    // Erasing invalidates the iterator, so the function returns at once. A count of 0 or less
    // still fails one request.
    if (--it->count <= 0) s.faults.erase(it);
    return true;
  }
  return false;
}
}  // namespace

CameraState GetCamera(int camera) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (camera < 0 || camera >= kCameraCount) return CameraState{false, 0, 0};
  return s.cams[camera];
}

void SetCameraSignal(int camera, bool on) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (camera >= 0 && camera < kCameraCount) s.cams[camera].signal = on;
}

// A negative standard leaves the stored one as it is.
void SetCameraMode(int camera, uint8_t mode, int standard) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (camera < 0 || camera >= kCameraCount) return;
  s.cams[camera].mode = mode;
  if (standard >= 0) s.cams[camera].standard = uint8_t(standard);
}

void ResetCameras() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto& c : s.cams) c = CameraState{};
  s.faults.clear();
  s.served.clear();
}

// Returns false for an unknown mode and leaves out untouched; out may be null to test a mode only.
// Mode 0x08 is class 3 at rate 25, so its zero heights become 576 and the source is 1920x576; 0x09
// at rate 30 gives 480.
bool ModeSignal(uint8_t mode, CameraSignal* out) {
  for (const auto& m : kModes) {
    if (m.mode != mode) continue;
    const ClassEntry& c = kClasses[m.sizeClass];
    int sdH = m.rate == 25 ? 576 : 480;
    CameraSignal sig;
    sig.srcWidth = c.srcW;
    sig.srcHeight = c.srcH ? c.srcH : sdH;
    sig.capWidth = c.capW;
    sig.capWidthDouble = c.capWDouble;
    sig.capHeight = c.capH ? c.capH : sdH;
    sig.rate = m.rate;
    if (out) *out = sig;
    return true;
  }
  return false;
}

void FailReceiverRequest(unsigned long request, int count, int err, int skip) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.faults.push_back(Fault{request, count, err, skip});
}

int ReceiverRequestCount(unsigned long request) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.served.find(request);
  return it == s.served.end() ? 0 : it->second;
}

// False means the request is not one handled here, and result is left alone. True means it was
// answered: result is 0, or -1 with errno set. Counting and faults come before the argument
// checks, so even a null argument is counted and can use up a fault.
bool ServeReceiverRequest(unsigned long request, void* arg, int* result) {
  if (request != kReceiverGetVideoLoss && request != kReceiverGetMode) return false;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.served[request];
  int err = 0;
  if (TakeFault(s, request, &err)) {
    errno = err;
    *result = -1;
    return true;
  }
  if (!arg) {
    errno = EFAULT;
    *result = -1;
    return true;
  }
  uint8_t* rec = static_cast<uint8_t*>(arg);
  // The record starts with chip and channel, four channels to a chip. Channels from 4 up are
  // refused below, as chip 0 channel 4 would otherwise pass for chip 1 channel 0.
  int camera = rec[0] * 4 + rec[1];
  if (rec[1] >= 4 || camera >= kCameraCount) {
    errno = EINVAL;
    *result = -1;
    return true;
  }
  const CameraState& c = s.cams[camera];
  if (request == kReceiverGetVideoLoss) {
    rec[2] = c.signal ? 0 : 1;
  } else {
    rec[2] = c.signal ? c.mode : 0x07;  // no picture: no format
    rec[3] = c.standard;
  }
  *result = 0;
  return true;
}

// Returns an empty string on success, otherwise the message to show. Everything is checked before
// SetCameraMode is called, so a bad std value leaves the mode unchanged too.
std::string CameraControl(const std::string& which, const std::string& what, const std::string& arg,
                          const std::string& stdWord, const std::string& stdValue) {
  if (which != "1" && which != "2") return "camera: the camera is 1 or 2\n";
  int cam = which[0] - '1';
  if (what == "on" || what == "off") {
    if (!arg.empty()) return "camera: on and off take no argument\n";
    SetCameraSignal(cam, what == "on");
    return "";
  }
  if (what != "mode") return "camera: expected on, off or mode HEX [std N]\n";
  char* end = nullptr;
  long mode = arg.empty() ? -1 : std::strtol(arg.c_str(), &end, 16);
  // The empty test must come first, because end is still null when strtol was not called. Text
  // left after the number, as in "6G", is refused.
  if (arg.empty() || *end || mode < 0 || mode > 0xFF) return "camera: the mode is a hexadecimal byte\n";
  int standard = -1;
  if (!stdWord.empty()) {
    long v = stdValue.empty() ? -1 : std::strtol(stdValue.c_str(), &end, 10);
    if (stdWord != "std" || stdValue.empty() || *end || v < 0 || v > 0xFF)
      return "camera: expected std N with N from 0 to 255\n";
    standard = int(v);
  }
  SetCameraMode(cam, uint8_t(mode), standard);
  return "";
}

void RegisterCameraControls() {
  RegisterControl("camera", [](const std::vector<std::string>& a) {
    // Missing arguments become empty strings, which CameraControl takes as not given.
    auto at = [&](size_t i) { return i < a.size() ? a[i] : std::string(); };
    if (a.size() < 2 || a.size() > 5) return ControlReply{2, "usage: camera 1|2 on|off|mode HEX [std N]\n"};
    std::string err = CameraControl(at(0), at(1), at(2), at(3), at(4));
    if (!err.empty()) return ControlReply{2, err};
    // Indexing the first character is valid here because CameraControl has accepted only "1" or
    // "2".
    CameraState c = GetCamera(at(0)[0] - '1');
    char buf[96];
    std::snprintf(buf, sizeof buf, "camera %s: %s, mode 0x%02x, std %d\n", at(0).c_str(),
                  c.signal ? "signal" : "no signal", c.mode, c.standard);
    return ControlReply{0, buf};
  });
}

// Paints limited-range black: luma 16 and neutral chroma 128. A chroma row also takes width bytes,
// since U and V are interleaved; uvRows is separate so that the caller sets the vertical chroma
// resolution. Stride padding is not written.
void PaintNoSignal(int width, int height, uint8_t* y, int yStride, uint8_t* uv, int uvStride, int uvRows) {
  for (int r = 0; r < height; ++r) std::memset(y + size_t(r) * yStride, 16, size_t(width));
  for (int r = 0; r < uvRows; ++r) std::memset(uv + size_t(r) * uvStride, 128, size_t(width));
}

}  // namespace sim

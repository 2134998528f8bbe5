#pragma once
// The two cameras of the simulated board as the receiver sees them: whether a
// signal is present, the receiver's mode byte and standard byte, switchable
// at run time. The receiver node answers its loss and mode requests from
// here; the video input paints its pictures from here.
#include <cerrno>
#include <cstdint>
#include <string>

namespace sim {

constexpr int kCameraCount = 2;

// Receiver requests answered from the cameras' state.
constexpr unsigned long kReceiverGetVideoLoss = 0xC0037605;  // {chip, channel, lost}
constexpr unsigned long kReceiverGetMode = 0xC0047604;       // {chip, channel, mode, standard}

// The default camera: 1280x720 at 25 frames/s, standard 0.
constexpr uint8_t kDefaultCameraMode = 0x05;

struct CameraState {
  bool signal = true;
  uint8_t mode = kDefaultCameraMode;
  uint8_t standard = 0;
};

CameraState GetCamera(int camera);
void SetCameraSignal(int camera, bool on);
// standard < 0 keeps the current one.
void SetCameraMode(int camera, uint8_t mode, int standard = -1);
// Both cameras back to the default, no faults pending.
void ResetCameras();

// What the receiver sends for a mode: the picture size on its bus, the frame
// rate, and the capture widths a channel may be set to for it (single and
// doubled for two-way multiplexed inputs). False for a mode the video input
// cannot capture.
struct CameraSignal {
  int srcWidth = 0, srcHeight = 0;
  int capWidth = 0, capWidthDouble = 0, capHeight = 0;
  int rate = 0;
};
bool ModeSignal(uint8_t mode, CameraSignal* out);

// Fault injection: the next `count` requests of this code fail with errno
// `err` (after `skip` that succeed).
void FailReceiverRequest(unsigned long request, int count = 1, int err = EIO, int skip = 0);

// Serves a loss or mode request: true when the request is one of the two
// (then *result is the ioctl result, -1 with errno set on failure).
bool ServeReceiverRequest(unsigned long request, void* arg, int* result);

// How many loss and mode requests were served since the last reset.
int ReceiverRequestCount(unsigned long request);

// "camera" control verb of the running board: 1|2 on|off|mode HEX [std N].
// Returns "" on success, else the message for the user.
std::string CameraControl(const std::string& which, const std::string& what, const std::string& arg,
                          const std::string& stdWord, const std::string& stdValue);
void RegisterCameraControls();

// The picture of an input without a signal: a black field. uvRows is
// height / 2 for 4:2:0 and height for 4:2:2.
void PaintNoSignal(int width, int height, uint8_t* y, int yStride, uint8_t* uv, int uvStride, int uvRows);

}  // namespace sim

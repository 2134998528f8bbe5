#pragma once
// What the recorder needs from the encoders, the clip writers, the card
// manager, the motion detector and the camera set-up. The product plugs the
// media kit's classes in (RecordBackend.cpp); tests plug in fakes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rec {

// A camera's encoder parameters: sixteen 32-bit words in the encoder's order.
struct VencPara {
  int32_t enType;  // payload type: 96 H.264, 265 H.265
  int32_t s32Chn;  // camera 0 or 1
  struct {
    uint32_t u32Width;
    uint32_t u32Height;
  } stPicSize;
  int32_t u32Profile;
  int32_t u32StatTime;  // statistics interval
  int32_t u32Gop;
  int32_t s32RcWordC;
  int32_t s32RcWordD;
  int32_t u32BitRate;  // kbit/s
  int32_t u32MaxBitRate;
  int32_t enRcMode;  // 0 constant bit rate
  int32_t u32SrcFrameRate;
  int32_t u32DstFrameRate;
  int32_t enAudioType;  // 37 AAC
  int32_t s32AiDev;
};
static_assert(sizeof(VencPara) == 64, "sixteen words");

class IClipWriter;

// Result of moving one frame from an encoder into a clip.
enum MoveResult {
  kMoveNone = 0,    // nothing waiting
  kMoveDone = 1,    // written, or dropped by the writer (before the first key frame)
  kMoveFailed = -1, // the writer can write no more (card full or gone)
};

// One camera's video, audio and JPEG encoders.
class IEncoder {
 public:
  virtual ~IEncoder() = default;
  virtual int Init() = 0;
  virtual int StartVenc() = 0;
  virtual int StartAenc() = 0;
  virtual int StartJpegEnc() = 0;
  virtual int StopJpegEnc() = 0;
  virtual int StopAenc() = 0;
  virtual int StopVenc() = 0;
  virtual void UnInit() = 0;
  // Picture reception of the video encoder; the start also asks for a key frame.
  virtual void StartRecvPic() = 0;
  virtual void StopRecvPic() = 0;
  // Never blocks.
  virtual MoveResult MoveVideo(IClipWriter& clip) = 0;
  virtual MoveResult MoveAudio(IClipWriter& clip) = 0;
  // Descriptors that are readable while a video or an audio frame waits
  // (asked for while picture reception is on); negative when there is none.
  virtual int VideoFd() { return -1; }
  virtual int AudioFd() { return -1; }
};

// One camera's clip file.
class IClipWriter {
 public:
  virtual ~IClipWriter() = default;
  // path is a board path. 0, or -1 when the clip cannot be written.
  virtual int Open(const std::string& path, int width, int height, int frameRate, bool h265) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() = 0;
  virtual int GetRecordedSeconds() = 0;
};

// The card manager as the recorder uses it.
class IRecordStorage {
 public:
  virtual ~IRecordStorage() = default;
  // "/mnt/SdCard1", "/mnt/SdCard2", or "" without a usable card.
  virtual std::string GetCurrentDiskPath() = 0;
  // The current card can take a new clip: usable, not full, and not short of
  // space while the other card has room.
  virtual bool CurrentCardHasRoom() { return !GetCurrentDiskPath().empty(); }
  // Clips the recorder has open are never deleted to make room.
  virtual void ClipOpened(const std::string& boardPath) = 0;
  virtual void ClipClosed(const std::string& boardPath) = 0;
  // Called by the card manager, before a card is unmounted, with its mount
  // point: the recorder closes its clips on that card. Empty: no handler.
  virtual void SetCardStopHandler(std::function<void(const std::string& mountPoint)> handler) = 0;
  // Called by the card manager when the card is short of space and nothing
  // closed is left to delete: the recorder closes its open clips on that
  // card and starts new ones, true when it did. Empty: no handler.
  virtual void SetCardRotateHandler(std::function<bool(const std::string& mountPoint)> handler) { (void)handler; }
  // A folder or a clip at this board path could not be created or written.
  virtual void WriteFailed(const std::string& boardPath) { (void)boardPath; }
};

class IMotion {
 public:
  virtual ~IMotion() = default;
  virtual int Start() = 0;
  virtual int Stop() = 0;
  virtual int GetMotionResult(int camera) = 0;  // 1 motion
};

// One piece of an encoded picture (a pack's payload).
struct Piece {
  const uint8_t* data;
  std::size_t size;
};

// The JPEG encoders (kit channel 32 + camera), as the photo thread reads them.
class IJpegSource {
 public:
  virtual ~IJpegSource() = default;
  // Descriptor that becomes readable when a picture waits; negative: kit error.
  virtual int GetFd(int camera) = 0;
  // Takes the waiting picture without blocking: 0 and its pieces (valid until
  // Release), or the kit's error (already logged).
  virtual int Get(int camera, std::vector<Piece>* pieces) = 0;
  virtual void Release(int camera) = 0;
};

struct CameraAttr {
  int frameRate = 25;
  int width = 1920;
  int height = 1080;
};

struct RecordSeams {
  std::function<std::unique_ptr<IEncoder>(const VencPara&)> makeEncoder;
  std::function<std::unique_ptr<IClipWriter>(int channel)> makeWriter;
  std::function<CameraAttr(int camera)> cameraAttr;
  std::shared_ptr<IRecordStorage> storage;
  std::shared_ptr<IMotion> motion;
  std::shared_ptr<IJpegSource> jpeg;
};

// The media kit's classes (encoder channels, MP4 writer, card manager,
// motion detector, preview's camera sizes).
RecordSeams KitSeams();

}  // namespace rec

#pragma once
// The media kit's classes behind the recorder's seams.
#include "media/mediaFile.h"
#include "utils/Record/RecordSeams.h"

class CSystemConfig;
class MppModuleManager;
class StorageManager;

namespace rec {

// A channel's MP4 clip (MediaFileWriter). The encoder adapters hand it the
// kit's stream records.
class KitClipWriter : public IClipWriter {
 public:
  int Open(const std::string& path, int width, int height, int frameRate, bool h265) override;
  void Close() override;
  bool IsOpen() override { return m_writer.IsOpen(); }
  int GetRecordedSeconds() override { return m_writer.GetRecordedSeconds(); }
  MoveResult WriteVideo(const VENC_STREAM_S* stream);
  MoveResult WriteAudio(const AUDIO_STREAM_S* frame);

 private:
  MediaFileWriter m_writer;
};

// The card manager behind the recorder's storage seam (null: the singleton).
std::shared_ptr<IRecordStorage> KitStorageOf(StorageManager* manager);
// The motion detector over a settings block (null: the live one).
std::shared_ptr<IMotion> KitMotionOf(CSystemConfig* config);
// The cameras' sizes from a media manager's preview (null: the singleton's).
std::function<CameraAttr(int)> KitCameraAttrOf(MppModuleManager* mpp);

}  // namespace rec

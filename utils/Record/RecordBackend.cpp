#include "utils/Record/RecordBackend.h"

#include "common/log.h"

namespace rec {

int KitClipWriter::Open(const std::string& path, int width, int height, int frameRate, bool h265) {
  return m_writer.Open(path.c_str(), width, height, frameRate, h265);
}

void KitClipWriter::Close() {
  if (m_writer.Close() != 0) DVR_ERROR("the end of the clip could not be written");
}

MoveResult KitClipWriter::WriteVideo(const VENC_STREAM_S* stream) {
  return m_writer.WriteVideo(stream) == MediaFileWriter::kWriteFailed ? kMoveFailed : kMoveDone;
}

MoveResult KitClipWriter::WriteAudio(const AUDIO_STREAM_S* frame) {
  return m_writer.WriteAudio(frame) == MediaFileWriter::kWriteFailed ? kMoveFailed : kMoveDone;
}

// The media kit's classes are plugged in here as they come.
RecordSeams KitSeams() {
  RecordSeams s;
  s.makeWriter = [](int) -> std::unique_ptr<IClipWriter> { return std::make_unique<KitClipWriter>(); };
  return s;
}

}  // namespace rec

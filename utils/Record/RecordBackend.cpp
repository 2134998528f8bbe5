#include "utils/Record/RecordBackend.h"

#include "common/log.h"
#include "platform/mpi/mpi_venc.h"
#include "utils/storageManage/StorageManager.h"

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

namespace {

constexpr int kJpegChannelBase = 32;
constexpr int kPackRoom = 10;

// The JPEG encoder channels 32 + camera, read by the photo thread.
class KitJpegSource : public IJpegSource {
 public:
  int GetFd(int camera) override { return FY_MPI_VENC_GetFd(kJpegChannelBase + camera); }
  int Get(int camera, std::vector<Piece>* pieces) override {
    if (camera < 0 || camera > 1) return -1;
    const int chn = kJpegChannelBase + camera;
    VENC_CHN_STAT_S stat{};
    int r = FY_MPI_VENC_Query(chn, &stat);
    if (r != 0) DVR_ERROR("FY_MPI_VENC_Query failed with %#x!", unsigned(r));
    else if (stat.u32CurPacks == 0) DVR_ERROR("NOTE: Current  frame is NULL!");
    VENC_STREAM_S& s = m_stream[camera];
    s = VENC_STREAM_S{};
    s.pstPack = m_packs[camera];
    s.u32PackCount = kPackRoom;
    r = FY_MPI_VENC_GetStream(chn, &s, 0);
    if (r != 0) {
      DVR_ERROR("FY_MPI_VENC_GetStream failed with %#x!", unsigned(r));
      return r;
    }
    for (FY_U32 i = 0; i < s.u32PackCount && i < FY_U32(kPackRoom); ++i) {
      const VENC_PACK_S& p = s.pstPack[i];
      if (p.pu8Addr && p.u32Len > p.u32Offset) pieces->push_back({p.pu8Addr + p.u32Offset, p.u32Len - p.u32Offset});
    }
    return 0;
  }
  void Release(int camera) override {
    if (camera < 0 || camera > 1) return;
    int r = FY_MPI_VENC_ReleaseStream(kJpegChannelBase + camera, &m_stream[camera]);
    if (r != 0) DVR_ERROR("FY_MPI_VENC_ReleaseStream failed with %#x!", unsigned(r));
  }

 private:
  VENC_PACK_S m_packs[2][kPackRoom]{};
  VENC_STREAM_S m_stream[2]{};
};

// The card manager: the current card, the clips it must not delete, and the
// stop it calls before a card goes away.
class KitStorage : public IRecordStorage {
 public:
  explicit KitStorage(StorageManager* manager) : m_manager(manager) {}
  std::string GetCurrentDiskPath() override { return Manager()->GetCurrentDiskPath(); }
  void ClipOpened(const std::string& path) override { Manager()->RegisterOpenFile(path); }
  void ClipClosed(const std::string& path) override { Manager()->UnregisterOpenFile(path); }
  void SetCardStopHandler(std::function<void(const std::string&)> handler) override {
    if (!handler) {
      Manager()->SetRecordStopHandler(nullptr);
      return;
    }
    Manager()->SetRecordStopHandler([handler](int card) {
      const char* mountPoint = StorageManager::MountPoint(card);
      if (mountPoint) handler(mountPoint);
    });
  }

 private:
  StorageManager* Manager() { return m_manager ? m_manager : StorageManager::GetInstance(); }
  StorageManager* m_manager;
};

}  // namespace

std::shared_ptr<IRecordStorage> KitStorageOf(StorageManager* manager) {
  return std::make_shared<KitStorage>(manager);
}

// The media kit's classes are plugged in here as they come.
RecordSeams KitSeams() {
  RecordSeams s;
  s.storage = KitStorageOf(nullptr);
  s.jpeg = std::make_shared<KitJpegSource>();
  s.makeWriter = [](int) -> std::unique_ptr<IClipWriter> { return std::make_unique<KitClipWriter>(); };
  return s;
}

}  // namespace rec

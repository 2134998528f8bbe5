/*
 * Connects the recorder's interfaces to the media kit: clip writer, encoder, photo source, motion
 * detector, storage and camera attributes. KitSeams() bundles them, with factories for the writers
 * and encoders and shared objects for the storage, photo source and detector. A recorded frame is
 * borrowed from the encoder channel, written to the clip and given back within one MoveVideo() or
 * MoveAudio() call. A photo frame instead stays borrowed from Get() until Release().
 */
#include "utils/Record/RecordBackend.h"

#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "mpp/mpp_Manager.h"
#include "mpp/mpp_motionDetection.h"
#include "mpp/mpp_preview.h"
#include "mpp/mpp_venc.h"
#include "platform/mpi/mpi_venc.h"
#include "utils/storageManage/RecordStorage.h"

namespace rec {

int KitClipWriter::Open(const std::string& path, int width, int height, int frameRate, bool h265) {
  return m_writer.Open(path.c_str(), width, height, frameRate, h265);
}

void KitClipWriter::Close() {
  // The interface returns nothing from Close(), so a failure is only logged and the caller carries
  // on.
  if (m_writer.Close() != 0) DVR_ERROR("the end of the clip could not be written");
}

// Only kWriteFailed counts as a failure, and it ends the recording thread. Any other result of the
// writer is reported as a moved frame.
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
  // Appends the parts of one frame to pieces without copying them: they point into the encoder's
  // memory, so the caller must finish with them before Release(). Returns 0, -1 for a bad camera,
  // or the kit's error code.
  int Get(int camera, std::vector<Piece>* pieces) override {
    if (camera < 0 || camera > 1) return -1;
    const int chn = kJpegChannelBase + camera;
    VENC_CHN_STAT_S stat{};
    int r = FY_MPI_VENC_Query(chn, &stat);
    // A failed query or an empty channel is only logged; GetStream below decides the result.
    if (r != 0) DVR_ERROR("FY_MPI_VENC_Query failed with %#x!", unsigned(r));
    else if (stat.u32CurPacks == 0) DVR_ERROR("NOTE: Current  frame is NULL!");
    VENC_STREAM_S& s = m_stream[camera];
    s = VENC_STREAM_S{};
    // Clearing the record also cleared this pointer, so the pack array is attached again for each
    // frame.
    s.pstPack = m_packs[camera];
    s.u32PackCount = kPackRoom;
    r = FY_MPI_VENC_GetStream(chn, &s, 0);
    if (r != 0) {
      DVR_ERROR("FY_MPI_VENC_GetStream failed with %#x!", unsigned(r));
      return r;
    }
    for (FY_U32 i = 0; i < s.u32PackCount && i < FY_U32(kPackRoom); ++i) {
      const VENC_PACK_S& p = s.pstPack[i];
      // The data starts at the offset: length 1000 and offset 64 give 936 bytes. Without the
      // comparison, an offset beyond the length would wrap the unsigned difference to a huge size.
      if (p.pu8Addr && p.u32Len > p.u32Offset) pieces->push_back({p.pu8Addr + p.u32Offset, p.u32Len - p.u32Offset});
    }
    return 0;
  }
  // Gives back the record that Get() filled for this camera, so it must run before the next Get()
  // overwrites it.
  void Release(int camera) override {
    if (camera < 0 || camera > 1) return;
    int r = FY_MPI_VENC_ReleaseStream(kJpegChannelBase + camera, &m_stream[camera]);
    if (r != 0) DVR_ERROR("FY_MPI_VENC_ReleaseStream failed with %#x!", unsigned(r));
  }

 private:
  // One set per camera, so a frame of each can be held at once.
  VENC_PACK_S m_packs[2][kPackRoom]{};
  VENC_STREAM_S m_stream[2]{};
};

// One camera's AVencChannel. The recording thread's stream record (room for
// ten packs, grown by the channel for a bigger frame) lives here.
class KitEncoder : public IEncoder {
 public:
  // If the allocation fails, the room becomes 0, so the channel is not told of ten packs that do
  // not exist.
  explicit KitEncoder(const VencPara& p) : m_para(ToKit(p)), m_channel(&m_para) {
    m_stream.pstPack = static_cast<VENC_PACK_S*>(std::calloc(m_room, sizeof(VENC_PACK_S)));
    if (!m_stream.pstPack) m_room = 0;
  }
  ~KitEncoder() override { std::free(m_stream.pstPack); }
  int Init() override { return m_channel.init(); }
  int StartVenc() override { return m_channel.startVenc(); }
  int StartAenc() override { return m_channel.startAenc(); }
  int StartJpegEnc() override { return m_channel.startJpegEnc(); }
  int StopJpegEnc() override { return m_channel.stopJpegEnc(); }
  int StopAenc() override { return m_channel.stopAenc(); }
  int StopVenc() override { return m_channel.stopVenc(); }
  void UnInit() override { m_channel.unInit(); }
  void StartRecvPic() override { m_channel.startRecvPic(); }
  void StopRecvPic() override { m_channel.stopRecvPic(); }
  // The cast requires clip to be a KitClipWriter, so makeWriter and makeEncoder must be replaced
  // together. Any result but 1 from the channel, an error included, means no frame; only a failed
  // write is reported as a failure.
  MoveResult MoveVideo(IClipWriter& clip) override {
    if (m_channel.getVencStream(&m_stream, &m_room) != 1) return kMoveNone;
    MoveResult r = static_cast<KitClipWriter&>(clip).WriteVideo(&m_stream);
    // Released after a failed write too, so the frame does not stay borrowed.
    m_channel.releaseVencStream(&m_stream);
    return r;
  }
  MoveResult MoveAudio(IClipWriter& clip) override {
    AUDIO_STREAM_S frame{};
    if (m_channel.getAencStream(&frame) != 1) return kMoveNone;
    MoveResult r = static_cast<KitClipWriter&>(clip).WriteAudio(&frame);
    m_channel.releaseAencStream(&frame);
    return r;
  }
  int VideoFd() override { return m_channel.vencFd(); }
  int AudioFd() override { return m_channel.aencFd(); }

 private:
  static VENC_PARA_S ToKit(const VencPara& p) {
    // Checks the size only. The words are copied by position, so the fields of both structs must
    // keep the same order.
    static_assert(sizeof(VENC_PARA_S) == sizeof(VencPara), "the same sixteen words");
    VENC_PARA_S k;
    std::memcpy(&k, &p, sizeof k);
    return k;
  }
  // Must stay declared before m_channel, which is constructed with its address.
  VENC_PARA_S m_para;
  AVencChannel m_channel;
  VENC_STREAM_S m_stream{};
  FY_U32 m_room = 10;
};

class KitMotion : public IMotion {
 public:
  // The recorder gives the detector its group attributes when it is made.
  explicit KitMotion(CSystemConfig* config) : m_module(config) {
    m_module.m_VpssGrpAttr = MotionDetectModule::RecorderGrpAttr();
  }
  int Start() override { return m_module.startMotionDetect(); }
  int Stop() override { return m_module.stopMotionDetect(); }
  int GetMotionResult(int camera) override { return m_module.getMotionResult(camera); }

 private:
  MotionDetectModule m_module;
};

// A camera's size and rate as the preview found them, through the media
// manager's scratch record; the defaults before any preview.
CameraAttr PreviewCameraAttr(MppModuleManager* mpp, int camera) {
  CameraAttr a;
  PreviewModule* preview = mpp ? mpp->GetPreviewModule() : nullptr;
  if (!preview) return a;
  PreviewModule::ViChnAttr v = preview->GetViChnAttr(camera);
  // Overwritten by each call, so it holds the camera asked for last. The scaling factors are kept
  // here but not returned.
  mpp->m_CameraAttr = {v.fps, v.width, v.height, v.XScalingFactor, v.YScalingFactor};
  a.frameRate = mpp->m_CameraAttr.frameRate;
  a.width = mpp->m_CameraAttr.width;
  a.height = mpp->m_CameraAttr.height;
  return a;
}

}  // namespace

std::shared_ptr<IRecordStorage> KitStorageOf(StorageManager* manager) {
  return std::make_shared<RecordStorage>(manager);
}

std::shared_ptr<IMotion> KitMotionOf(CSystemConfig* config) { return std::make_shared<KitMotion>(config); }

std::function<CameraAttr(int)> KitCameraAttrOf(MppModuleManager* mpp) {
  // With a null mpp the manager is looked up at each call, not when the function is made.
  return [mpp](int camera) { return PreviewCameraAttr(mpp ? mpp : MppModuleManager::GetInstance(), camera); };
}

RecordSeams KitSeams() {
  RecordSeams s;
  s.storage = KitStorageOf(nullptr);
  s.jpeg = std::make_shared<KitJpegSource>();
  // Each call makes a new writer owned by the caller; the channel number is not used.
  s.makeWriter = [](int) -> std::unique_ptr<IClipWriter> { return std::make_unique<KitClipWriter>(); };
  s.makeEncoder = [](const VencPara& p) -> std::unique_ptr<IEncoder> { return std::make_unique<KitEncoder>(p); };
  s.motion = KitMotionOf(nullptr);
  s.cameraAttr = KitCameraAttrOf(nullptr);
  return s;
}

}  // namespace rec

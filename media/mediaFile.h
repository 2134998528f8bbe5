#pragma once
// One camera's MP4 clip: encoded H.264/H.265 frames and ADTS AAC frames of
// the encoders, written through FFmpeg's MP4 muxer as a fragmented clip,
// fragments of at most 0.8 s.
//
// Each fragment goes to the file hidden as a "free" box and becomes a "moof"
// once all its bytes are synced. The sync and the label run on a committer
// thread of the writer while the muxer gathers the next fragment, so the
// recording thread does not wait for the card; the next fragment's first
// byte goes to the file only after that label, and a commit's failure is
// reported by the next write. Closing writes the clip's lengths and creation
// time into its header, then its index. What a cut clip keeps, and each step
// of a clip on the card (also its completion at the next mount,
// media/clipIndex.h), are in design/recording.md.
//
// Audio frames are stamped by their samples: each lasts its sample count
// (1024 samples, 64 ms at 16 kHz) after the one before, from an anchor where
// the audio starts; where the input stops or jumps, a new anchor, so the
// sound stays within a frame of the picture.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "media/clipIndex.h"
#include "platform/mpi/fy_comm_aio.h"
#include "platform/mpi/fy_comm_venc.h"

struct AVFormatContext;
struct AVStream;
struct AVBSFContext;
struct AVIOContext;
extern "C" {
#include <libavformat/avio.h>
}

class MediaFileWriter {
 public:
  // Results of WriteVideo/WriteAudio.
  enum {
    kWriteFailed = -1,  // the file cannot be written any more (card full or gone)
    kFrameLost = 0,     // this frame was not written; the clip goes on
    kWritten = 1,       // written, or dropped by rule (closed, before the first key frame)
  };

  MediaFileWriter();
  ~MediaFileWriter();
  MediaFileWriter(const MediaFileWriter&) = delete;
  MediaFileWriter& operator=(const MediaFileWriter&) = delete;

  // Creates the clip; never replaces an existing file. 0, or -1.
  int Open(const char* path, int width, int height, int frameRate, bool isH265);
  int WriteVideo(const VENC_STREAM_S* stream);
  int WriteAudio(const AUDIO_STREAM_S* frame);
  // Finishes the file. 0, or -1 when the end of the clip could not be written.
  int Close();
  bool IsOpen() const { return m_open.load(std::memory_order_acquire); }
  int GetRecordedSeconds() const;

 private:
  int64_t NowMs() const;
  void Release();
  bool SetVideoExtradata(const uint8_t* frame, int size);
  bool SetVideoExtradataFromFrame(const uint8_t* frame, int size);
  bool PrimeAudioConfig(const AUDIO_STREAM_S* frame);
  int WriteHeader();
  int WritePacket(struct AVPacket* pkt, const char* what);
  int Pass(struct AVPacket*& held, struct AVPacket* next, const char* what);
  static int IoWrite(void* opaque, uint8_t* buf, int size);
  static int IoWriteTyped(void* opaque, uint8_t* buf, int size, enum AVIODataMarkerType type,
                          int64_t time);
  static int64_t IoSeek(void* opaque, int64_t offset, int whence);
  bool HideFragment(uint8_t* buf, int size, int64_t pos);
  void NoteFragmentTimes(const uint8_t* moof, size_t size);
  void WriteHeaderLengths();
  bool PlaceAudio(uint64_t stampUs, int64_t samples, int64_t* atUs);
  int64_t AudioTimeUs() const;
  void StartCommitter();
  void StopCommitter();
  void CommitterLoop();
  void QueueCommit(int64_t moofAt);
  int FinishCommit();
  void RunCommit();
  void CutToWholeFragments();
  bool CommitFailed();

  std::atomic<bool> m_open{false};
  bool m_headerWritten = false;
  AVFormatContext* m_ctx = nullptr;
  AVStream* m_video = nullptr;
  AVStream* m_audio = nullptr;
  AVBSFContext* m_bsf = nullptr;
  AVIOContext* m_io = nullptr;
  int m_fd = -1;
  int64_t m_pos = 0;          // the file offset of the next write
  int64_t m_completeEnd = 0;  // file size up to the last whole fragment
  int m_lastMarker = -1;
  int64_t m_lastMarkerTime = 0;
  int64_t m_hiddenAt = -1;  // file offset of the fragment still being written
  int64_t m_hiddenEnd = 0;  // where that fragment ends
  bool m_isH265 = false;
  bool m_ioError = false;
  bool m_audioConfigChecked = false;
  uint8_t m_audioConfig[2] = {0, 0};  // AudioSpecificConfig written into the index
  int64_t m_startUs = 0;  // monotonic time of the clip's first frame
  int64_t m_prevVideoMs = 0;
  std::atomic<int64_t> m_videoMs{0};  // accumulated video time
  int m_audioRate = 16000;  // of the audio configuration
  bool m_audioAnchored = false;
  int64_t m_audioAnchorUs = 0;  // clip time of the anchor's first sample
  int64_t m_audioSkewUs = 0;    // how far the input's time was ahead of that
  int64_t m_audioSamples = 0;   // samples written since the anchor
  int64_t m_lastAudioPts = -1;
  // What the header says when the clip is closed: its tracks' ends, read
  // from each fragment as it goes out.
  uint64_t m_created1904 = 0;
  mp4::MovieHeader m_movie;
  bool m_movieRead = false;
  bool m_lengthsKnown = true;
  std::vector<mp4::TrackEnd> m_trackEnds;
  // Each stream's latest packet, handed to the muxer once the next one tells
  // how long it lasts.
  struct AVPacket* m_heldVideo = nullptr;
  struct AVPacket* m_heldAudio = nullptr;
  mutable std::mutex m_mutex;

  // The committer: woken through the pipe, it syncs the file and labels the
  // queued fragment. Whoever runs a commit holds m_commitMutex throughout,
  // so waiting for it is taking that mutex.
  std::thread m_committer;
  int m_wake[2] = {-1, -1};
  std::mutex m_commitMutex;
  bool m_commitQueued = false;  // under m_commitMutex
  int64_t m_commitMoofAt = -1;  // its moof, -1 for a sync alone; under m_commitMutex
  std::atomic<int> m_commitError{0};  // errno of a failed commit
};

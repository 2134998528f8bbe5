#pragma once
// An encoder channel that replays pre-encoded frames (H.264/H.265 and ADTS
// AAC) on the time seam into the recorder's real clip writer: video at the
// channel's target rate, one AAC frame every 64 ms, a key frame first after
// every start of picture reception.
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "tests/support/media_fixture.h"
#include "utils/Record/RecordBackend.h"

namespace replay {

// The frames every channel replays (built once; the records point into them).
struct Media {
  bool h265 = false;
  std::vector<dvrtest::EncodedFrame> video;
  std::vector<dvrtest::Bytes> audio;
  std::vector<std::unique_ptr<dvrtest::StreamRecord>> records;
  std::vector<AUDIO_STREAM_S> audioRecords;

  static std::shared_ptr<Media> Make(bool h265, int width, int height, int fps, int frames, int gop) {
    auto m = std::make_shared<Media>();
    m->h265 = h265;
    dvrtest::VideoParams params;
    params.h265 = h265;
    params.width = width;
    params.height = height;
    params.fps = fps;
    params.gop = gop;
    m->video = dvrtest::EncodeVideo(params, frames);
    m->audio = dvrtest::EncodeAacAdts(frames * 1000 / fps / 64 + 2);
    for (auto& f : m->video) m->records.push_back(std::make_unique<dvrtest::StreamRecord>(f, h265));
    for (auto& a : m->audio) m->audioRecords.push_back(dvrtest::AudioRecord(a));
    return m;
  }
};

class ReplayEncoder : public rec::IEncoder {
 public:
  // descriptors: the encoder offers descriptors that turn readable when a
  // frame falls due, as the kit's do (timers on the kernel's clock: only with
  // the kernel's time source).
  ReplayEncoder(const rec::VencPara& p, std::shared_ptr<Media> media, bool descriptors = false)
      : m_para(p), m_media(std::move(media)) {
    if (!descriptors) return;
    for (int& fd : m_fd) fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  }
  ~ReplayEncoder() override {
    for (int fd : m_fd)
      if (fd >= 0) ::close(fd);
  }
  int VideoFd() override { return m_fd[0]; }
  int AudioFd() override { return m_fd[1]; }
  int Init() override { return 0; }
  int StartVenc() override { return 0; }
  int StartAenc() override { return 0; }
  int StartJpegEnc() override { return 0; }
  int StopJpegEnc() override { return 0; }
  int StopAenc() override { return 0; }
  int StopVenc() override { return 0; }
  void UnInit() override {}
  void StartRecvPic() override {
    std::lock_guard<std::mutex> l(m_m);
    m_receiving = true;
    m_nextVideo = m_nextAudio = plat::MonotonicNs();
    m_vi = 0;  // the key frame asked for
    Arm(0, m_nextVideo);
    Arm(1, m_nextAudio);
  }
  void StopRecvPic() override {
    std::lock_guard<std::mutex> l(m_m);
    m_receiving = false;
  }
  rec::MoveResult MoveVideo(rec::IClipWriter& clip) override {
    if (polls.fetch_add(1, std::memory_order_relaxed) == 0) pollerTid = long(::syscall(SYS_gettid));
    const VENC_STREAM_S* s = nullptr;
    {
      std::lock_guard<std::mutex> l(m_m);
      if (!m_receiving || m_media->records.empty() || plat::MonotonicNs() < m_nextVideo) return rec::kMoveNone;
      m_nextVideo += 1000000000LL / (m_para.u32DstFrameRate > 0 ? m_para.u32DstFrameRate : 25);
      Arm(0, m_nextVideo);
      s = m_media->records[m_vi]->get();
      m_vi = (m_vi + 1) % m_media->records.size();
    }
    frames++;
    return static_cast<rec::KitClipWriter&>(clip).WriteVideo(s);
  }
  rec::MoveResult MoveAudio(rec::IClipWriter& clip) override {
    const AUDIO_STREAM_S* a = nullptr;
    {
      std::lock_guard<std::mutex> l(m_m);
      if (!m_receiving || m_media->audioRecords.empty() || plat::MonotonicNs() < m_nextAudio) return rec::kMoveNone;
      m_nextAudio += 64000000LL;
      Arm(1, m_nextAudio);
      a = &m_media->audioRecords[m_ai];
      m_ai = (m_ai + 1) % m_media->audioRecords.size();
    }
    return static_cast<rec::KitClipWriter&>(clip).WriteAudio(a);
  }
  std::atomic<int> frames{0};
  std::atomic<int64_t> polls{0};  // video queries: one per recording-thread cycle
  std::atomic<long> pollerTid{0};  // the thread of the first query

 private:
  // Readable from `at` on (a time already past: at once).
  void Arm(int k, int64_t at) {
    if (m_fd[k] < 0) return;
    uint64_t expiries;
    if (::read(m_fd[k], &expiries, sizeof expiries) < 0) {
      // It had not fired.
    }
    itimerspec t{};
    t.it_value.tv_sec = at / 1000000000LL;
    t.it_value.tv_nsec = at % 1000000000LL;
    if (t.it_value.tv_sec == 0 && t.it_value.tv_nsec == 0) t.it_value.tv_nsec = 1;  // 0 would disarm
    ::timerfd_settime(m_fd[k], TFD_TIMER_ABSTIME, &t, nullptr);
  }
  int m_fd[2] = {-1, -1};
  rec::VencPara m_para;
  std::shared_ptr<Media> m_media;
  std::mutex m_m;
  bool m_receiving = false;
  int64_t m_nextVideo = 0, m_nextAudio = 0;
  size_t m_vi = 0, m_ai = 0;
};

}  // namespace replay

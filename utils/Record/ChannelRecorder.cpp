#include "utils/Record/ChannelRecorder.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/log.h"
#include "media/clipCheck.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace rec {

namespace {
constexpr int kHandOffWaitMs = 100;
}  // namespace

ChannelRecorder::ChannelRecorder(int channel, std::unique_ptr<IClipWriter> first, std::unique_ptr<IClipWriter> second,
                                 std::atomic<bool>* recording, std::shared_ptr<IRecordStorage> storage)
    : m_channel(channel), m_recording(recording), m_storage(std::move(storage)) {
  m_writers[0] = std::move(first);
  m_writers[1] = std::move(second);
  m_stopWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ChannelRecorder::~ChannelRecorder() {
  if (m_thread.joinable()) {
    RequestStop();
    m_thread.join();
  }
  if (m_stopWake >= 0) ::close(m_stopWake);
}

void ChannelRecorder::RequestStop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  uint64_t one = 1;
  if (m_stopWake >= 0 && ::write(m_stopWake, &one, sizeof one) < 0) {
    // The count is already high: the thread wakes anyway.
  }
}

// ---------------------------------------------------------------- clips

void ChannelRecorder::CloseClip(int k) {
  m_writers[k]->Close();
  const std::string clip = m_openClip[k];
  // Closed before its first fragment (no picture came, or the card took no
  // more): nothing in it plays.
  if (!clip.empty() && mp4::IsEmptyClip(plat::Path(clip))) {
    DVR_INFO("delete empty clip %s", clip.c_str());
    if (::unlink(plat::Path(clip).c_str()) != 0) DVR_ERROR("unlink %s failed: %s", clip.c_str(), std::strerror(errno));
  }
  if (!clip.empty() && m_storage) m_storage->ClipClosed(clip);
  m_openClip[k].clear();
}

void ChannelRecorder::CloseOpenClips() {
  for (int k = 0; k < 2; ++k)
    if (m_writers[k] && (m_writers[k]->IsOpen() || !m_openClip[k].empty())) CloseClip(k);
}

bool ChannelRecorder::HasClipOn(const std::string& prefix) const {
  for (const std::string& clip : m_openClip)
    if (clip.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

bool ChannelRecorder::RecordingOn(const std::string& prefix) const {
  return IsRecording() && m_openClip[m_current].compare(0, prefix.size(), prefix) == 0;
}

// ---------------------------------------------------------------- start and stop

ChannelRecorder::StartResult ChannelRecorder::Start(IEncoder* encoder, const std::string& path, const VencPara& p) {
  const int w = m_current;
  IClipWriter& writer = *m_writers[w];
  if (writer.Open(path, int(p.stPicSize.u32Width), int(p.stPicSize.u32Height), p.u32DstFrameRate, p.enType == 265) !=
      0) {
    DVR_ERROR("open %s failed: channel %d does not record", path.c_str(), m_channel);
    return kOpenFailed;
  }
  m_openClip[w] = path;
  if (m_storage) m_storage->ClipOpened(path);
  m_encoder = encoder;
  encoder->StartRecvPic();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handOff = kWaiting;
    m_failed = false;
  }
  int state = kWaiting;
  try {
    m_thread = std::thread(&ChannelRecorder::m_recordThreadFun, this);
    for (int i = 0; i < kHandOffWaitMs; ++i) {
      plat::SleepMs(1);
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_handOff != kWaiting) break;
    }
  } catch (const std::system_error& e) {
    DVR_ERROR("create record thread %d failed: %s", m_channel, e.what());
  }
  {
    // A thread that has not answered yet finds the hand-off abandoned and
    // ends without writing; it is joined at the channel's next start or stop.
    std::lock_guard<std::mutex> lock(m_mutex);
    state = m_handOff;
    if (state == kWaiting) m_handOff = kAbandoned;
    if (state == kRunning) m_recording->store(true);
  }
  if (state == kRunning) return kStarted;
  DVR_ERROR("record thread %d did not start: channel %d does not record", m_channel, m_channel);
  encoder->StopRecvPic();
  CloseClip(w);
  ::unlink(plat::Path(path).c_str());  // nothing was written into it
  return kNotStarted;
}

bool ChannelRecorder::Stop(bool* wasRecording) {
  RequestStop();
  const bool hadThread = m_thread.joinable();
  if (hadThread) m_thread.join();
  bool was;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    was = m_recording->exchange(false);
  }
  CloseOpenClips();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failed = false;
  }
  m_finished = -1;
  *wasRecording = was;
  return was || hadThread;
}

bool ChannelRecorder::StopForRotation() {
  RequestStop();
  if (m_thread.joinable()) m_thread.join();
  const int w = m_current;
  bool was, keep = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    was = m_recording->exchange(false);
    const bool hasClip = m_writers[w] && (m_writers[w]->IsOpen() || !m_openClip[w].empty());
    keep = hasClip && m_writers[1 - w] && !m_writers[1 - w]->IsOpen();
    if (keep) m_current = 1 - w;
    m_failed = false;
    if (!hasClip) return was;
  }
  if (keep) m_finished = w;
  else CloseClip(w);  // no spare writer: closed now, before the next clip
  return was;
}

void ChannelRecorder::CloseFinished() {
  if (m_finished < 0) return;
  CloseClip(m_finished);
  m_finished = -1;
}

void ChannelRecorder::JoinEnded() {
  if (!m_thread.joinable()) return;
  RequestStop();
  m_thread.join();
  CloseOpenClips();
}

int ChannelRecorder::RecordedSeconds() {
  // The mark and the writer are read together: during a rotation this is
  // the finished clip's time or -1, never the next writer's count before
  // its clip is open.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_recording->load()) return -1;
  IClipWriter* w = m_writers[m_current].get();
  return w ? w->GetRecordedSeconds() : 0;
}

bool ChannelRecorder::WriteFailed() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_failed;
}

// ---------------------------------------------------------------- the thread

// Between frames the thread sleeps on the encoders' descriptors instead of
// waking every millisecond to find nothing; a frame is still taken as soon
// as it waits. Without descriptors it polls.
void ChannelRecorder::WaitForFrame(int videoFd, int audioFd) {
  if (videoFd < 0 || audioFd < 0 || m_stopWake < 0) return;
  pollfd fds[3] = {{videoFd, POLLIN, 0}, {audioFd, POLLIN, 0}, {m_stopWake, POLLIN, 0}};
  while (::poll(fds, 3, -1) < 0 && errno == EINTR) {
  }
}

void ChannelRecorder::m_recordThreadFun() {
  if (m_startHook) m_startHook(m_channel);
  IClipWriter* writer;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_channel < 0 || m_channel > 1) {
      DVR_ERROR("m_recordThreadFun chn %d ERROR!", m_channel);
      m_handOff = kRefused;
      return;
    }
    // The start stopped waiting for this thread: it must not write.
    if (m_handOff != kWaiting) return;
    if (!m_stop) {
      m_handOff = kRefused;
      return;
    }
    m_handOff = kRunning;
    m_stop = false;
    uint64_t count;
    if (m_stopWake >= 0 && ::read(m_stopWake, &count, sizeof count) < 0) {
      // Nothing was pending.
    }
    writer = m_writers[m_current].get();
  }
  DVR_INFO("record thread %d run!", m_channel);
  IEncoder* enc = m_encoder;
  const int videoFd = enc->VideoFd(), audioFd = enc->AudioFd();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_stop) break;
    }
    MoveResult v = enc->MoveVideo(*writer);
    MoveResult a = v == kMoveFailed ? kMoveNone : enc->MoveAudio(*writer);
    if (v == kMoveFailed || a == kMoveFailed) {
      // The record-mode thread (or the next start or stop) stops the channel.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_failed = true;
      break;
    }
    plat::SleepMs(1);
    if (v == kMoveNone && a == kMoveNone) WaitForFrame(videoFd, audioFd);
  }
  enc->StopRecvPic();
  DVR_INFO("record thread %d exit!", m_channel);
}

}  // namespace rec

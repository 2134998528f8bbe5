#pragma once
// One camera's recording: its recording thread and the descriptor that wakes
// it, the two clip writers that take turns at a rotation and the clips they
// hold open, the start hand-off with the thread and the flag of a write that
// failed. CRecordModule owns one per camera and calls every method but
// RecordedSeconds under its start/stop lock. The rules the clips follow on
// the card are in design/recording.md.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "utils/Record/RecordSeams.h"

namespace rec {

class ChannelRecorder {
 public:
  enum StartResult {
    kStarted,     // the thread records; the channel is marked recording
    kOpenFailed,  // the clip could not be created
    kNotStarted,  // the thread refused, answered too late or could not be made
  };

  // recording: the recorder's flag for this camera, which the live view
  // reads; it is set and cleared here only.
  ChannelRecorder(int channel, std::unique_ptr<IClipWriter> first, std::unique_ptr<IClipWriter> second,
                  std::atomic<bool>* recording, std::shared_ptr<IRecordStorage> storage);
  ~ChannelRecorder();
  ChannelRecorder(const ChannelRecorder&) = delete;
  ChannelRecorder& operator=(const ChannelRecorder&) = delete;

  // A writer to record with, so that a start can be tried.
  bool CanStart() const { return m_writers[m_current] != nullptr; }
  // Opens the clip at path (a board path) in the current writer, starts the
  // encoder's picture reception and the recording thread, and waits up to
  // 100 ms for the thread to take the hand-off.
  StartResult Start(IEncoder* encoder, const std::string& path, const VencPara& para);
  // Ends the thread, closes both clips and clears the mark. True when there
  // was a thread or a mark; *wasRecording tells the mark.
  bool Stop(bool* wasRecording);
  // A rotation's first half: the thread ends and the mark is cleared, but the
  // clip stays open in its writer while the next one opens in the other.
  // True when the channel had been marked recording.
  bool StopForRotation();
  // A rotation's second half: the finished clip is closed.
  void CloseFinished();
  // A thread that ended by itself (a failed write, a late hand-off) is joined
  // and its clips closed before the writers are used again.
  void JoinEnded();

  bool IsRecording() const { return m_recording->load(); }
  // Seconds in the clip being recorded, -1 when not recording. Any thread.
  int RecordedSeconds();
  bool WriteFailed();
  // A clip of this camera is open on the card whose mount point ends in
  // prefix ("/mnt/SdCard1/"), being recorded or finished.
  bool HasClipOn(const std::string& prefix) const;
  // The clip being recorded lies on that card.
  bool RecordingOn(const std::string& prefix) const;

  // Test hook: runs first in every recording thread, before its hand-off.
  void SetStartHook(std::function<void(int channel)> hook) { m_startHook = std::move(hook); }

 private:
  enum HandOff { kWaiting = 0, kRunning = 1, kRefused = 2, kAbandoned = 3 };

  void RequestStop();
  void CloseClip(int writer);
  void CloseOpenClips();
  void WaitForFrame(int videoFd, int audioFd);
  void m_recordThreadFun();

  const int m_channel;
  std::atomic<bool>* const m_recording;
  const std::shared_ptr<IRecordStorage> m_storage;
  std::unique_ptr<IClipWriter> m_writers[2];
  IEncoder* m_encoder = nullptr;  // set by Start before the thread runs
  std::thread m_thread;
  // Readable once the stop flag is set: wakes the thread from its wait for
  // the encoders.
  int m_stopWake = -1;
  std::function<void(int)> m_startHook;

  // The record mutex: the recording thread takes it every millisecond, so it
  // is held only for a look at these and never while a thread is joined or a
  // clip is closed.
  std::mutex m_mutex;
  bool m_stop = true;  // no thread records, or the one that does is asked to end
  int m_handOff = kRunning;
  bool m_failed = false;  // a write failed: the thread has ended
  // The writer being recorded into. Changed under both locks (the start/stop
  // lock and this one), so either is enough to read it.
  int m_current = 0;

  // Under the start/stop lock.
  std::string m_openClip[2];  // board paths of the clips the writers hold open
  int m_finished = -1;        // the writer whose clip a rotation closes next
};

}  // namespace rec

#pragma once
// Plays back what the recorder wrote: one or two video files side by side
// (the two cameras' clips of one moment) or one or two photos. Video files
// are demultiplexed in a reader thread of the player and fed to the
// hardware decoder channels; photos are read whole and sent once.
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mpp/mpp_vdec.h"
#include "utils/video_player/video_player_parts.h"

struct AVFormatContext;
struct AVPacket;
struct Fifo_Object;

class MediaPlayer {
 public:
  enum State { kClosed = 0, kOpened = 2, kPlaying = 3, kPaused = 4, kStopped = 5 };
  static constexpr int kMaxFiles = 2;
  static constexpr size_t kPhotoBufSize = 11773440;

  MediaPlayer();
  ~MediaPlayer();
  MediaPlayer(const MediaPlayer&) = delete;
  MediaPlayer& operator=(const MediaPlayer&) = delete;

  int Open(const std::vector<std::string>& files);
  // Open, fed the other way, which nothing in the program starts: per file a
  // reader thread puts the video packets into a pointer FIFO and a feeder
  // thread takes them out to the decoder, each held back until the selected
  // file's sound time is 0.8 s past it (at most 1 s of waiting).
  int OpenWithFifos(const std::vector<std::string>& files);
  // Ends the FIFO threads of every file and releases what the FIFOs still
  // hold; 0 (also when none run). Close does it first.
  int FlushFifos();
  void Play();
  void Stop();
  int Seek(bool forward, int speed);
  // True from a Seek until the reader has carried it out.
  bool SeekPending() const { return m_bSeek.load(); }
  int Close(bool destroyDecoders);
  int GetState() const { return m_State.load(); }
  int GetDuration(int file) const;
  int GetCurrentTime(int file) const;

  // Written by the player window.
  std::atomic<int> m_SelectFile{0};   // whose sound plays and whose time runs
  std::atomic<bool> m_bPause{false};  // true pauses, false resumes

  // The shown marks of display channels 0 and 1 of layer 0 (-1 neither
  // shown nor hidden, 1 shown, 0 hidden). By default those the video-output
  // module keeps; a test may hand its own.
  void SetShowMarks(int* marks) { m_pShowMarks = marks; }

  bool DecodersCreated() const { return m_bDecodersCreated; }
  int FileCount() const { return m_FileCount; }

 private:
  struct Input {
    AVFormatContext* ctx = nullptr;
    std::string path;
    AVdecChannel::Para para{};
    int videoIndex = -1;
    double videoTimeBase = 0;  // seconds per video time stamp
    int audioIndex = -1;
    int durationSec = -1;     // -1 when the file does not tell
    int nalLengthSize = 0;    // 4: length-prefixed packets; 0: start codes
    std::vector<uint8_t> paramSets;  // from the codec record, sent after every (re)start
  };

  int OpenFiles(const std::vector<std::string>& files, bool fifos);
  bool ToStartCodes(int k, AVPacket** pkt);  // false: the packet was dropped
  void SendAudio(int k, const AVPacket* pkt);
  void StartFifoThreads();
  void FifoReadThread(int k);
  void FifoFeedThread(int k);
  void TakeFifoPacket(int k, AVPacket* pkt);
  int OpenPhotos(const std::vector<std::string>& files);
  int SendJpeg(int k);
  int OpenInput(int k, const std::string& path, Input* in);
  void CloseInputs(Input* ins, int n);
  void CreateDecoders(int count, const AVdecChannel::Para* paras);
  void DestroyDecoders();
  void PlayerThread();
  void ReadOne(int k);
  void SendVideo(int k, uint8_t* data, int size);
  void SendParamSets(int k);
  void DrainRing(int k);
  void ShowChn(int k);
  void HideChn(int k);

  std::thread m_Thread;
  std::atomic<bool> m_bEndRequest{false};
  std::unique_ptr<player::PacketRing> m_Ring[kMaxFiles];
  Input m_In[kMaxFiles];
  AVdecChannel::Para m_SavedPara[kMaxFiles]{};
  AVdecChannel* m_pDecoder[kMaxFiles] = {nullptr, nullptr};
  std::atomic<int> m_State{kClosed};
  int m_Type = player::kMediaNone;
  int m_FileCount = 0;
  int m_PrevFileCount = 0;
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bSeek{false};
  std::atomic<int64_t> m_SeekTargetUs{0};
  std::atomic<double> m_CurTime[kMaxFiles];
  std::atomic<int> m_DurationSec[kMaxFiles];
  bool m_bDecodersCreated = false;
  int* m_pShowMarks;

  // Reader-thread state.
  bool m_NeedParamSets[kMaxFiles] = {true, true};
  int m_LastState[kMaxFiles] = {kClosed, kClosed};
  uint8_t m_AudioBuf[1024];
  uint32_t m_AudioLen = 0;
  uint32_t m_AudioSeq = 0;
  std::mutex m_AudioMutex;

  // The FIFO feeder.
  Fifo_Object* m_VideoFifoHandle[kMaxFiles] = {nullptr, nullptr};
  std::thread m_FifoReader[kMaxFiles];
  std::thread m_FifoFeeder[kMaxFiles];
  std::atomic<bool> m_bFifoEnd{false};
  // Packets handed to a FIFO and not yet taken out: the FIFO does not own them.
  std::mutex m_FifoPacketMutex;
  std::set<AVPacket*> m_FifoPackets[kMaxFiles];
};

#pragma once
// One file's decoding path in the media kit: video decoder -> scaler ->
// display channel of the HD main layer, and for the first file an audio
// decoder feeding both audio outputs (HDMI and analog).
#include "platform/mpi/mpi_adec.h"
#include "platform/mpi/mpi_vdec.h"
#include "platform/mpi/mpi_vgs.h"

class AVdecChannel {
 public:
  // What the player hands over for one file.
  struct Para {
    int s32VideoType;  // 96 H.264, 265 H.265, 26 JPEG, 1002 MJPEG
    int s32Chn;        // file number: 0 or 1
    int s32Width;
    int s32Height;
    int s32AudioType;  // 37 AAC, else 0
    int s32FrameRate;
  };

  explicit AVdecChannel(const Para* para);
  ~AVdecChannel();
  AVdecChannel(const AVdecChannel&) = delete;
  AVdecChannel& operator=(const AVdecChannel&) = delete;

  int init();
  int startAVdec();
  int sendVdecStream(const VDEC_STREAM_S* stream);
  int sendAdecStream(const AUDIO_STREAM_S* stream);
  int stopAVdec();
  void unInit();

  const Para& para() const { return m_Para; }
  const VDEC_CHN_ATTR_S& vdecAttr() const { return m_VdecAttr; }
  const ADEC_CHN_ATTR_S& adecAttr() const { return m_AdecAttr; }
  // Whether this channel plays sound (only the first file, never a photo).
  bool hasAudio() const;

 private:
  void destroyAudio();

  Para m_Para;
  VDEC_CHN_ATTR_S m_VdecAttr;
  ADEC_CHN_ATTR_S m_AdecAttr;
  ADEC_CHN m_AdChn;
  VGS_CHN_MODE_S m_VgsMode;
  int m_VoLayer;
  VGS_CHN m_VgsChn;
  bool m_AdecCreated;
};
static_assert(sizeof(AVdecChannel::Para) == 24, "the player's parameter block is six words");

// Audio frame length for a base of 1280 samples by audio payload type.
int AVdecAudioFrameLen(int payload);

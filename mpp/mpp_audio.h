#pragma once
// The audio devices of the media kit, set up once at start-up: input device
// 0 (the cameras' sound for the AAC encoders), analog output device 1 and
// the HDMI output device 3 (the sound of a recording being played).
#include "common/observer.h"
#include "platform/mpi/fy_comm_aio_dev.h"

class AudioModule : public Singleton<AudioModule> {
 public:
  // Writes the audio codec's register when the board has its register file.
  AudioModule();
  ~AudioModule() override = default;

  int InitAodev(int dev, unsigned rate);
  int InitHdmiAodev(int dev, unsigned rate);
  int InitAidev(int dev, unsigned rate);
  // Teardown the running system never performs.
  void unInitAodev(int dev);
  void unInitAidev(int dev);

  // Not used by the system: an audio encoder on input channel aiChn and
  // its removal, and the frame length of a payload for n samples.
  int createAenc(int aiDev, int aiChn, int aencChn, int payload);
  int destroyAenc(int aiDev, int aiChn, int aencChn);
  static int frameLen(int payload, int n);

  // The attribute words the kit gets (also for tests).
  static AIO_ATTR_S AiAttr(unsigned rate);
  static AIO_ATTR_S AoAttr(int dev, unsigned rate);
  static AIO_ATTR_S HdmiAttr(unsigned rate, int channels);

 private:
  int m_ChnCnt;
};

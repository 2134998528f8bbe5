#pragma once
// When the recorder starts, stops and rotates clips, by record mode: one pure
// rule over what the recorder knows at that moment. CRecordModule gathers a
// Situation under its start/stop lock, asks Decide and carries the steps out
// in their order. No thread, clock or file is looked at here.
#include <vector>

namespace rec {

// What the recorder is asked to act on.
enum class Event {
  kInit,          // Init, once the encoders run
  kCycle,         // a cycle of the record-mode thread
  kRecordKey,     // StartRecordByMask: REC or OK, a switch-over's restart
  kUserStop,      // StopAllRecord: STOP, a shutdown, the live picture's end
  kSuspend,       // SuspendAllRecord: the card went, is full or is being left
  kAutoRecord,    // SetAutoRecord: the cameras settled, a card is ready, the view shows
  kCardLowSpace,  // the card manager found nothing closed to delete on a card short of space
};

// What the recorder knows when it asks.
struct Situation {
  int mode = 0;            // RecordMode of the settings copy
  int clipSeconds = 0;     // the clip length of that mode
  int channelMask = 0;     // m_ChannelMask: bit 0 camera 1, bit 1 camera 2
  int channels = 2;        // cameras the recorder has
  bool initialised = false;
  int seconds[2] = {-1, -1};  // seconds in each camera's clip, -1 when it is not recording
  bool disabled[2] = {false, false};  // m_RecordDisable
  bool inSchedule = false;  // now is inside a timed window
  bool motion[2] = {false, false};  // motion seen (asked only of cameras not recording)
  int autoRecordDelay = 0;  // motion mode: cycles still to wait; negative: disarmed
  bool armed = false;       // m_Armed
  bool wanted = false;      // power-up: started and not stopped by the user since
  bool ending = false;      // the record-mode thread is asked to end
  bool resumeDue = false;   // a second has gone by since the last resume attempt (or there was none)
  bool cardHasRoom = false;  // the current card can take a new clip
  int onCard = 0;           // kCardLowSpace: the cameras recording onto that card (bits)
};

enum class Act {
  kStart,        // StartRecord(channel)
  kStartByMask,  // StartRecordByMask's start
  kResume,       // power-up: the start by the mask again, not asked for by anyone
  kStop,         // StopRecord(channel); 2 stops every camera
  kStopAll,      // StopAllRecord's stop: every camera, fresh clips of 2 s or less deleted
  kRotate,       // every camera stops and starts again at once; channel: the cameras to
                 // start (bits), or kByMask
  kCountDown,    // motion mode: one cycle less to wait
};

struct Step {
  static constexpr int kByMask = -1;
  Act act;
  int channel;
  bool operator==(const Step& o) const { return act == o.act && channel == o.channel; }
};

struct Decision {
  std::vector<Step> steps;  // in the order they are carried out
  bool armed = false;       // m_Armed from now on
  bool wanted = false;      // the power-up recording is wanted from now on
  bool resumeTried = false;  // a resume was due and looked at: the next waits a second
};

Decision Decide(const Situation& s, Event e);

}  // namespace rec

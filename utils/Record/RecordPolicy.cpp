#include "utils/Record/RecordPolicy.h"

#include "config/SystemConfig.h"

namespace rec {

namespace {

constexpr int kAll = 2;  // StopRecord's every camera

bool MaskIsCameras(int mask) { return mask >= 0 && mask <= 3; }

int Longest(const Situation& s) {
  int best = -1;
  for (int ch = 0; ch < s.channels; ++ch)
    if (s.seconds[ch] > best) best = s.seconds[ch];
  return best;
}

bool AnyRecording(const Situation& s) { return Longest(s) >= 0; }

// A camera of the mask that may record and does not.
bool CameraMissing(const Situation& s) {
  if (s.channelMask < 1 || s.channelMask > 3) return false;
  for (int ch = 0; ch < s.channels; ++ch)
    if ((s.channelMask & (1 << ch)) && s.seconds[ch] < 0 && !s.disabled[ch]) return true;
  return false;
}

// Manual and power-up: the clips rotate at their length; in the power-up
// mode a camera of the mask found not recording while the recording is
// wanted (the card came back or has room again, a camera came back, a
// start did not take) is started again, at most once a second.
void ManualOrPowerUpCycle(const Situation& s, Decision* d) {
  if (AnyRecording(s) && Longest(s) >= s.clipSeconds) {
    d->steps.push_back({Act::kRotate, Step::kByMask});
    return;
  }
  if (s.mode != kRecordPowerUp || !s.wanted || s.ending || !CameraMissing(s) || !s.resumeDue) return;
  d->resumeTried = true;
  if (s.cardHasRoom) d->steps.push_back({Act::kResume, 0});
}

// Timed: inside a window the clips rotate at their length; outside it the
// recording stops (as STOP does); a window's start starts it by the mask.
void TimedCycle(const Situation& s, Decision* d) {
  if (!AnyRecording(s)) {
    if (s.inSchedule) d->steps.push_back({Act::kStartByMask, 0});
    return;
  }
  const bool reached = Longest(s) >= s.clipSeconds;
  if (reached && s.inSchedule) {
    d->steps.push_back({Act::kRotate, Step::kByMask});
    return;
  }
  if (reached) d->steps.push_back({Act::kStop, kAll});
  if (!s.inSchedule) {
    d->steps.push_back({Act::kStopAll, 0});
    d->armed = false;
    d->wanted = false;
  }
}

// Motion: after the delay, each camera not recording starts on its motion,
// and each recording one stops at the motion clip length.
void MotionCycle(const Situation& s, Decision* d) {
  if (s.autoRecordDelay > 0) {
    d->steps.push_back({Act::kCountDown, 0});
    return;
  }
  if (s.autoRecordDelay < 0 || !s.armed) return;
  for (int ch = 0; ch < s.channels; ++ch) {
    if (s.seconds[ch] < 0 && s.motion[ch]) d->steps.push_back({Act::kStart, ch});
    if (s.seconds[ch] >= s.clipSeconds) d->steps.push_back({Act::kStop, ch});
  }
}

}  // namespace

Decision Decide(const Situation& s, Event e) {
  Decision d;
  d.armed = s.armed;
  d.wanted = s.wanted;
  const bool powerUp = s.mode == kRecordPowerUp;
  switch (e) {
    case Event::kInit:
      d.armed = powerUp;
      d.wanted = false;
      break;
    case Event::kRecordKey:
      // Wanted again until the user stops it.
      if (s.initialised && powerUp && MaskIsCameras(s.channelMask)) d.wanted = true;
      d.steps.push_back({Act::kStartByMask, 0});
      break;
    case Event::kUserStop:
      d.steps.push_back({Act::kStopAll, 0});
      d.armed = false;
      d.wanted = false;
      break;
    case Event::kSuspend:
      // Not the user's stop: in the power-up mode the recording stays wanted,
      // also when its start was not made yet (a card full at start-up).
      d.steps.push_back({Act::kStopAll, 0});
      if (s.initialised && powerUp && s.armed) d.wanted = true;
      d.armed = false;
      break;
    case Event::kAutoRecord:
      if (powerUp && s.armed) {
        // Once the cameras are known, the start is kept up from here on.
        if (s.initialised && MaskIsCameras(s.channelMask)) d.wanted = true;
        d.steps.push_back({Act::kStartByMask, 0});
      } else if (s.mode == kRecordTimed || s.mode == kRecordMotion) {
        d.armed = true;
      }
      break;
    case Event::kCardLowSpace:
      // Motion mode starts each camera on its own motion: only those
      // recording go on. The other modes go on by the mask, as at the clip
      // length.
      if (s.onCard) d.steps.push_back({Act::kRotate, s.mode == kRecordMotion ? s.onCard : Step::kByMask});
      break;
    case Event::kCycle:
      if (s.mode == kRecordManual || s.mode == kRecordPowerUp) ManualOrPowerUpCycle(s, &d);
      else if (s.mode == kRecordTimed) TimedCycle(s, &d);
      else if (s.mode == kRecordMotion) MotionCycle(s, &d);
      break;
  }
  return d;
}

}  // namespace rec

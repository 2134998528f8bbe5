// The recorder's rule, as tables: what each record mode does at a cycle of
// the record-mode thread, and what each start and stop asked of the recorder
// does to its power-up resume. No thread, clock or card.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "config/SystemConfig.h"
#include "utils/Record/RecordPolicy.h"

namespace rec {
// gtest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// Step. The names are indexed by the numeric value of the act, so their order must follow the Act
// enum; a resume step on channel 0 prints as "Resume(0)".
void PrintTo(const Step& s, std::ostream* os) {
  static const char* const kNames[] = {"Start", "StartByMask", "Resume", "Stop", "StopAll", "Rotate", "CountDown"};
  *os << kNames[int(s.act)] << "(" << s.channel << ")";
}
}  // namespace rec

namespace {

using rec::Act;
using rec::Event;
using rec::Situation;
using rec::Step;

constexpr int kMask = Step::kByMask;
// As the channel of a stop step this means both cameras: it is one past the camera indices 0 and
// 1.
constexpr int kAll = 2;
constexpr int kUnknownCameras = 0xFFFF;  // m_ChannelMask before the cameras are known

// What a row expects of a boolean after the decision, told relative to the value it had going in.
enum Flag { kSame, kSet, kCleared };

// One case: a mode, a change to the base situation, and the decision expected. Row names count
// cameras from 1 while the arrays count from 0, so "camera 2" is index 1.
struct Row {
  const char* what;
  int mode;
  // Lambdas without captures convert to this plain function pointer; nullptr leaves the base
  // situation as it is.
  void (*set)(Situation&);
  std::vector<Step> steps;
  // A row that leaves these out still checks something: that neither flag moved. The initialisers
  // are positional, so a row expecting a resume attempt has to spell out kSame, kSame before its
  // true.
  Flag armed = kSame, wanted = kSame;
  bool resumeTried = false;
};

// Both cameras with a signal, a card with room, clips of a minute (ten
// seconds in the motion mode), nothing recording; armed as Init leaves it.
Situation Base(int mode) {
  // Fields not assigned here, such as seconds, wanted and motion, keep the defaults of Situation.
  // Rows that set no seconds count on a negative default, because 0 already means recording: the
  // row "power-up: both record" sets 1 and 0 and expects no resume.
  Situation s;
  s.mode = mode;
  s.clipSeconds = mode == kRecordMotion ? 10 : 60;
  s.channelMask = 3;
  s.initialised = true;
  s.armed = mode == kRecordPowerUp;
  s.cardHasRoom = true;
  s.resumeDue = true;
  return s;
}

// The steps are compared as a whole list, so a missing, extra or reordered step fails the row.
void Check(const Row& row, Event e) {
  Situation s = Base(row.mode);
  if (row.set) row.set(s);
  const rec::Decision d = rec::Decide(s, e);
  EXPECT_EQ(d.steps, row.steps);
  // The flag is compared with the situation after the row's change, not with the base. A row that
  // sets armed to false and expects kSame therefore requires false, even where Base had armed it.
  auto expect = [](Flag f, bool before) { return f == kSame ? before : f == kSet; };
  EXPECT_EQ(d.armed, expect(row.armed, s.armed)) << "armed";
  EXPECT_EQ(d.wanted, expect(row.wanted, s.wanted)) << "wanted";
  EXPECT_EQ(d.resumeTried, row.resumeTried) << "resume tried";
}

void CheckRows(const std::vector<Row>& rows, Event e) {
  for (const Row& row : rows) {
    // The trace puts the row's name on each failure. The checks are EXPECTs, so one failing row
    // does not keep the later ones from running.
    SCOPED_TRACE(row.what);
    Check(row, e);
  }
}

// The limit is inclusive: with a clip of 60 seconds, 59 lets the clip go on while 60 and 61
// rotate, and one camera reaching it is enough to rotate by the mask. A resume needs an enabled
// camera of a known mask that is not recording. Its step carries channel 0 even when only the
// second camera is back, and resumeTried is set even if a full card leaves no step to do.
TEST(RecordPolicy, ManualAndPowerUpCyclesRotateAtTheClipLengthAndPowerUpResumes) {
  CheckRows({
          {"manual: both record, under the clip length", kRecordManual,
           [](Situation& s) { s.seconds[0] = 59, s.seconds[1] = 30; }, {}},
          {"manual: one camera reached the clip length: both rotate, by the mask", kRecordManual,
           [](Situation& s) { s.seconds[0] = 60, s.seconds[1] = 59; }, {{Act::kRotate, kMask}}},
          {"manual: the only recording camera reached it", kRecordManual,
           [](Situation& s) { s.seconds[1] = 61; }, {{Act::kRotate, kMask}}},
          {"manual: nothing records: nothing starts by itself", kRecordManual,
           [](Situation& s) { s.wanted = true; }, {}},
          {"power-up: reached the clip length", kRecordPowerUp,
           [](Situation& s) { s.wanted = true, s.seconds[0] = 60, s.seconds[1] = 60; }, {{Act::kRotate, kMask}}},
          {"power-up: a camera of the mask does not record: resumed", kRecordPowerUp,
           [](Situation& s) { s.wanted = true, s.seconds[1] = 10; }, {{Act::kResume, 0}}, kSame, kSame, true},
          {"power-up: no card with room: the attempt counts, nothing starts", kRecordPowerUp,
           [](Situation& s) { s.wanted = true, s.cardHasRoom = false; }, {}, kSame, kSame, true},
          {"power-up: the last attempt was under a second ago", kRecordPowerUp,
           [](Situation& s) { s.wanted = true, s.resumeDue = false; }, {}},
          {"power-up: the user stopped it", kRecordPowerUp, [](Situation& s) { s.wanted = false; }, {}},
          {"power-up: the cameras are not known yet", kRecordPowerUp,
           [](Situation& s) { s.wanted = true, s.channelMask = kUnknownCameras; }, {}},
          {"power-up: no camera has a signal", kRecordPowerUp,
           [](Situation& s) { s.wanted = true, s.channelMask = 0; }, {}},
          {"power-up: the camera not recording has no signal", kRecordPowerUp,
           [](Situation& s) { s.wanted = true, s.channelMask = 1, s.seconds[0] = 5; }, {}},
          {"power-up: the camera not recording is switched off", kRecordPowerUp,
           [](Situation& s) { s.wanted = true, s.disabled[1] = true, s.seconds[0] = 5; }, {}},
          {"power-up: camera 2 alone came back", kRecordPowerUp,
           [](Situation& s) { s.wanted = true, s.channelMask = 2; }, {{Act::kResume, 0}}, kSame, kSame, true},
          {"power-up: the record-mode thread is ending", kRecordPowerUp,
           [](Situation& s) { s.wanted = true, s.ending = true; }, {}},
          {"power-up: both record", kRecordPowerUp,
           [](Situation& s) { s.wanted = true, s.seconds[0] = 1, s.seconds[1] = 0; }, {}},
      },
      Event::kCycle);
}

// Whether timed recording is armed does not matter for a start inside the window. Outside it, a
// running recording is stopped at whatever length and both flags are cleared; if the clip length
// is reached in the same cycle, the stop of both cameras comes first and the full stop second.
TEST(RecordPolicy, TimedCycleFollowsTheWindow) {
  CheckRows({
          {"inside, recording under the clip length", kRecordTimed,
           [](Situation& s) { s.inSchedule = true, s.seconds[0] = s.seconds[1] = 10; }, {}},
          {"inside, the clip length reached: rotated", kRecordTimed,
           [](Situation& s) { s.inSchedule = true, s.seconds[0] = 60, s.seconds[1] = 59; }, {{Act::kRotate, kMask}}},
          {"outside, recording: stopped as by STOP", kRecordTimed,
           [](Situation& s) { s.armed = true, s.seconds[0] = s.seconds[1] = 10; }, {{Act::kStopAll, 0}}, kCleared,
           kCleared},
          {"outside, the clip length reached as well: stopped, then as by STOP", kRecordTimed,
           [](Situation& s) { s.seconds[0] = 60; }, {{Act::kStop, kAll}, {Act::kStopAll, 0}}, kCleared, kCleared},
          {"inside, nothing records: started by the mask, armed or not", kRecordTimed,
           [](Situation& s) { s.inSchedule = true, s.armed = false; }, {{Act::kStartByMask, 0}}},
          {"outside, nothing records", kRecordTimed, [](Situation& s) { s.armed = true; }, {}},
      },
      Event::kCycle);
}

// Here the cameras are judged one by one, in index order, against the base's ten seconds: 10 stops
// a camera, 9 does not. A positive delay yields only the countdown even with motion present, and a
// negative one suppresses everything, including the stop of a camera already at 10.
TEST(RecordPolicy, MotionCycleStartsEachCameraOnItsMotionForTheMotionClipLength) {
  CheckRows({
          {"the delay counts down first", kRecordMotion,
           [](Situation& s) { s.armed = true, s.autoRecordDelay = 30, s.motion[0] = true; }, {{Act::kCountDown, 0}}},
          {"after the delay, not armed", kRecordMotion,
           [](Situation& s) { s.motion[0] = s.motion[1] = true; }, {}},
          {"disarmed by a negative delay", kRecordMotion,
           [](Situation& s) { s.armed = true, s.autoRecordDelay = -1, s.motion[0] = true, s.seconds[1] = 10; }, {}},
          {"motion on camera 1", kRecordMotion, [](Situation& s) { s.armed = true, s.motion[0] = true; },
           {{Act::kStart, 0}}},
          {"motion on both", kRecordMotion, [](Situation& s) { s.armed = true, s.motion[0] = s.motion[1] = true; },
           {{Act::kStart, 0}, {Act::kStart, 1}}},
          {"camera 1 reached the motion clip length while camera 2 moves", kRecordMotion,
           [](Situation& s) { s.armed = true, s.seconds[0] = 10, s.motion[1] = true; },
           {{Act::kStop, 0}, {Act::kStart, 1}}},
          {"recording under the motion clip length", kRecordMotion,
           [](Situation& s) { s.armed = true, s.seconds[0] = 9, s.seconds[1] = 0; }, {}},
          {"the card's room plays no part", kRecordMotion,
           [](Situation& s) { s.armed = true, s.cardHasRoom = false, s.motion[1] = true; }, {{Act::kStart, 1}}},
      },
      Event::kCycle);
}

// A user stop and a suspend both yield StopAll and clear armed in the power-up mode, and differ in
// wanted. The stop clears it, so no later cycle resumes; the suspend sets it if armed was still on
// and otherwise leaves it alone, so a user's earlier stop survives a suspend.
TEST(RecordPolicy, StartsAndStopsAskedForSetWhetherPowerUpRecordingIsWanted) {
  struct EventRows {
    Event e;
    std::vector<Row> rows;
  };
  // A start by key or by auto-record marks recording as wanted only once the channel mask is
  // known; with 0xFFFF the start step is still given but the flag stays. The low-space rows rotate
  // at 5 seconds, far below the clip length, because the card and not the length is the reason.
  const EventRows table[] = {
      {Event::kInit,
       {
           {"power-up: armed, and nothing is wanted yet", kRecordPowerUp,
            [](Situation& s) { s.armed = false, s.wanted = true; }, {}, kSet, kCleared},
           {"manual: not armed", kRecordManual, [](Situation& s) { s.armed = true; }, {}, kCleared, kCleared},
           {"motion: armed only once asked to record", kRecordMotion, [](Situation& s) { s.armed = true; }, {},
            kCleared, kCleared},
       }},
      {Event::kRecordKey,
       {
           {"power-up, cameras known: wanted until STOP", kRecordPowerUp, nullptr, {{Act::kStartByMask, 0}}, kSame,
            kSet},
           {"power-up, cameras not known yet", kRecordPowerUp,
            [](Situation& s) { s.channelMask = kUnknownCameras; }, {{Act::kStartByMask, 0}}},
           {"power-up, not initialised", kRecordPowerUp, [](Situation& s) { s.initialised = false; },
            {{Act::kStartByMask, 0}}},
           {"manual", kRecordManual, nullptr, {{Act::kStartByMask, 0}}},
       }},
      {Event::kUserStop,
       {
           {"power-up: nothing resumes until the next start", kRecordPowerUp,
            [](Situation& s) { s.wanted = true, s.seconds[0] = 100; }, {{Act::kStopAll, 0}}, kCleared, kCleared},
           {"timed", kRecordTimed, [](Situation& s) { s.armed = true; }, {{Act::kStopAll, 0}}, kCleared},
       }},
      {Event::kSuspend,
       {
           {"power-up, armed: wanted, also before its start was made", kRecordPowerUp, nullptr,
            {{Act::kStopAll, 0}}, kCleared, kSet},
           {"power-up, started again by REC after a STOP: still wanted", kRecordPowerUp,
            [](Situation& s) { s.armed = false, s.wanted = true; }, {{Act::kStopAll, 0}}},
           {"power-up, stopped by the user: stays stopped", kRecordPowerUp, [](Situation& s) { s.armed = false; },
            {{Act::kStopAll, 0}}},
           {"power-up, not initialised", kRecordPowerUp, [](Situation& s) { s.initialised = false; },
            {{Act::kStopAll, 0}}, kCleared},
           {"manual", kRecordManual, nullptr, {{Act::kStopAll, 0}}},
       }},
      {Event::kAutoRecord,
       {
           {"power-up, armed, cameras known: started and wanted", kRecordPowerUp, nullptr,
            {{Act::kStartByMask, 0}}, kSame, kSet},
           {"power-up, armed, cameras not known yet: nothing wanted", kRecordPowerUp,
            [](Situation& s) { s.channelMask = kUnknownCameras; }, {{Act::kStartByMask, 0}}},
           {"power-up after a STOP: nothing", kRecordPowerUp, [](Situation& s) { s.armed = false; }, {}},
           {"timed: armed", kRecordTimed, nullptr, {}, kSet},
           {"motion: armed", kRecordMotion, nullptr, {}, kSet},
           {"manual: nothing", kRecordManual, nullptr, {}},
       }},
      {Event::kCardLowSpace,
       {
           {"no clip recorded onto that card", kRecordPowerUp, [](Situation& s) { s.seconds[0] = 5; }, {}},
           {"power-up: both cameras rotate by the mask", kRecordPowerUp,
            [](Situation& s) { s.onCard = 1, s.seconds[0] = 5; }, {{Act::kRotate, kMask}}},
           {"motion: only the cameras recording go on", kRecordMotion,
            [](Situation& s) { s.onCard = 2, s.seconds[1] = 5; }, {{Act::kRotate, 2}}},
       }},
  };
  for (const EventRows& t : table) {
    // This adds the event's number to the trace, outside the row name that CheckRows adds, since
    // similar row names recur under several events.
    SCOPED_TRACE(int(t.e));
    CheckRows(t.rows, t.e);
  }
}

// Over every mix of the inputs a cycle looks at: the user's stop in the
// power-up mode is never undone by a cycle, and no clip is cut before its
// length other than by a timed window's end.
TEST(RecordPolicy, ACycleNeverUndoesTheUsersStopNorCutsAClipShort) {
  // The values sit on the edges: not recording, just started, one second below the limit, and at
  // it. With five masks and 64 bit patterns this makes 5120 situations for each mode.
  const int seconds[] = {-1, 0, 59, 60};
  const int masks[] = {0, 1, 2, 3, kUnknownCameras};
  for (int mode = kRecordManual; mode <= kRecordMotion; ++mode)
    for (int s0 : seconds)
      for (int s1 : seconds)
        for (int mask : masks)
          for (int bits = 0; bits < 64; ++bits) {
            Situation s = Base(mode);
            // Base gives the motion mode ten seconds; one limit for all modes lets 59 and 60 fall
            // on either side of it everywhere.
            s.clipSeconds = 60;
            s.seconds[0] = s0, s.seconds[1] = s1;
            s.channelMask = mask;
            // This stands for the user's stop: no cycle may turn it back on, whatever the other
            // inputs are.
            s.wanted = false;
            // Each bit drives one input. For example, 37 is 32 + 4 + 1: armed, a card with room,
            // and motion on the second camera, with the rest off.
            s.armed = bits & 1;
            s.inSchedule = bits & 2;
            s.cardHasRoom = bits & 4;
            s.resumeDue = bits & 8;
            // Motion is offered only to a camera that is not recording, so a bit set together with
            // seconds of 0 or more has no effect.
            s.motion[0] = (bits & 16) && s0 < 0;
            s.motion[1] = (bits & 32) && s1 < 0;
            const rec::Decision d = rec::Decide(s, Event::kCycle);
            SCOPED_TRACE(testing::Message() << "mode " << mode << " seconds " << s0 << "," << s1 << " mask " << mask
                                            << " bits " << bits);
            EXPECT_FALSE(d.wanted);
            for (const Step& step : d.steps) {
              if (mode == kRecordPowerUp) {
                EXPECT_NE(step.act, Act::kResume);
              }
              const bool cuts = step.act == Act::kStop || step.act == Act::kStopAll || step.act == Act::kRotate;
              // Either camera at the limit justifies a cut, because a rotation by the mask takes
              // both: with 60 and 0, the second clip is cut along with the first.
              const bool reached = s0 >= 60 || s1 >= 60;
              // A timed recording outside its window is left out, as it has to stop there at any
              // length.
              if (cuts && !(mode == kRecordTimed && !s.inSchedule)) {
                EXPECT_TRUE(reached);
              }
            }
          }
}

}  // namespace

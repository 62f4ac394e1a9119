#pragma once

// The desktop loop's schedule: passes on a fixed 60-per-second absolute schedule, sleeping out
// each slot when ahead and drawing only every catchUpDrawInterval-th pass when behind. (The
// page's schedule, seen from the display's frames, is app/web/page_schedule.h.)

#include <cstdint>

/// Length of one simulation step, in seconds: passes run on a fixed 60-per-second schedule.
inline constexpr double stepSeconds = 1.0 / 60.0;

/// While the loop is behind, only the pass after one whose counter is a multiple of this draws.
inline constexpr std::uint32_t catchUpDrawInterval = 4;

/// What the pacing step decides at the end of a pass.
struct PacingDecision {
  double sleepSeconds;   // how long to sleep now; 0 when the pass ended on or after its slot
  bool renderThisFrame;  // the flag for the next pass: whether it draws
};

/// The pacing rule for a pass numbered `frameCounter` whose slot ends at `nextFrameTime`
/// (already advanced by stepSeconds) with the clock at `now`, both in seconds. Ahead of
/// schedule: sleep out the slot and draw next. On time or behind: no sleep, and the next
/// pass draws only after a pass whose counter is a multiple of catchUpDrawInterval.
PacingDecision decidePacing(double nextFrameTime, double now, std::uint32_t frameCounter);

/// What the desktop loop carries from one pass to the next.
struct LoopSchedule {
  double nextFrameTime;         // when the slot of the last pass run ends, in seconds
  bool renderThisFrame = true;  // whether the pass about to run draws
};

/// One pass of the desktop loop: `pass(renderThisFrame)` runs the pass, drawing it when
/// asked, and returns its frameCounter; then the slot's end moves on one step (it only ever
/// grows by whole steps: the schedule is absolute), and `sleep(seconds)` sleeps out the slot
/// when the loop is ahead of `clock()` (seconds).
template <class Pass, class Clock, class Sleep>
PacingDecision runLoopPass(LoopSchedule& schedule, Pass&& pass, Clock&& clock, Sleep&& sleep) {
  const std::uint32_t frameCounter = pass(schedule.renderThisFrame);
  schedule.nextFrameTime += stepSeconds;
  const PacingDecision pacing = decidePacing(schedule.nextFrameTime, clock(), frameCounter);
  if (pacing.sleepSeconds > 0.0) sleep(pacing.sleepSeconds);
  schedule.renderThisFrame = pacing.renderThisFrame;
  return pacing;
}

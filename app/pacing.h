#pragma once

#include <cstdint>

/// Length of one simulation step, in seconds: passes run on a fixed 60-per-second schedule.
inline constexpr double stepSeconds = 1.0 / 60.0;

/// While the loop is behind, only the pass after one whose counter is a multiple of this draws.
inline constexpr std::uint32_t catchUpDrawInterval = 4;

/// What the pacing step decides at the end of a pass.
struct PacingDecision {
  double sleepSeconds;  // how long to sleep now; 0 when the pass ended on or after its slot
  bool renderNextPass;  // whether the next pass draws
};

/// The pacing rule for a pass numbered `frameCounter` whose slot ends at `nextFrameTime`
/// (already advanced by stepSeconds) with the clock at `now`, both in seconds. Ahead of
/// schedule: sleep out the slot and draw next. On time or behind: no sleep, and the next
/// pass draws only after a pass whose counter is a multiple of catchUpDrawInterval.
PacingDecision decidePacing(double nextFrameTime, double now, std::uint32_t frameCounter);

/// The browser's form of the schedule. The page calls back once per displayed frame, and every
/// pass whose slot has begun by `now` runs in that callback: returns how many, and moves
/// `nextFrameTime` (when the slot of the last pass run ends, in seconds, as in the desktop
/// loop) past them by repeated addition of stepSeconds. None is dropped however many are due.
std::uint32_t takeDuePasses(double& nextFrameTime, double now);

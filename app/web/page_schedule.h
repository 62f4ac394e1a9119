#pragma once

// The page's schedule: the browser calls back once per displayed frame, and each callback
// runs the passes that are due on the same absolute 60-per-second schedule as the desktop
// loop (stepSeconds), drawing once.

#include <cstdint>

#include "app/pacing.h"

/// The browser's form of the schedule, seen from the display's frames: the page calls back
/// once per displayed frame and runs there the passes that are due.
struct PageSchedule {
  double nextSlotStart = 0.0;   // when the next pass's slot begins: the end of the last one's
  double frameInterval = 0.0;   // the display's frame interval as estimated so far; 0: unknown
  double lastFrameTime = -1.0;  // when the last frame callback came; negative: none yet
  double sinceLastFrame = 0.0;  // the time between the last two callbacks, at most 0.25 s
  double phaseShift = 0.0;      // how far the phase lock has moved the schedule, seconds
};

/// A backlog longer than this, in seconds (the main thread blocked, a laptop asleep), is not
/// worked off: the schedule resumes from now, as after a hidden page.
inline constexpr double maxBacklogSeconds = 1.0;

/// The most a frame callback spends running passes beyond its share (framePassShare), in
/// seconds; a backlog within maxBacklogSeconds is worked off over the following frames, no
/// pass dropped.
inline constexpr double passBudgetSeconds = 0.008;

/// The start of a frame callback at `now`, in seconds: refines the frame interval, resumes the
/// schedule from now after a gap longer than maxBacklogSeconds, and returns the horizon: the
/// passes whose slot begins by it run in this frame. It lies half a frame ahead of now, and
/// on a display within a few per cent of 60 Hz the slot starts are drawn towards the frame
/// times (phase-locked, by at most half a step either way, so that late frames on a busy
/// machine cannot slow the schedule), so a callback's jitter never moves a slot's start
/// across a horizon: every frame runs exactly one pass. At every rate the absolute
/// 60-per-second schedule holds on average.
double beginPageFrame(PageSchedule& schedule, double now);

/// The passes a frame runs whatever they cost: those the time since the last frame holds (up
/// to 0.25 s of them), and one more; only a backlog beyond them waits for the budget. So a slow
/// machine keeps 60 a second, and only a blocked page spreads its catching up over frames.
std::uint32_t framePassShare(const PageSchedule& schedule);

/// Takes the next pass if its slot begins by `horizon`, moving nextSlotStart on by one step
/// (repeated addition, as the desktop loop moves nextFrameTime); false when none is due.
bool takeNextPass(PageSchedule& schedule, double horizon);

/// Whether a frame callback that has run `ran` passes, `elapsedSeconds` after it began, may
/// run another due one: always within its share (framePassShare), beyond it only while it
/// has spent less than passBudgetSeconds, so that no callback keeps the page from answering.
bool frameMayRunAnotherPass(const PageSchedule& schedule, std::uint32_t ran, double elapsedSeconds);

/// What one frame callback did.
struct PageFrame {
  std::uint32_t ran;    // passes run
  double horizon;       // the passes whose slot began by this time, in seconds, were due
  double spentSeconds;  // from the callback's start to its last look at the clock
};

/// One frame callback at `now`, in seconds: calls `pass()` for each pass that is due and
/// that the frame may run, reading `clock()` (seconds, the clock `now` came from) for the
/// time it has spent.
template <class Clock, class Pass>
PageFrame runPageFrame(PageSchedule& schedule, double now, Clock&& clock, Pass&& pass) {
  PageFrame frame{0, beginPageFrame(schedule, now), 0.0};
  while (true) {
    frame.spentSeconds = clock() - now;
    if (!frameMayRunAnotherPass(schedule, frame.ran, frame.spentSeconds) || !takeNextPass(schedule, frame.horizon)) {
      return frame;
    }
    pass();
    ++frame.ran;
  }
}

/// Restarts the schedule at `now`, after the page was hidden: no backlog, no frame interval
/// from the pause.
void resumePageSchedule(PageSchedule& schedule, double now);

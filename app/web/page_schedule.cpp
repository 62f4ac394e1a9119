#include "app/web/page_schedule.h"

#include <algorithm>
#include <cmath>

namespace {

// Frame intervals outside these bounds, in seconds, are pauses or bursts, not the display.
constexpr double shortestFrame = 0.002;
constexpr double longestFrame = 0.1;
// Weight of the newest interval in the running estimate.
constexpr double intervalWeight = 0.1;
// A display this close to 60 Hz, relatively, has the schedule locked to its phase: each frame
// moves the slot starts this share of the way towards the frame times.
constexpr double lockRange = 0.03;
constexpr double lockGain = 0.1;
// The longest time between frames whose passes a frame runs whatever they cost: a machine
// that draws four frames a second still keeps up; a longer gap is a blocked page.
constexpr double longestSharedGap = 0.25;

}  // namespace

double beginPageFrame(PageSchedule& schedule, double now) {
  schedule.sinceLastFrame = 0.0;
  if (schedule.lastFrameTime >= 0.0) {
    const double interval = now - schedule.lastFrameTime;
    schedule.sinceLastFrame = std::clamp(interval, 0.0, longestSharedGap);
    if (interval >= shortestFrame && interval <= longestFrame) {
      schedule.frameInterval = schedule.frameInterval == 0.0
                                   ? interval
                                   : schedule.frameInterval + intervalWeight * (interval - schedule.frameInterval);
    }
  }
  schedule.lastFrameTime = now;
  const double lead = schedule.nextSlotStart - now;  // where the next slot starts, from now
  if (-lead > maxBacklogSeconds) {
    schedule.nextSlotStart = now;
    schedule.phaseShift = 0.0;
  } else if (std::abs(schedule.frameInterval / stepSeconds - 1.0) < lockRange &&
             std::abs(lead) < schedule.frameInterval / 2.0) {
    // Slot starts on the frame times keep them half a frame from either horizon. The shift
    // stays within half a step of the absolute schedule: a phase, never a rate.
    const double shift = std::clamp(schedule.phaseShift - lockGain * lead, -stepSeconds / 2.0, stepSeconds / 2.0);
    schedule.nextSlotStart += shift - schedule.phaseShift;
    schedule.phaseShift = shift;
  }
  return now + schedule.frameInterval / 2.0;
}

std::uint32_t framePassShare(const PageSchedule& schedule) {
  return static_cast<std::uint32_t>(std::ceil(schedule.sinceLastFrame / stepSeconds)) + 1;
}

bool takeNextPass(PageSchedule& schedule, double horizon) {
  // The next pass's slot begins where the last one's ends.
  if (schedule.nextSlotStart > horizon) return false;
  schedule.nextSlotStart += stepSeconds;
  return true;
}

bool frameMayRunAnotherPass(const PageSchedule& schedule, std::uint32_t ran, double elapsedSeconds) {
  return ran < framePassShare(schedule) || elapsedSeconds < passBudgetSeconds;
}

void resumePageSchedule(PageSchedule& schedule, double now) {
  schedule.nextSlotStart = now;
  schedule.phaseShift = 0.0;
  schedule.lastFrameTime = -1.0;
}

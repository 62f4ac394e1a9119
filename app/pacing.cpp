#include "app/pacing.h"

PacingDecision decidePacing(double nextFrameTime, double now, std::uint32_t frameCounter) {
  const double ahead = nextFrameTime - now;
  if (ahead > 0.0) return PacingDecision{ahead, true};
  // Behind: passes run back to back, every step still simulated; only drawing is thinned.
  return PacingDecision{0.0, frameCounter % catchUpDrawInterval == 0};
}

std::uint32_t takeDuePasses(double& nextFrameTime, double now) {
  std::uint32_t due = 0;
  // The next pass's slot begins where the last one's ends.
  while (nextFrameTime <= now) {
    nextFrameTime += stepSeconds;
    ++due;
  }
  return due;
}

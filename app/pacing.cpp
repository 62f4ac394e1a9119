#include "app/pacing.h"

PacingDecision decidePacing(double nextFrameTime, double now, std::uint32_t frameCounter) {
  const double ahead = nextFrameTime - now;
  if (ahead > 0.0) return PacingDecision{ahead, true};
  // Behind: passes run back to back, every step still simulated; only drawing is thinned.
  return PacingDecision{0.0, frameCounter % catchUpDrawInterval == 0};
}

#pragma once

#include "app/run.h"

/// Runs passes until the window is closed or Escape is held: one simulation step a pass on a
/// fixed 60-per-second schedule, drawing every pass on schedule and one in four behind it.
/// Needs a started `run`; leaves it to be ended.
void runFrameLoop(Run& run);

#pragma once

#include <GLFW/glfw3.h>

#include "sim/random.h"

/// Runs passes until the window is closed or Escape is held: one simulation step a pass on a
/// fixed 60-per-second schedule, drawing every pass on schedule and one in four behind it.
/// Needs `window` open with its context current and the fixed OpenGL state set; owns and
/// releases the textures and the particles. `random` feeds the emitter.
void runFrameLoop(GLFWwindow* window, RandomSource& random);

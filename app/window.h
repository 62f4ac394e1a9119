#pragma once

#include <GLFW/glfw3.h>

#include "sim/pointer.h"

/// Opens the 960 by 540 window titled "Fluid simulator" with an RGBA framebuffer of 8 bits
/// a channel, no depth or stencil, 4 samples, not resizable, and makes its context current.
/// Needs an initialised GLFW; returns null when no such window can be opened, or when its
/// framebuffer cannot hold the renderer's field (the window is then destroyed again).
GLFWwindow* openWindow();

/// The mouse as the last event processing left it: the position in whole window pixels
/// (floored), and the left and right buttons.
PointerInput readPointer(GLFWwindow* window);

#pragma once

#include <cstdint>
#include <string>

#include <GLFW/glfw3.h>

#include "render/gl.h"
#include "sim/pointer.h"
#include "sim/random.h"
#include "sim/simulation.h"

/// What a run owns from its start to its end: the window, the two textures, the particles
/// and the emitter's generator, and the count of passes begun.
struct Run {
  GLFWwindow* window = nullptr;
  GLuint screenTexture = 0;   // the screen copy, created first
  GLuint falloffTexture = 0;  // the falloff sprite
  Simulation simulation;
  RandomSource random{};
  std::uint32_t frameCounter = 0;  // passes begun; the emitter reads it modulo 4
};

/// How starting a run ended.
enum class StartStatus { started, noGlfw, noWindow };

/// What the window program prints on standard output when it cannot start, one line ending
/// in a newline; empty for StartStatus::started.
const char* startFailureMessage(StartStatus status);

/// What a person can do when the window does not open, a sentence in two lines after the
/// program's name or "it": the program needs OpenGL, which the graphics driver provides.
inline constexpr const char* openGlAdvice[] = {"needs OpenGL, which the graphics driver provides:",
                                               "install or update the graphics driver, then start it again."};

/// The start failure's message for a person, what a message box shows: startFailureMessage;
/// when the window did not open, openGlAdvice as one sentence; then, as detail, the window
/// library's `reason` (its last error; may be null), which may only be what followed from
/// the cause.
std::string startFailureReport(StartStatus status, const char* reason);

/// Starts a run seeded with `seed`: GLFW, the window (see openWindow), the composition's
/// OpenGL state, then the screen copy's texture and the sprite's, and an empty simulation. On failure
/// nothing is left to end: GLFW is terminated again and `run.window` stays null.
StartStatus startRun(Run& run, std::uint32_t seed);

/// The window program's start: the run seeded from the clock (the only seeding: two runs
/// started within the same second pour the same liquid), GLFW's errors reported on standard
/// error, followed by openGlAdvice when the window did not open, and the failure's message
/// printed on standard output. Anything but
/// StartStatus::started means the program must end with status 1.
StartStatus startProgram(Run& run);

/// The same start seeded with `seed`: the page's, which keeps its runs' seeds to share them.
StartStatus startProgram(Run& run, std::uint32_t seed);

/// One pass's simulation: counts the pass, then emits and moves every particle with the
/// mouse at `pointer`.
void runPass(Run& run, const PointerInput& pointer);

/// Composes the particles as they are and presents the frame.
void presentFrame(const Run& run);

/// Releases the textures, the screen copy's first; the window and GLFW stay.
void releaseTextures(Run& run);

/// Ends a started run: the textures, then the window, then GLFW.
void endRun(Run& run);

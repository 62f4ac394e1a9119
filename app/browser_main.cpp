// Fluid simulator in a web page: the same simulation and renderer as the desktop program, on
// a WebGL canvas. The browser decides when frames are shown, so instead of a loop that sleeps
// the entry function hands the page a callback for each displayed frame. It runs every pass
// that is due on the same absolute 60-per-second schedule, then draws once: simulated time
// keeps pace with real time whatever the display's refresh rate, and no step is dropped. While
// the page is hidden the run pauses instead of fast-forwarding on return.

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "app/pacing.h"
#include "app/window.h"
#include "render/composition.h"
#include "render/textures.h"
#include "sim/pass.h"
#include "sim/random.h"

namespace {

/// Everything a run in the page owns; it lives in main's frame, which the browser keeps.
struct BrowserRun {
  GLFWwindow* window;
  RandomSource random;
  GLuint screenTexture;
  GLuint falloffTexture;
  Simulation simulation;
  double nextPassTime;         // when the next pass's slot begins, on glfwGetTime's clock
  std::uint32_t frameCounter;  // passes begun; the emitter reads it modulo 4
  double passesRun;            // for the page's counters (a double is exact far beyond a run)
  double framesDrawn;
};

/// Tells the page how far the run has got by `now`, the clock reading that decided which
/// passes were due, in milliseconds (the tests and the benchmark read these: with the time of
/// the count, a rate has no error from the passes a frame runs at once).
void publishCounters(const BrowserRun& run, double now) {
  EM_ASM(
      {
        Module.fluidPassesRun = $0;
        Module.fluidFramesDrawn = $1;
        Module.fluidCountedAt = $2 * 1000;
      },
      run.passesRun, run.framesDrawn, now);
}

/// Escape ended the run: no more frames, the textures released; the canvas keeps the last
/// frame, and the page says how to start again.
void endRun(BrowserRun& run) {
  emscripten_cancel_main_loop();
  glDeleteTextures(1, &run.screenTexture);
  glDeleteTextures(1, &run.falloffTexture);
  publishCounters(run, glfwGetTime());
  EM_ASM({
    if (Module.onRunEnded) Module.onRunEnded();
  });
}

void runFrame(void* argument) {
  BrowserRun& run = *static_cast<BrowserRun*>(argument);
  // Exit test, on the keyboard as the browser left it before this frame.
  if (glfwGetKey(run.window, GLFW_KEY_ESCAPE) == GLFW_PRESS) {
    endRun(run);
    return;
  }
  const double now = glfwGetTime();
  const std::uint32_t due = takeDuePasses(run.nextPassTime, now);
  for (std::uint32_t i = 0; i < due; ++i) {
    ++run.frameCounter;
    simulatePass(run.simulation, run.frameCounter, run.random, readPointer(run.window));
  }
  // A frame that ran no pass (a display faster than 60 Hz) would show the same picture.
  if (due > 0) {
    composeFrame(run.simulation.particles, run.falloffTexture, run.screenTexture);
    glfwSwapBuffers(run.window);
    ++run.framesDrawn;
  }
  glfwPollEvents();
  run.passesRun += due;
  publishCounters(run, now);
}

/// Pauses the run while the page is hidden: on return the schedule resumes from now.
EM_BOOL onVisibilityChange(int, const EmscriptenVisibilityChangeEvent* event, void* argument) {
  BrowserRun& run = *static_cast<BrowserRun*>(argument);
  if (event->hidden == 0) run.nextPassTime = glfwGetTime();
  return EM_FALSE;
}

}  // namespace

int main() {
  RandomSource random = seedRandom(static_cast<std::uint32_t>(std::time(nullptr)));
  if (glfwInit() == GLFW_FALSE) {
    std::fputs("Couldn't initialize GLFW!\n", stdout);
    return 1;
  }
  GLFWwindow* window = openWindow();
  if (window == nullptr) {
    std::fputs("Couldn't open window!\n", stdout);
    glfwTerminate();
    return 1;
  }
  setFixedGlState();

  // The screen copy's texture first, then the sprite's, as on the desktop.
  const GLuint screenTexture = createTexture();
  const GLuint falloffTexture = createFalloffTexture();
  BrowserRun run{window, random, screenTexture, falloffTexture, makeSimulation(), glfwGetTime(), 0, 0.0, 0.0};
  emscripten_set_visibilitychange_callback(&run, EM_FALSE, onVisibilityChange);
  // Called once per displayed frame; main's frame, and `run` in it, stays for the page's life.
  emscripten_set_main_loop_arg(runFrame, &run, 0, EM_TRUE);
  return 0;
}

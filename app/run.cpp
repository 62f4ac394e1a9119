#include "app/run.h"

#include <cstdio>
#include <ctime>

#include "app/window.h"
#include "render/composition.h"
#include "render/textures.h"

const char* startFailureMessage(StartStatus status) {
  switch (status) {
    case StartStatus::noGlfw:
      return "Couldn't initialize GLFW!\n";
    case StartStatus::noWindow:
      return "Couldn't open window!\n";
    case StartStatus::started:
      break;
  }
  return "";
}

StartStatus startRun(Run& run, std::uint32_t seed) {
  run.random = seedRandom(seed);
  if (glfwInit() == GLFW_FALSE) return StartStatus::noGlfw;
  run.window = openWindow();
  if (run.window == nullptr) {
    glfwTerminate();
    return StartStatus::noWindow;
  }
  setFixedGlState();
  run.screenTexture = createTexture();
  run.falloffTexture = createFalloffTexture();
  run.simulation = makeSimulation();
  run.frameCounter = 0;
  return StartStatus::started;
}

namespace {

/// GLFW's own account of what failed (no DISPLAY, no GLX, ...), on standard error after the
/// program's name; the fixed message on standard output stays what scripts look for.
void reportGlfwError(int /*code*/, const char* description) {
  std::fprintf(stderr, "fluid-simulator: %s\n", description);
}

}  // namespace

StartStatus startProgram(Run& run) {
  glfwSetErrorCallback(reportGlfwError);
  const StartStatus status = startRun(run, static_cast<std::uint32_t>(std::time(nullptr)));
  if (status != StartStatus::started) std::fputs(startFailureMessage(status), stdout);
  return status;
}

void runPass(Run& run, const PointerInput& pointer) {
  ++run.frameCounter;
  simulatePass(run.simulation, run.frameCounter, run.random, pointer);
}

void presentFrame(const Run& run) {
  composeFrame(run.simulation.particles, run.falloffTexture, run.screenTexture);
  glfwSwapBuffers(run.window);
}

void releaseTextures(Run& run) {
  glDeleteTextures(1, &run.screenTexture);
  glDeleteTextures(1, &run.falloffTexture);
}

void endRun(Run& run) {
  releaseTextures(run);
  glfwDestroyWindow(run.window);
  run.window = nullptr;
  glfwTerminate();
}

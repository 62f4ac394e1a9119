#include "app/run.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <string>

#include "app/system/system.h"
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

namespace {

/// `text` without the spaces and line ends that end some of GLFW's reasons, in the system's
/// own wording.
std::string trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) text.pop_back();
  return text;
}

}  // namespace

std::string startFailureReport(StartStatus status, const char* reason) {
  std::string report = startFailureMessage(status);
  if (status == StartStatus::noWindow) {
    report.append("\nFluid simulator ").append(openGlAdvice[0]).append(" ").append(openGlAdvice[1]).append("\n");
  }
  const std::string said = trimmed(reason != nullptr ? reason : "");
  if (!said.empty()) report.append("\nDetail from the window library: ").append(said).append("\n");
  return report;
}

StartStatus startRun(Run& run, std::uint32_t seed) {
  run.random = seedRandom(seed);
  if (glfwInit() == GLFW_FALSE) return StartStatus::noGlfw;
  run.window = openWindow();
  if (run.window == nullptr) {
    glfwTerminate();
    return StartStatus::noWindow;
  }
  setCompositionState();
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
  writeText(stderr, "fluid-simulator: " + trimmed(description) + "\n");
}

}  // namespace

StartStatus startProgram(Run& run) { return startProgram(run, static_cast<std::uint32_t>(std::time(nullptr))); }

StartStatus startProgram(Run& run, std::uint32_t seed) {
  glfwSetErrorCallback(reportGlfwError);
  const StartStatus status = startRun(run, seed);
  if (status == StartStatus::noWindow) {
    writeText(stderr,
              std::string("fluid-simulator: it ") + openGlAdvice[0] + "\nfluid-simulator: " + openGlAdvice[1] + "\n");
  }
  if (status != StartStatus::started) writeText(stdout, startFailureMessage(status));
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

#include "app/frame_loop.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include "app/pacing.h"
#include "app/window.h"
#include "render/composition.h"
#include "render/textures.h"
#include "sim/pass.h"
#include "sim/pointer.h"

void runFrameLoop(GLFWwindow* window, RandomSource& random) {
  // Our state. The screen copy's texture first, then the sprite's.
  const GLuint screenTexture = createTexture();
  const GLuint falloffTexture = createFalloffTexture();
  Simulation simulation = makeSimulation();  // empty, with room for every particle
  double nextFrameTime = glfwGetTime();
  bool renderThisFrame = true;
  std::uint32_t frameCounter = 0;  // only its value modulo 4 is read, so wrapping is harmless

  // Main loop. A close request only raises the flag, so the window and its context are still
  // alive for the clean-up.
  while (!glfwWindowShouldClose(window) && glfwGetKey(window, GLFW_KEY_ESCAPE) != GLFW_PRESS) {
    ++frameCounter;

    // Emit, then pointer forces and one step for every particle. Events are processed only
    // below, so the pointer sampled here holds for the whole pass.
    simulatePass(simulation, frameCounter, random, readPointer(window));

    // Output, then the one event processing of the pass.
    if (renderThisFrame) {
      composeFrame(simulation.particles, falloffTexture, screenTexture);
      glfwSwapBuffers(window);
    }
    glfwPollEvents();

    // Pacing on an absolute schedule: the slot end only ever grows by one step.
    nextFrameTime += stepSeconds;
    const PacingDecision pacing = decidePacing(nextFrameTime, glfwGetTime(), frameCounter);
    if (pacing.sleepSeconds > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(pacing.sleepSeconds));
    renderThisFrame = pacing.renderNextPass;
  }

  // Cleanup: textures, then the particles (released with `simulation`).
  glDeleteTextures(1, &screenTexture);
  glDeleteTextures(1, &falloffTexture);
}

#include "app/frame_loop.h"

#include <chrono>
#include <thread>

#include "app/pacing.h"
#include "app/window.h"

void runFrameLoop(Run& run) {
  double nextFrameTime = glfwGetTime();  // when the slot of the last pass run ends
  bool renderThisFrame = true;

  // Main loop. A close request only raises the flag, so the window and its context are still
  // alive for the clean-up.
  while (!glfwWindowShouldClose(run.window) && glfwGetKey(run.window, GLFW_KEY_ESCAPE) != GLFW_PRESS) {
    // Emit, then pointer forces and one step for every particle. Events are processed only
    // below, so the pointer sampled here holds for the whole pass.
    runPass(run, readPointer(run.window));

    // Output, then the one event processing of the pass.
    if (renderThisFrame) presentFrame(run);
    glfwPollEvents();

    // Pacing on an absolute schedule: the slot end only ever grows by one step.
    nextFrameTime += stepSeconds;
    const PacingDecision pacing = decidePacing(nextFrameTime, glfwGetTime(), run.frameCounter);
    if (pacing.sleepSeconds > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(pacing.sleepSeconds));
    renderThisFrame = pacing.renderNextPass;
  }
}

#include "app/desktop/frame_loop.h"

#include <chrono>
#include <thread>

#include "app/pacing.h"
#include "app/window.h"

void runFrameLoop(Run& run) {
  LoopSchedule schedule{glfwGetTime()};
  const auto pass = [&run](bool renderThisFrame) {
    // Emit, then pointer forces and one step for every particle. Events are processed only
    // below, so the pointer sampled here holds for the whole pass.
    runPass(run, readPointer(run.window));
    // Output, then the one event processing of the pass.
    if (renderThisFrame) presentFrame(run);
    glfwPollEvents();
    return run.frameCounter;
  };
  const auto sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };

  // Main loop. A close request only raises the flag, so the window and its context are still
  // alive for the clean-up.
  while (!glfwWindowShouldClose(run.window) && glfwGetKey(run.window, GLFW_KEY_ESCAPE) != GLFW_PRESS) {
    runLoopPass(schedule, pass, glfwGetTime, sleep);
  }
}

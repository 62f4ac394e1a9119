// Fluid simulator: a stream of particles pours from the left, pushes itself apart, falls,
// bounces off the walls and is drawn as one glowing liquid surface. Left mouse button
// attracts, right button repels, Escape or closing the window quits.

#include <cstdint>
#include <cstdio>
#include <ctime>

#include <GLFW/glfw3.h>

#include "app/frame_loop.h"
#include "app/window.h"
#include "sim/random.h"

int main() {
  // The only seeding: two runs started within the same second pour the same liquid.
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

  runFrameLoop(window, random);

  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}

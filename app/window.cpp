#include "app/window.h"

#include <cmath>

#include "sim/world.h"

namespace {

// The metaball field accumulates in destination alpha and is thresholded at 0.85.
constexpr int requiredAlphaBits = 8;

}  // namespace

GLFWwindow* openWindow() {
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  glfwWindowHint(GLFW_SAMPLES, 4);
  glfwWindowHint(GLFW_RED_BITS, 8);
  glfwWindowHint(GLFW_GREEN_BITS, 8);
  glfwWindowHint(GLFW_BLUE_BITS, 8);
  glfwWindowHint(GLFW_ALPHA_BITS, requiredAlphaBits);
  glfwWindowHint(GLFW_DEPTH_BITS, 0);
  glfwWindowHint(GLFW_STENCIL_BITS, 0);
  // On scaled displays keep the drawable at 960 by 540 pixels, the size the renderer copies.
  // (Emscripten's GLFW predates the hint; a canvas has the size it is given.)
#if defined(GLFW_COCOA_RETINA_FRAMEBUFFER)
  glfwWindowHint(GLFW_COCOA_RETINA_FRAMEBUFFER, GLFW_FALSE);
#endif
  // The X11 class that the desktop entry's StartupWMClass names, so that a dock shows the
  // program's icon for the running window. (Also from GLFW 3.3 on, and X11 alone reads it.)
#if defined(GLFW_X11_CLASS_NAME)
  glfwWindowHintString(GLFW_X11_CLASS_NAME, "fluid-simulator");
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "fluid-simulator");
#endif

  GLFWwindow* window = glfwCreateWindow(worldWidth, worldHeight, "Fluid simulator", nullptr, nullptr);
  if (window == nullptr) return nullptr;
  glfwMakeContextCurrent(window);
  // The hints are requests. A framebuffer with less alpha than asked for (a 16-bit or 30-bit
  // screen) cannot hold the field, and would show a blurred glow with no surface.
  GLint alphaBits = 0;
  glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
  if (alphaBits < requiredAlphaBits) {
    glfwDestroyWindow(window);
    return nullptr;
  }
  glfwSetWindowTitle(window, "Fluid simulator");
  return window;
}

void setFixedGlState() {
  glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  // Origin at the top-left corner, y downward, one unit a pixel.
  glOrtho(0.0, worldWidth, worldHeight, 0.0, -1.0, 1.0);
}

PointerInput readPointer(GLFWwindow* window) {
  double x = 0.0;
  double y = 0.0;
  glfwGetCursorPos(window, &x, &y);
  return PointerInput{static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)),
                      glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS,
                      glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_RIGHT) == GLFW_PRESS};
}

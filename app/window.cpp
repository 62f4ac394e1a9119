#include "app/window.h"

#include <cmath>

#include "render/composition.h"
#include "sim/world.h"

GLFWwindow* openWindow() {
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  glfwWindowHint(GLFW_SAMPLES, 4);
  glfwWindowHint(GLFW_RED_BITS, 8);
  glfwWindowHint(GLFW_GREEN_BITS, 8);
  glfwWindowHint(GLFW_BLUE_BITS, 8);
  glfwWindowHint(GLFW_ALPHA_BITS, fieldAlphaBits);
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
  // The hints are requests, and a framebuffer with less alpha than asked for cannot hold the field.
  if (!framebufferHoldsTheField()) {
    glfwDestroyWindow(window);
    return nullptr;
  }
  glfwSetWindowTitle(window, "Fluid simulator");
  return window;
}

PointerInput readPointer(GLFWwindow* window) {
  double x = 0.0;
  double y = 0.0;
  glfwGetCursorPos(window, &x, &y);
  return PointerInput{static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)),
                      glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS,
                      glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_RIGHT) == GLFW_PRESS};
}

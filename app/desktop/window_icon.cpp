/*
 * Wraps the constant icon pixels in GLFW descriptors, without copying them, for one call.
 */
#include "app/desktop/window_icon.h"

#include <GLFW/glfw3.h>

void setWindowIcon(GLFWwindow* window) {
  GLFWimage images[windowIconCount];
  for (int i = 0; i < windowIconCount; ++i) {
    // GLFW copies the pixels and never writes them.
    images[i] = GLFWimage{windowIconImages[i].size, windowIconImages[i].size,
                          const_cast<unsigned char*>(windowIconImages[i].rgba)};
  }
  // GLFW picks whichever images come closest to the sizes the system wants.
  glfwSetWindowIcon(window, windowIconCount, images);
}

// Fluid simulator: a stream of particles pours from the left, pushes itself apart, falls,
// bounces off the walls and is drawn as one glowing liquid surface. Left mouse button
// attracts, right button repels, Escape or closing the window quits.

#include <GLFW/glfw3.h>

#include "app/desktop/frame_loop.h"
#include "app/desktop/window_icon.h"
#include "app/run.h"
#include "app/system/system.h"

int main() {
  // On Windows a windowed program: its messages go where they are redirected; a start
  // failure that nobody would read shows in a message box, with the window library's reason.
  const bool readByOthers = keepMessagesForRedirection();
  useBinaryStandardStreams();  // the messages end in "\n" on every system
  Run run;
  const StartStatus status = startProgram(run);
  if (status != StartStatus::started) {
    // GLFW keeps the last error of the thread that called it through its termination.
    const char* reason = nullptr;
    glfwGetError(&reason);
    if (!readByOthers) showMessageBox("Fluid simulator", startFailureReport(status, reason));
    return 1;
  }
  setWindowIcon(run.window);
  runFrameLoop(run);
  endRun(run);
  return 0;
}

// Fluid simulator: a stream of particles pours from the left, pushes itself apart, falls,
// bounces off the walls and is drawn as one glowing liquid surface. Left mouse button
// attracts, right button repels, Escape or closing the window quits.

#include "app/desktop/frame_loop.h"
#include "app/desktop/window_icon.h"
#include "app/run.h"
#include "app/system.h"

int main() {
  // On Windows a windowed program: its messages go to the console it was started from, or
  // to where they are redirected; a start failure nobody would see also gets a message box.
  const bool heard = connectMessagesToConsole();
  useBinaryStandardStreams();  // the messages end in "\n" on every system
  Run run;
  const StartStatus status = startProgram(run);
  if (status != StartStatus::started) {
    if (!heard) showMessageBox("Fluid simulator", startFailureMessage(status));
    return 1;
  }
  setWindowIcon(run.window);
  runFrameLoop(run);
  endRun(run);
  return 0;
}

// Fluid simulator: a stream of particles pours from the left, pushes itself apart, falls,
// bounces off the walls and is drawn as one glowing liquid surface. Left mouse button
// attracts, right button repels, Escape or closing the window quits.

#include "app/frame_loop.h"
#include "app/run.h"
#include "app/window_icon.h"
#include "tools/binary_output.h"

int main() {
  useBinaryStandardOutput();  // the messages end in "\n" on every system
  Run run;
  if (!startProgram(run)) return 1;
  setWindowIcon(run.window);
  runFrameLoop(run);
  endRun(run);
  return 0;
}

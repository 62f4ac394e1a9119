// Fluid simulator in a web page: the same simulation and renderer as the desktop program, on
// a WebGL canvas. The browser decides when frames are shown, so instead of a loop that sleeps
// the entry function hands the page a callback for each displayed frame. It runs every pass
// that is due on the same absolute 60-per-second schedule, then draws once: simulated time
// keeps pace with real time whatever the display's refresh rate, and no step is dropped. While
// the page is hidden the run pauses instead of fast-forwarding on return.

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cstdint>

#include "app/pacing.h"
#include "app/run.h"
#include "app/window.h"

namespace {

/// A run in the page, with its schedule; it lives in main's frame, which the browser keeps.
struct BrowserRun {
  Run run;
  double nextFrameTime;  // when the slot of the last pass run ends, on glfwGetTime's clock
  double framesDrawn;    // for the page's counters (a double is exact far beyond a run)
};

/// Tells the page how far the run has got by `now`, the clock reading that decided which
/// passes were due, in milliseconds (the tests and the benchmark read these: with the time of
/// the count, a rate has no error from the passes a frame runs at once).
void publishCounters(const BrowserRun& page, double now) {
  EM_ASM(
      {
        Module.fluidPassesRun = $0;
        Module.fluidFramesDrawn = $1;
        Module.fluidCountedAt = $2 * 1000;
      },
      static_cast<double>(page.run.frameCounter), page.framesDrawn, now);
}

/// Escape ended the run: no more frames, the textures released; the canvas keeps the last
/// frame, and the page says how to start again.
void endPageRun(BrowserRun& page) {
  emscripten_cancel_main_loop();
  releaseTextures(page.run);
  publishCounters(page, glfwGetTime());
  EM_ASM({
    if (Module.onRunEnded) Module.onRunEnded();
  });
}

void runFrame(void* argument) {
  BrowserRun& page = *static_cast<BrowserRun*>(argument);
  Run& run = page.run;
  // Exit test, on the keyboard as the browser left it before this frame.
  if (glfwGetKey(run.window, GLFW_KEY_ESCAPE) == GLFW_PRESS) {
    endPageRun(page);
    return;
  }
  const double now = glfwGetTime();
  const std::uint32_t due = takeDuePasses(page.nextFrameTime, now);
  for (std::uint32_t i = 0; i < due; ++i) runPass(run, readPointer(run.window));
  // A frame that ran no pass (a display faster than 60 Hz) would show the same picture.
  if (due > 0) {
    presentFrame(run);
    ++page.framesDrawn;
  }
  glfwPollEvents();
  publishCounters(page, now);
}

/// Pauses the run while the page is hidden: on return the schedule resumes from now.
EM_BOOL onVisibilityChange(int, const EmscriptenVisibilityChangeEvent* event, void* argument) {
  BrowserRun& page = *static_cast<BrowserRun*>(argument);
  if (event->hidden == 0) page.nextFrameTime = glfwGetTime();
  return EM_FALSE;
}

}  // namespace

int main() {
  BrowserRun page{Run{}, 0.0, 0.0};
  if (!startProgram(page.run)) return 1;
  page.nextFrameTime = glfwGetTime();
  emscripten_set_visibilitychange_callback(&page, EM_FALSE, onVisibilityChange);
  // Called once per displayed frame; main's frame, and `page` in it, stays for the page's life.
  emscripten_set_main_loop_arg(runFrame, &page, 0, EM_TRUE);
  return 0;
}

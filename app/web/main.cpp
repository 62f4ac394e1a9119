// Fluid simulator in a web page: the same simulation and renderer as the desktop program, on
// a WebGL canvas. The browser decides when frames are shown, so instead of a loop that sleeps
// the entry function hands the page a callback for each displayed frame. It runs the passes
// that are due on the same absolute 60-per-second schedule (see PageSchedule): the passes of
// the time since the last frame, and beyond them a backlog for at most a few milliseconds;
// then it draws once. Simulated time keeps pace with real time whatever the display's refresh
// rate, a backlog of up to a second is worked off over the next frames, and a longer one,
// like a hidden page, resumes the run from now instead of fast-forwarding.

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cstdint>

#include "app/run.h"
#include "app/web/page_schedule.h"
#include "app/window.h"

namespace {

/// A run in the page, with its schedule; it lives in main's frame, which the browser keeps.
struct PageRun {
  Run run;
  PageSchedule schedule;  // on glfwGetTime's clock
  double framesDrawn;     // for the page's counters (a double is exact far beyond a run)
  PointerInput pointer;   // the mouse as the last pass read it
};

/// Tells the page how far the run has got by `now`, the clock reading that decided which
/// passes were due, in milliseconds (the tests and the benchmark read these: with the time of
/// the count, a rate has no error from the passes a frame runs at once), and the mouse as the
/// last pass read it: x and y in world pixels, and the buttons held, 1 for the left and 2 for
/// the right. With them, what the last frame decided: its horizon and where the next slot
/// begins (milliseconds), its share, the passes it ran and the milliseconds they took.
void publishCounters(const PageRun& page, double now, const PageFrame& frame) {
  EM_ASM(
      {
        Module.fluidPassesRun = $0;
        Module.fluidFramesDrawn = $1;
        Module.fluidCountedAt = $2 * 1000;
        Module.fluidPointerX = $3;
        Module.fluidPointerY = $4;
        Module.fluidButtons = $5 + 2 * $6;
        Module.fluidHorizon = $7 * 1000;
        Module.fluidNextSlot = $8 * 1000;
        Module.fluidShare = $9;
        Module.fluidRan = $10;
        Module.fluidSpent = $11 * 1000;
      },
      static_cast<double>(page.run.frameCounter), page.framesDrawn, now, page.pointer.x, page.pointer.y,
      page.pointer.left ? 1 : 0, page.pointer.right ? 1 : 0, frame.horizon, page.schedule.nextSlotStart,
      framePassShare(page.schedule), frame.ran, frame.spentSeconds);
}

/// Escape ended the run: no more frames, the textures released; the canvas keeps the last
/// frame, and the page says how to start again.
void endPageRun(PageRun& page) {
  emscripten_cancel_main_loop();
  releaseTextures(page.run);
  const double now = glfwGetTime();
  publishCounters(page, now, PageFrame{0, now, 0.0});
  EM_ASM({
    if (Module.onRunEnded) Module.onRunEnded();
  });
}

void runFrame(void* argument) {
  PageRun& page = *static_cast<PageRun*>(argument);
  Run& run = page.run;
  // Exit test, on the keyboard as the browser left it before this frame.
  if (glfwGetKey(run.window, GLFW_KEY_ESCAPE) == GLFW_PRESS) {
    endPageRun(page);
    return;
  }
  const double now = glfwGetTime();
  // Beyond the frame's share, a backlog takes the following frames too: no callback keeps the
  // page from answering.
  const PageFrame frame = runPageFrame(page.schedule, now, glfwGetTime, [&] {
    page.pointer = readPointer(run.window);
    runPass(run, page.pointer);
  });
  // A frame that ran no pass (a display faster than 60 Hz) would show the same picture.
  if (frame.ran > 0) {
    presentFrame(run);
    ++page.framesDrawn;
  }
  glfwPollEvents();
  publishCounters(page, now, frame);
}

/// Pauses the run while the page is hidden: on return the schedule resumes from now.
EM_BOOL onVisibilityChange(int, const EmscriptenVisibilityChangeEvent* event, void* argument) {
  PageRun& page = *static_cast<PageRun*>(argument);
  if (event->hidden == 0) resumePageSchedule(page.schedule, glfwGetTime());
  return EM_FALSE;
}

}  // namespace

int main() {
  PageRun page{Run{}, PageSchedule{}, 0.0, PointerInput{0, 0, false, false}};
  if (startProgram(page.run) != StartStatus::started) return 1;
  page.schedule.nextSlotStart = glfwGetTime();
  emscripten_set_visibilitychange_callback(&page, EM_FALSE, onVisibilityChange);
  // Called once per displayed frame; main's frame, and `page` in it, stays for the page's life.
  emscripten_set_main_loop_arg(runFrame, &page, 0, EM_TRUE);
  return 0;
}

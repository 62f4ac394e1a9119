// Fluid simulator in a web page: the same simulation and renderer as the desktop program, on
// a WebGL canvas. The browser decides when frames are shown, so instead of a loop that sleeps
// the entry function hands the page a callback for each displayed frame. It runs the passes
// that are due on the same absolute 60-per-second schedule (see PageSchedule): the passes of
// the time since the last frame, and beyond them a backlog for at most a few milliseconds;
// then it draws once. Simulated time keeps pace with real time whatever the display's refresh
// rate, a backlog of up to a second is worked off over the next frames, and a longer one,
// like a hidden page, resumes the run from now instead of fast-forwarding.
//
// The page keeps each run as its seed and the pointer of every pass, which is all it takes
// to run it again bit for bit: the page asks for it (the Link and Save run controls), and
// hands over a run to replay (a link's bytes, a saved run's text) before the first pass or
// at any frame. A replay runs on the same schedule with the recorded pointer, then hands the
// pointer to the visitor.

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

#include "app/run.h"
#include "app/run_record.h"
#include "app/web/page_schedule.h"
#include "app/window.h"

namespace {

/// A run in the page, with its schedule; it lives in main's frame, which the browser keeps.
struct PageRun {
  Run run;
  PageSchedule schedule;       // on glfwGetTime's clock
  double framesDrawn;          // for the page's counters (a double is exact far beyond a run)
  PointerInput pointer;        // the mouse as the last pass read it
  RunRecord record;            // the run so far, from its start, to share
  RunRecord replay;            // the run being replayed, up to its last pass
  std::size_t replayNext;      // its next change
  PointerInput replayPointer;  // the pointer it holds now
  bool replaying;              // the passes are the replay's, not the visitor's
};

// The particles are handed to the page as the floats they hold, eleven a particle.
static_assert(sizeof(Particle) == 11 * sizeof(float), "a particle is its eleven floats");

/// Hands the page the particles as they are now, as Module.fluidParticles (a Float32Array,
/// eleven fields a particle in the runner's order), bit for bit.
void publishParticles(const PageRun& page) {
  const ParticleList& particles = page.run.simulation.particles;
  EM_ASM({ Module.fluidParticles = HEAPF32.slice($0 >> 2, ($0 >> 2) + $1 * 11); }, particles.data(), particles.size());
}

/// Replaces the run with the one `read` holds, from its start (or says why it cannot):
/// the liquid, the generator and the pass count as they were there (handed to the page,
/// see publishParticles), the record anew from there, and the replay of its passes; the
/// schedule goes on from now.
void beginRecordedRun(PageRun& page, ReadRecord read) {
  if (!read.error.empty()) {
    EM_ASM(
        {
          if (Module.onRecordRefused) Module.onRecordRefused(UTF8ToString($0));
        },
        read.error.c_str());
    return;
  }
  Run& run = page.run;
  const RunStart& start = read.record.start;
  run.simulation = makeSimulation();
  run.simulation.particles.assign(start.particles.begin(), start.particles.end());
  run.random = start.random;
  run.frameCounter = start.pass;
  page.record = RunRecord{start, {}, start.pass};
  page.pointer = start.pointer;
  page.replayPointer = start.pointer;
  page.replayNext = 0;
  page.replaying = read.record.lastPass > start.pass;
  page.replay = std::move(read.record);
  resumePageSchedule(page.schedule, glfwGetTime());
  publishParticles(page);
  EM_ASM(
      {
        if (Module.onRecordBegun) Module.onRecordBegun($0, $1);
      },
      page.replay.start.pass, page.replay.lastPass);
}

/// Takes the run the page hands over in Module.fluidStart, if any: {bytes, kind}, a link's
/// bytes or (kind 'script') a saved run's text; null while the page is still reading its
/// address, when no pass may run yet. False while it waits.
bool takeHandedRun(PageRun& page) {
  const int size = EM_ASM_INT({
    var s = Module.fluidStart;
    return Object.is(s, null) ? -2 : (s ? s.bytes.length : -1);
  });
  if (size == -2) return false;
  if (size < 0) return true;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  const int script = EM_ASM_INT(
      {
        var s = Module.fluidStart;
        Module.fluidStart = false;
        HEAPU8.set(s.bytes, $0);
        return s.kind == 'script' ? 1 : 0;
      },
      bytes.data());
  beginRecordedRun(page, script != 0 ? readSavedRun(bytes) : decodeRecord(bytes));
  return true;
}

/// The pointer for the pass about to run: the replay's, else the visitor's.
PointerInput nextPointer(PageRun& page) {
  if (!page.replaying) return readPointer(page.run.window);
  const std::uint32_t pass = page.run.frameCounter + 1;
  const std::vector<PointerChange>& changes = page.replay.changes;
  while (page.replayNext < changes.size() && changes[page.replayNext].pass <= pass) {
    page.replayPointer = changes[page.replayNext++].pointer;
  }
  return page.replayPointer;
}

/// One pass, recorded; the last pass of a replay hands the page its particles and the
/// pointer to the visitor.
void runRecordedPass(PageRun& page) {
  page.pointer = nextPointer(page);
  runPass(page.run, page.pointer);
  notePass(page.record, page.run.frameCounter, page.pointer);
  if (page.replaying && page.run.frameCounter == page.replay.lastPass) {
    page.replaying = false;
    publishParticles(page);
    EM_ASM(
        {
          if (Module.onReplayEnded) Module.onReplayEnded($0);
        },
        page.run.frameCounter);
  }
}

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
  if (!takeHandedRun(page)) {
    // The page is still reading its address: no pass yet, and none due from before.
    resumePageSchedule(page.schedule, now);
    glfwPollEvents();
    publishCounters(page, now, PageFrame{0, now, 0.0});
    return;
  }
  // Beyond the frame's share, a backlog takes the following frames too: no callback keeps the
  // page from answering.
  const PageFrame frame = runPageFrame(page.schedule, now, glfwGetTime, [&] { runRecordedPass(page); });
  // A frame that ran no pass (a display faster than 60 Hz) would show the same picture. The
  // page may copy it (a picture, a clip) before the browser shows it and clears it.
  if (frame.ran > 0) {
    presentFrame(run);
    ++page.framesDrawn;
    EM_ASM(
        {
          if (Module.onFramePresented) Module.onFramePresented($0);
        },
        run.frameCounter);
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

// What the page asks for, with the run that main handed it (Module.fluidRun).

/// Module.fluidShared: the bytes of the run so far for a link, from its start, or (when
/// `asState`) of the liquid as it is now, to go on from.
extern "C" EMSCRIPTEN_KEEPALIVE void fluidShareRun(PageRun* page, int asState) {
  std::string bytes;
  if (asState != 0) {
    const Run& run = page->run;
    RunRecord now;
    now.start =
        RunStart{page->record.start.seed, run.frameCounter, run.simulation.particles, run.random, page->pointer};
    now.lastPass = run.frameCounter;
    bytes = encodeRecord(now);
  } else {
    bytes = encodeRecord(page->record);
  }
  EM_ASM({ Module.fluidShared = HEAPU8.slice($0, $0 + $1); }, bytes.data(), bytes.size());
}

/// Module.fluidShared: the run so far as a saved run's text (UTF-8); false for a run that
/// went on from a link's liquid, which no pointer script can start from.
extern "C" EMSCRIPTEN_KEEPALIVE int fluidSaveRun(PageRun* page) {
  if (page->record.start.pass != 0) return 0;
  const std::string text = savedRunScript(page->record);
  EM_ASM({ Module.fluidShared = HEAPU8.slice($0, $0 + $1); }, text.data(), text.size());
  return 1;
}

/// Module.fluidParticles (see publishParticles), and the pass they are at.
extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t fluidShowParticles(PageRun* page) {
  publishParticles(*page);
  return page->run.frameCounter;
}

int main() {
  const auto seed = static_cast<std::uint32_t>(std::time(nullptr));
  PageRun page{Run{},
               PageSchedule{},
               0.0,
               PointerInput{0, 0, false, false},
               freshRecord(seed),
               RunRecord{},
               0,
               PointerInput{0, 0, false, false},
               false};
  if (startProgram(page.run, seed) != StartStatus::started) return 1;
  EM_ASM(
      {
        Module.fluidRun = $0;
        if (Module.onRunStarted) Module.onRunStarted();
      },
      &page);
  page.schedule.nextSlotStart = glfwGetTime();
  emscripten_set_visibilitychange_callback(&page, EM_FALSE, onVisibilityChange);
  // Called once per displayed frame; main's frame, and `page` in it, stays for the page's life.
  emscripten_set_main_loop_arg(runFrame, &page, 0, EM_TRUE);
  return 0;
}

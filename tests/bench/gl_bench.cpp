// fluid-gl-bench: the cost of composing one frame, at 0, 50 and 200 particles, in the
// OpenGL context of a real window. Needs a display (for instance Xvfb); without one it says
// so and exits 0.

#include <benchmark/benchmark.h>

#include <GLFW/glfw3.h>

#include <cstdio>

#include "app/run.h"
#include "render/composition.h"
#include "tests/bench/bench_states.h"

namespace {

struct GlScene {
  GLuint screenTexture;
  GLuint falloffTexture;
  ParticleList stirred;  // 200 particles after 1000 passes of a stirred run
};

void composeOneFrame(benchmark::State& state, const GlScene& scene) {
  const ParticleList particles(scene.stirred.begin(), scene.stirred.begin() + state.range(0));
  for (auto _ : state) {
    composeFrame(particles, scene.falloffTexture, scene.screenTexture);
    glFinish();  // the frame is composed only when the renderer is done with it
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Run run;
  const StartStatus status = startRun(run, 1);
  if (status != StartStatus::started) {
    std::printf("fluid-gl-bench: nothing measured: %s", startFailureMessage(status));
    return 0;
  }
  std::printf("renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  GlScene scene{run.screenTexture, run.falloffTexture, stirredState()};

  benchmark::RegisterBenchmark("BM_ComposeFrame", composeOneFrame, scene)
      ->Arg(0)
      ->Arg(50)
      ->Arg(200)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  endRun(run);
  return 0;
}

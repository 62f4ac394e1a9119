// fluid-headless: the simulation without a window, drawing or pacing. It runs the very pass
// the window program runs, so for a given seed and pointer script it prints exactly the
// particles the window would show.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim/pass.h"
#include "tools/headless_input.h"

namespace {

constexpr int usageError = 2;

int fail(const std::string& message) {
  std::fprintf(stderr, "fluid-headless: %s\n", message.c_str());
  return usageError;
}

void report(std::uint64_t pass, const ParticleList& particles) {
  std::printf("pass %llu count %zu\n", static_cast<unsigned long long>(pass), particles.size());
  for (const Particle& p : particles) {
    // %a prints every float exactly, so two reports are equal only if every bit is.
    std::printf("%a %a %a %a %a %a %a %a %a %a %a\n", double{p.x}, double{p.y}, double{p.vx}, double{p.vy},
                double{p.damping}, double{p.strength}, double{p.gravity}, double{p.crowdFloor}, double{p.red},
                double{p.green}, double{p.blue});
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Parsed<HeadlessOptions> options = parseHeadlessOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options.error.empty()) return fail(options.error);
  const HeadlessOptions& o = options.value;
  if (o.help) {
    std::fputs(headlessUsage, stdout);
    return 0;
  }

  std::vector<ScriptedPointer> script;
  if (!o.inputPath.empty()) {
    std::ifstream in(o.inputPath);
    if (!in) return fail("cannot read '" + o.inputPath + "'");
    Parsed<std::vector<ScriptedPointer>> parsed = parsePointerScript(in, o.inputPath);
    if (!parsed.error.empty()) return fail(parsed.error);
    script = std::move(parsed.value);
  }

  Simulation simulation = makeSimulation();
  RandomSource random = seedRandom(o.seed);
  PointerInput pointer{0, 0, false, false};
  std::size_t nextLine = 0;
  for (std::uint64_t pass = 1; pass <= o.steps; ++pass) {
    while (nextLine < script.size() && script[nextLine].pass <= pass) pointer = script[nextLine++].pointer;
    simulatePass(simulation, static_cast<std::uint32_t>(pass), random, pointer);
    if ((o.every > 0 && pass % o.every == 0) || pass == o.steps) report(pass, simulation.particles);
  }
  return 0;
}

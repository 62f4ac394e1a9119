#pragma once

#include <cstdint>

#include "sim/emitter.h"
#include "sim/fast_dynamics.h"
#include "sim/simulation.h"
#include "sim/world.h"
#include "tests/support/pointer_script.h"

/// The state after 1000 passes of a run stirred with every button combination: 200
/// particles, most of them pooled at the bottom.
inline ParticleList stirredState() {
  Simulation simulation = makeSimulation();
  RandomSource random = seedRandom(1);
  PointerScript script{seedRandom(2), ButtonMode::any};
  for (std::uint32_t pass = 1; pass <= 1000; ++pass) simulatePass(simulation, pass, random, nextPointer(script));
  return simulation.particles;
}

/// `count` particles spread over the lower half of the window, built directly.
inline ParticleList spreadState(int count) {
  ParticleList particles;
  RandomSource random = seedRandom(3);
  for (int i = 0; i < count; ++i) {
    Particle p = makeParticle(drawRandom(random), drawRandom(random));
    p.x = static_cast<float>(drawRandom(random)) / randomMax * worldWidth;
    p.y = worldHeight / 2.0f + static_cast<float>(drawRandom(random)) / randomMax * (worldHeight / 2.0f);
    particles.push_back(p);
  }
  return particles;
}

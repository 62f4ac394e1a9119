/*
 * Gives a run its storage before the first pass, then drives the emitter and the fast update on
 * it.
 */
#include "sim/simulation.h"

#include "sim/dynamics.h"
#include "sim/emitter.h"
#include "sim/world.h"

Simulation makeSimulation() {
  Simulation simulation;
  simulation.particles.reserve(maxParticles);
  reserveNeighbourCache(simulation.neighbourCache, maxParticles);
  return simulation;
}

void simulatePass(Simulation& simulation, std::uint32_t frameCounter, RandomSource& random,
                  const PointerInput& pointer) {
  // Emission comes first, so a particle born in this pass also gets its pointer forces and step in
  // it.
  emitParticle(simulation.particles, frameCounter, random);
  updateParticlesFast(simulation.particles, pointer, simulation.neighbourCache);
}

void updateParticlesLiteral(ParticleList& particles, const PointerInput& pointer) {
  for (Particle& p : particles) {
    applyPointerForces(p, pointer);
    // Steps in place, so later particles meet earlier ones already moved.
    stepParticle(p, particles);
  }
}

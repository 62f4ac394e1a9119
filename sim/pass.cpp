/*
 * Runs one pass as emission followed by the fast update, beside a plain loop that does the update
 * one particle at a time.
 */
#include "sim/pass.h"

#include "sim/dynamics.h"
#include "sim/emitter.h"

void simulatePass(ParticleList& particles, std::uint32_t frameCounter, RandomSource& random,
                  const PointerInput& pointer, NeighbourCache& cache) {
  emitParticle(particles, frameCounter, random);
  updateParticlesFast(particles, pointer, cache);
}

void updateParticlesLiteral(ParticleList& particles, const PointerInput& pointer) {
  for (Particle& p : particles) {
    applyPointerForces(p, pointer);
    stepParticle(p, particles);
  }
}

#pragma once

#include <cstdint>

#include "sim/fast_dynamics.h"
#include "sim/particle.h"
#include "sim/pointer.h"
#include "sim/random.h"

/// The storage of a run: the particles and the fast update's scratch.
struct Simulation {
  ParticleList particles;  // oldest first
  NeighbourCache neighbourCache;
};

/// An empty simulation with room reserved for maxParticles, so that no pass allocates and
/// every particle keeps its storage location for the whole run.
Simulation makeSimulation();

/// The simulation part of one frame-loop pass, in order: the emitter, then for each particle
/// from head to tail its pointer forces and its step. `frameCounter` is the number of this
/// pass (the first is 1); `pointer` is the mouse as the window last reported it.
void simulatePass(Simulation& simulation, std::uint32_t frameCounter, RandomSource& random,
                  const PointerInput& pointer);

/// The particle update of one pass written literally, one particle and one neighbour at a
/// time: applyPointerForces then stepParticle for each particle in list order. The oracle
/// of updateParticlesFast and the benchmark's baseline.
void updateParticlesLiteral(ParticleList& particles, const PointerInput& pointer);

#pragma once

#include <cstddef>
#include <vector>

#include "sim/particle.h"
#include "sim/pointer.h"

/// Scratch storage of the fast update: the positions mirrored as doubles and the
/// per-neighbour terms of two particles. Part of the Simulation, whose makeSimulation
/// reserves it up front, so no pass allocates.
struct NeighbourCache {
  std::vector<double> x, y;           // positions, padded with NaN to whole blocks of four
  std::vector<double> current, next;  // per block of four neighbours: ax, ay, mx, my, 1/d^4
};

/// Makes room in `cache` for `particleCount` particles, so that passes up to that size
/// allocate nothing.
void reserveNeighbourCache(NeighbourCache& cache, std::size_t particleCount);

/// The particle update of one pass: for each particle in list order, its pointer forces and
/// then its step. Stores the same floats as applyPointerForces + stepParticle, bit for bit.
void updateParticlesFast(ParticleList& particles, const PointerInput& pointer, NeighbourCache& cache);

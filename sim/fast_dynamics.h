#pragma once

#include <cstddef>
#include <vector>

#include "sim/particle.h"
#include "sim/pointer.h"

/// Scratch storage of the fast update: the positions mirrored as doubles and one particle's
/// per-neighbour terms. Owned by the frame loop and reserved up front, so no pass allocates.
struct NeighbourCache {
  std::vector<double> x, y;                    // positions, padded with NaN to whole vectors
  std::vector<double> ax, ay, mx, my, invD4;   // terms of the neighbour pass, -0 where none
};

/// Makes room in `cache` for `particleCount` particles, so that passes up to that size
/// allocate nothing.
void reserveNeighbourCache(NeighbourCache& cache, std::size_t particleCount);

/// The particle update of one pass: for each particle in list order, its pointer forces and
/// then its step. Stores the same floats as applyPointerForces + stepParticle, bit for bit,
/// but computes each neighbour's terms four at a time and sums them in list order afterwards.
void updateParticlesFast(ParticleList& particles, const PointerInput& pointer, NeighbourCache& cache);

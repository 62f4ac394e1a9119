// Passes allocate nothing: the storage of every particle is reserved when the run starts.
// This binary counts every heap allocation through a replaced operator new.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "sim/simulation.h"
#include "tests/support/pointer_script.h"

namespace {
std::size_t allocations = 0;  // single-threaded test binary
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

/// Allocations made by `passes` passes of a stirred run, from pass 1.
template <class Pass>
std::size_t allocationsOver(std::uint32_t passes, Pass pass) {
  RandomSource random = seedRandom(5);
  PointerScript script{seedRandom(6), ButtonMode::any};
  const std::size_t before = allocations;
  for (std::uint32_t k = 1; k <= passes; ++k) pass(k, random, nextPointer(script));
  return allocations - before;
}

TEST(Allocation, NoPassAllocatesWhileTheListFillsOrOnceItIsFull) {
  Simulation simulation = makeSimulation();
  // Passes 1 to 800 fill the list; the rest run with it full.
  EXPECT_EQ(0u, allocationsOver(1200, [&](std::uint32_t k, RandomSource& r, const PointerInput& p) {
              simulatePass(simulation, k, r, p);
            }));
  EXPECT_EQ(200u, simulation.particles.size());
}

TEST(Allocation, ControlWithoutReservedStorageIsCaught) {
  Simulation simulation;  // nothing reserved
  EXPECT_GT(allocationsOver(1200, [&](std::uint32_t k, RandomSource& r,
                                      const PointerInput& p) { simulatePass(simulation, k, r, p); }),
            0u);
}

}  // namespace

#include "sim/fast_dynamics.h"

#include <cstring>
#include <limits>

#include "sim/dynamics.h"

// The literal step interleaves six divisions per neighbour with five running sums that must
// be added in list order. The divisions do not depend on the sums, so this form computes
// every neighbour's clamped terms first, four lanes at a time (IEEE division is correctly
// rounded in every lane width, so the terms are the literal ones to the bit), and then adds
// them in list order. A neighbour that does not interact contributes -0, the one value whose
// addition leaves every sum unchanged, signed zeros included.

// The vector helpers below are always inlined, so no vector ever crosses a call boundary and
// the ABI note about passing AVX-sized vectors without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr std::size_t lanes = 4;

using Vec = double __attribute__((vector_size(lanes * sizeof(double))));

[[gnu::always_inline]] inline Vec splat(double v) { return Vec{v, v, v, v}; }

[[gnu::always_inline]] inline Vec load(const double* p) {
  Vec v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline void store(double* p, Vec v) { std::memcpy(p, &v, sizeof v); }

// Per-lane clampToLimit: the same strict tests in the same order.
[[gnu::always_inline]] inline Vec clampLanes(Vec v, Vec limit) {
  const Vec low = -limit;
  v = v < low ? low : v;
  return v > limit ? limit : v;
}

/// The clamped terms of every neighbour (padded count `n`) of a particle at (px, py).
[[gnu::always_inline]] inline void neighbourTermsBody(NeighbourCache& c, std::size_t n, double px, double py,
                                                      double strength) {
  using namespace dynamics;
  const Vec one = splat(1.0);
  const Vec minusZero = splat(-0.0);
  const Vec displacementFactor = splat(static_cast<double>(displacementScale));
  const Vec velocityFactor = splat(static_cast<double>(velocityScale));
  const Vec displacementBound = splat(static_cast<double>(displacementLimit));
  const Vec velocityBound = splat(static_cast<double>(velocityLimit));
  for (std::size_t j = 0; j < n; j += lanes) {
    const Vec dx = splat(px) - load(&c.x[j]);
    const Vec dy = splat(py) - load(&c.y[j]);
    const Vec d2 = dx * dx + dy * dy;
    const auto interacts = d2 > one;  // false for NaN padding as well
    const Vec e = dy - one;
    const Vec d4 = d2 * d2;
    const Vec h = d4 / splat(strength);
    const Vec displacementDivisor = displacementFactor * h;
    const Vec velocityDivisor = velocityFactor * h;
    store(&c.mx[j], interacts ? clampLanes(dx / displacementDivisor, displacementBound) : minusZero);
    store(&c.my[j], interacts ? clampLanes(e / displacementDivisor, displacementBound) : minusZero);
    store(&c.ax[j], interacts ? clampLanes(dx / velocityDivisor, velocityBound) : minusZero);
    store(&c.ay[j], interacts ? clampLanes(e / velocityDivisor, velocityBound) : minusZero);
    store(&c.invD4[j], interacts ? one / d4 : minusZero);
  }
}

[[gnu::target("avx2")]] void neighbourTermsAvx2(NeighbourCache& c, std::size_t n, double px, double py,
                                                double strength) {
  neighbourTermsBody(c, n, px, py, strength);
}

void neighbourTermsBaseline(NeighbourCache& c, std::size_t n, double px, double py, double strength) {
  neighbourTermsBody(c, n, px, py, strength);
}

std::size_t paddedCount(std::size_t count) { return (count + lanes - 1) / lanes * lanes; }

}  // namespace

void reserveNeighbourCache(NeighbourCache& cache, std::size_t particleCount) {
  const std::size_t n = paddedCount(particleCount);
  for (auto* v : {&cache.x, &cache.y, &cache.ax, &cache.ay, &cache.mx, &cache.my, &cache.invD4}) v->reserve(n);
}

void updateParticlesFast(ParticleList& particles, const PointerInput& pointer, NeighbourCache& cache) {
  const std::size_t count = particles.size();
  const std::size_t n = paddedCount(count);
  for (auto* v : {&cache.x, &cache.y, &cache.ax, &cache.ay, &cache.mx, &cache.my, &cache.invD4}) v->resize(n);
  // Padding lanes hold NaN positions: their squared distance is never above 1.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t j = 0; j < n; ++j) {
    cache.x[j] = j < count ? static_cast<double>(particles[j].x) : nan;
    cache.y[j] = j < count ? static_cast<double>(particles[j].y) : nan;
  }
  const auto neighbourTerms = __builtin_cpu_supports("avx2") ? neighbourTermsAvx2 : neighbourTermsBaseline;

  for (std::size_t i = 0; i < count; ++i) {
    Particle& p = particles[i];
    applyPointerForces(p, pointer);
    dynamics::dampAndFall(p);

    const double x = p.x;
    const double y = p.y;
    neighbourTerms(cache, n, x, y, static_cast<double>(p.strength));

    // The running sums in list order, rounded where the literal step rounds them.
    float vx = p.vx;
    float vy = p.vy;
    float pushX = 0.0f;
    float pushY = 0.0f;
    double densitySum = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      vx = static_cast<float>(static_cast<double>(vx) + cache.ax[j]);
      densitySum += cache.invD4[j];
      pushX = static_cast<float>(static_cast<double>(pushX) + cache.mx[j]);
      pushY = static_cast<float>(static_cast<double>(pushY) + cache.my[j]);
      vy = static_cast<float>(static_cast<double>(vy) + cache.ay[j]);
    }
    p.vx = vx;
    p.vy = vy;
    dynamics::finishStep(p, x, y, densitySum, pushX, pushY);

    // Later particles of this pass see this one already moved.
    cache.x[i] = p.x;
    cache.y[i] = p.y;
  }
}

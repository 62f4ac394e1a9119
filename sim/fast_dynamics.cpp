#include "sim/fast_dynamics.h"

#include <cstring>
#include <limits>
#include <utility>

#include "sim/dynamics.h"
#include "sim/platform.h"

// The same arithmetic as stepParticle in sim/dynamics.cpp and tests/reference_model.py, in
// another order of work: change one, change all.
//
// The literal step interleaves six divisions per neighbour with five running sums that must
// be added in list order, and the sums' chains of dependent roundings are what bound its
// speed. This form separates the two:
//
// - A neighbour's terms do not depend on the sums, so they are computed four neighbours at a
//   time. IEEE division and the other operations are correctly rounded in every lane width,
//   so each term is the literal one to the bit. A neighbour that does not interact
//   contributes -0, the one value whose addition leaves every sum unchanged, signed zeros
//   included.
// - The terms of the next particle are computed while the current particle's sums run, so
//   the divisions hide in the sums' latency. The next particle sees every neighbour where
//   the literal step would see it except the current particle, which has not moved yet: its
//   block of four is computed again once it has.

namespace {

constexpr std::size_t lanes = 4;
// Terms stored per block of four neighbours: ax, ay, mx, my and 1/d^4, four of each.
constexpr std::size_t termsPerBlock = 5 * lanes;
constexpr std::size_t axAt = 0, ayAt = lanes, mxAt = 2 * lanes, myAt = 3 * lanes, invD4At = 4 * lanes;

using Vec = double __attribute__((vector_size(lanes * sizeof(double))));

/// One particle's running sums, rounded where the literal step rounds them.
struct Sums {
  float vx, vy, pushX, pushY;
  double densitySum;
};

/// The particle whose terms are being computed: its position at the start of its step.
struct Stepper {
  double x, y, strength;
};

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

/// The terms of four neighbours at (xs, ys) on particle `s`, into one block at `out`.
[[gnu::always_inline]] inline void blockTerms(const double* xs, const double* ys, double* out, const Stepper& s) {
  using namespace dynamics;
  const Vec one = splat(1.0);
  const Vec minusZero = splat(-0.0);
  const Vec dx = splat(s.x) - load(xs);
  const Vec dy = splat(s.y) - load(ys);
  const Vec d2 = dx * dx + dy * dy;
  const auto interacts = d2 > one;  // false for the particle itself and for NaN padding
  const Vec e = dy - one;
  const Vec d4 = d2 * d2;
  const Vec h = d4 / splat(s.strength);
  const Vec displacementDivisor = splat(static_cast<double>(displacementScale)) * h;
  const Vec velocityDivisor = splat(static_cast<double>(velocityScale)) * h;
  const Vec displacementBound = splat(static_cast<double>(displacementLimit));
  const Vec velocityBound = splat(static_cast<double>(velocityLimit));
  store(out + axAt, interacts ? clampLanes(dx / velocityDivisor, velocityBound) : minusZero);
  store(out + ayAt, interacts ? clampLanes(e / velocityDivisor, velocityBound) : minusZero);
  store(out + mxAt, interacts ? clampLanes(dx / displacementDivisor, displacementBound) : minusZero);
  store(out + myAt, interacts ? clampLanes(e / displacementDivisor, displacementBound) : minusZero);
  store(out + invD4At, interacts ? one / d4 : minusZero);
}

/// Adds one block of terms to the sums, neighbour by neighbour in list order.
[[gnu::always_inline]] inline void addBlock(Sums& s, const double* t) {
  for (std::size_t l = 0; l < lanes; ++l) {
    s.vx = static_cast<float>(static_cast<double>(s.vx) + t[axAt + l]);
    s.densitySum += t[invD4At + l];
    s.pushX = static_cast<float>(static_cast<double>(s.pushX) + t[mxAt + l]);
    s.pushY = static_cast<float>(static_cast<double>(s.pushY) + t[myAt + l]);
    s.vy = static_cast<float>(static_cast<double>(s.vy) + t[ayAt + l]);
  }
}

/// Sums the `current` terms of `blocks` blocks into `sums`; meanwhile, if `next` is not
/// null, computes the terms of the particle `n` into it.
[[gnu::always_inline]] inline void sweepBody(const NeighbourCache& c, std::size_t blocks, const double* current,
                                             double* next, const Stepper& n, Sums& sums) {
  // A local copy keeps the sums in registers: the stores of `next` could alias `sums`.
  Sums s = sums;
  for (std::size_t b = 0; b < blocks; ++b) {
    if (next != nullptr) blockTerms(&c.x[b * lanes], &c.y[b * lanes], next + b * termsPerBlock, n);
    addBlock(s, current + b * termsPerBlock);
  }
  sums = s;
}

// Two builds of the same kernels: on x86 with AVX2 where the processor has it; otherwise the
// baseline (SSE2 on x86, NEON on ARM64, plain scalar code where there is no vector unit).
struct Kernels {
  void (*terms)(const double*, const double*, double*, const Stepper&);
  void (*sweep)(const NeighbourCache&, std::size_t, const double*, double*, const Stepper&, Sums&);
};

#if FLUID_X86_KERNEL_DISPATCH
[[gnu::target("avx2")]] void termsAvx2(const double* xs, const double* ys, double* out, const Stepper& s) {
  blockTerms(xs, ys, out, s);
}
[[gnu::target("avx2")]] void sweepAvx2(const NeighbourCache& c, std::size_t blocks, const double* current, double* next,
                                       const Stepper& n, Sums& sums) {
  sweepBody(c, blocks, current, next, n, sums);
}
#endif
void termsBaseline(const double* xs, const double* ys, double* out, const Stepper& s) { blockTerms(xs, ys, out, s); }
void sweepBaseline(const NeighbourCache& c, std::size_t blocks, const double* current, double* next, const Stepper& n,
                   Sums& sums) {
  sweepBody(c, blocks, current, next, n, sums);
}

Kernels kernelsForThisProcessor() {
#if FLUID_X86_KERNEL_DISPATCH
  if (__builtin_cpu_supports("avx2")) return Kernels{termsAvx2, sweepAvx2};
#endif
  return Kernels{termsBaseline, sweepBaseline};
}

std::size_t blockCount(std::size_t particleCount) { return (particleCount + lanes - 1) / lanes; }

/// Applies `size` (a reserve or a resize) to each vector of `cache` with the length it needs
/// for `particleCount` particles.
template <class Size>
void sizeCache(NeighbourCache& cache, std::size_t particleCount, Size size) {
  const std::size_t blocks = blockCount(particleCount);
  size(cache.x, blocks * lanes);
  size(cache.y, blocks * lanes);
  size(cache.current, blocks * termsPerBlock);
  size(cache.next, blocks * termsPerBlock);
}

}  // namespace

void reserveNeighbourCache(NeighbourCache& cache, std::size_t particleCount) {
  sizeCache(cache, particleCount, [](std::vector<double>& v, std::size_t length) { v.reserve(length); });
}

void updateParticlesFast(ParticleList& particles, const PointerInput& pointer, NeighbourCache& cache) {
  const std::size_t count = particles.size();
  if (count == 0) return;
  const std::size_t blocks = blockCount(count);
  sizeCache(cache, count, [](std::vector<double>& v, std::size_t length) { v.resize(length); });
  // Padding lanes hold NaN positions: their squared distance is never above 1.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t j = 0; j < blocks * lanes; ++j) {
    cache.x[j] = j < count ? static_cast<double>(particles[j].x) : nan;
    cache.y[j] = j < count ? static_cast<double>(particles[j].y) : nan;
  }
  const Kernels kernels = kernelsForThisProcessor();

  // Pointer forces change only velocities, so every particle's step starts where the pass
  // found it, and its terms can be computed before its turn.
  const auto stepperAt = [&](std::size_t i) {
    return Stepper{cache.x[i], cache.y[i], static_cast<double>(particles[i].strength)};
  };
  for (std::size_t b = 0; b < blocks; ++b) {
    kernels.terms(&cache.x[b * lanes], &cache.y[b * lanes], &cache.current[b * termsPerBlock], stepperAt(0));
  }

  // Invariant at the top of each turn i: cache.x and cache.y hold particles 0 to i-1 where
  // this pass has moved them and particles i to count-1 where the pass found them, which is
  // what the literal step of particle i sees; cache.current holds particle i's terms
  // against exactly those positions.
  for (std::size_t i = 0; i < count; ++i) {
    Particle& p = particles[i];
    applyPointerForces(p, pointer);
    dynamics::dampAndFall(p);
    const Stepper self = stepperAt(i);
    const bool hasNext = i + 1 < count;
    const Stepper next = hasNext ? stepperAt(i + 1) : self;

    Sums sums{p.vx, p.vy, 0.0f, 0.0f, 0.0};
    kernels.sweep(cache, blocks, cache.current.data(), hasNext ? cache.next.data() : nullptr, next, sums);
    p.vx = sums.vx;
    p.vy = sums.vy;
    dynamics::finishStep(p, self.x, self.y, sums.densitySum, sums.pushX, sums.pushY);

    // Later particles of this pass see this one already moved.
    cache.x[i] = p.x;
    cache.y[i] = p.y;
    if (hasNext) {
      const std::size_t b = i / lanes;
      kernels.terms(&cache.x[b * lanes], &cache.y[b * lanes], &cache.next[b * termsPerBlock], next);
      std::swap(cache.current, cache.next);
    }
  }
}

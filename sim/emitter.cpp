#include "sim/emitter.h"

#include "sim/world.h"

namespace {

// Birth position, in pixels: just inside the left edge, a little above the middle.
constexpr float spawnX = 5.0f;
constexpr float spawnY = 250.0f;

// Birth coefficients, stored as their nearest floats.
constexpr float birthDamping = 0.995f;
constexpr float birthStrength = 0.85f;
constexpr float birthGravity = 0.12f;  // pixels per step per step
constexpr float birthCrowdFloor = 0.398f;

}  // namespace

Particle makeParticle(int r1, int r2) {
  // Dividing by 32767 rather than 32768 reaches both ends of each range exactly. The sums
  // run in double and are rounded once, when stored: float steps would differ for
  // thousands of draws.
  const double vy = static_cast<double>(r1) / 32767.0 * 3.0 - 8.0;
  const double vx = static_cast<double>(r2) / 32767.0 * 6.0 + 6.0;
  return Particle{.x = spawnX,
                  .y = spawnY,
                  .vx = static_cast<float>(vx),
                  .vy = static_cast<float>(vy),
                  .damping = birthDamping,
                  .strength = birthStrength,
                  .gravity = birthGravity,
                  .crowdFloor = birthCrowdFloor,
                  .red = birthColour.red,
                  .green = birthColour.green,
                  .blue = birthColour.blue};
}

void emitParticle(ParticleList& particles, std::uint32_t frameCounter, RandomSource& random) {
  if (particles.size() >= static_cast<std::size_t>(maxParticles)) return;
  if (frameCounter % spawnInterval != 0) return;
  // The first draw sets the vertical velocity, the second the horizontal one.
  const int r1 = drawRandom(random);
  const int r2 = drawRandom(random);
  particles.push_back(makeParticle(r1, r2));
}

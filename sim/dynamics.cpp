#include "sim/dynamics.h"

#include "sim/world.h"

namespace dynamics {

void finishStep(Particle& p, double x, double y, double densitySum, float pushX, float pushY) {
  const double crowdFactor = crowdFactorFor(p, densitySum);
  // The move uses the scaled velocity before it is rounded to float.
  const double vx = static_cast<double>(p.vx) * crowdFactor;
  const double vy = static_cast<double>(p.vy) * crowdFactor;
  p.vx = static_cast<float>(vx);
  p.vy = static_cast<float>(vy);

  const double newX = x + (vx + static_cast<double>(pushX));
  const double newY = y + (vy + static_cast<double>(pushY));
  p.x = static_cast<float>(newX);
  p.y = static_cast<float>(newY);

  // Side walls: strict tests on the unrounded position, mirrored about the wall line.
  constexpr double right = worldWidth;
  constexpr double bottom = worldHeight;
  if (newX < 0.0) {
    p.vx = static_cast<float>(static_cast<double>(wallBounce) * vx);
    p.x = static_cast<float>(-newX);
  } else if (newX > right) {
    p.vx = static_cast<float>(static_cast<double>(wallBounce) * vx);
    p.x = static_cast<float>(2.0 * right - newX);
  }
  // The bottom wall tests the unrounded y but works from the stored vy and y. No top wall:
  // a particle may rise out of the window and comes back under gravity.
  if (newY > bottom) {
    p.vy = static_cast<float>(static_cast<double>(wallBounce) * static_cast<double>(p.vy));
    p.y = static_cast<float>(2.0 * bottom - static_cast<double>(p.y));
  }
}

}  // namespace dynamics

// The same arithmetic lives in sim/fast_dynamics.cpp and tests/reference_model.py: change one,
// change all (the fast-against-literal and golden tests tell when they part).
void stepParticle(Particle& p, const ParticleList& particles) {
  using namespace dynamics;

  dampAndFall(p);

  const double x = p.x;
  const double y = p.y;
  const double strength = p.strength;
  float pushX = 0.0f;
  float pushY = 0.0f;
  double densitySum = 0.0;
  for (const Particle& r : particles) {
    const double dx = x - static_cast<double>(r.x);
    const double dy = y - static_cast<double>(r.y);
    const double d2 = dx * dx + dy * dy;
    // Particles a pixel or less apart ignore each other; this also skips the particle itself.
    if (!(d2 > 1.0)) continue;
    // The vertical offset is taken as if this particle stood one pixel higher, so a pair at
    // one height is pushed upward rather than cancelling.
    const double e = dy - 1.0;
    const double d4 = d2 * d2;
    const double h = d4 / strength;
    const double displacementDivisor = static_cast<double>(displacementScale) * h;
    const double mx = clampToLimit(dx / displacementDivisor, displacementLimit);
    const double my = clampToLimit(e / displacementDivisor, displacementLimit);
    const double velocityDivisor = static_cast<double>(velocityScale) * h;
    const double ax = clampToLimit(dx / velocityDivisor, velocityLimit);
    const double ay = clampToLimit(e / velocityDivisor, velocityLimit);
    // Each neighbour's terms are added to the stored floats one at a time, in list order.
    p.vx = static_cast<float>(static_cast<double>(p.vx) + ax);
    densitySum += 1.0 / d4;
    pushX = static_cast<float>(static_cast<double>(pushX) + mx);
    pushY = static_cast<float>(static_cast<double>(pushY) + my);
    p.vy = static_cast<float>(static_cast<double>(p.vy) + ay);
  }

  finishStep(p, x, y, densitySum, pushX, pushY);
}

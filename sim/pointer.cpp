#include "sim/pointer.h"

#include "sim/clamp.h"

namespace {

// The same arithmetic lives in tests/reference_model.py: change one, change both.
/// The pointer's kick on `p`, added to its velocity with `sign` (-1 attracts, +1 repels,
/// since the offset points from the pointer to the particle). Intermediates stay double;
/// only the new velocity is rounded, when stored.
void kickFromPointer(Particle& p, float mx, float my, double sign) {
  const double dx = static_cast<double>(p.x) - static_cast<double>(mx);
  const double dy = static_cast<double>(p.y) - static_cast<double>(my);
  const double d2 = dx * dx + dy * dy;
  // Dead zone: within a pixel of the pointer there is no force, and no division by zero.
  if (!(d2 > 1.0)) return;
  const double s = d2 * ((static_cast<double>(pointerDistanceScale) * d2) / static_cast<double>(p.strength));
  const double kx = clampToLimit(dx / s, pointerKickLimit);
  p.vx = static_cast<float>(static_cast<double>(p.vx) + sign * kx);
  const double ky = clampToLimit(dy / s, pointerKickLimit);
  p.vy = static_cast<float>(static_cast<double>(p.vy) + sign * ky);
}

}  // namespace

void attractToPointer(Particle& particle, float mx, float my) { kickFromPointer(particle, mx, my, -1.0); }

void repelFromPointer(Particle& particle, float mx, float my) { kickFromPointer(particle, mx, my, 1.0); }

void applyPointerForces(Particle& particle, const PointerInput& pointer) {
  // Window positions are far below 2^24, so the conversion to float is exact.
  const auto mx = static_cast<float>(pointer.x);
  const auto my = static_cast<float>(pointer.y);
  if (pointer.left) attractToPointer(particle, mx, my);
  if (pointer.right) repelFromPointer(particle, mx, my);
}

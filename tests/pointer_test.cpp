/*
 * Pins down how the pointer's pull and push change a particle's velocity. A table of cases feeds
 * one test, which compares floats with no tolerance, so even a reordered calculation can fail it.
 * The second test calls the two forces by hand in the opposite order to show that their order is
 * observable.
 */
#include "sim/pointer.h"

#include <gtest/gtest.h>

#include "tests/support/particle_fixtures.h"

namespace {

struct KickCase {
  const char* name;
  float x, y, vx, vy;  // the particle before
  int mx, my;          // the pointer
  bool left, right;
  float expectedVx, expectedVy;
};

// One kick changes a velocity component by at most 0.8: repelling at 100 px takes vx from 2 to
// 1.2, while at 200 px it takes off only 0.10625, giving 1.89375. A squared distance of 1 or less
// gives no kick.
const KickCase kickCases[] = {
    {"attract along the diagonal", 100, 100, 0, 0, 0, 0, true, false, -0.21250000596046448f, -0.21250000596046448f},
    {"attract, clamped on one axis", 100, 100, 0, 0, 100, 50, true, false, 0.0f, -0.800000011920928955078125f},
    {"dead zone: d2 exactly 1", 100, 100, 0, 0, 101, 100, true, false, 0.0f, 0.0f},
    {"dead zone: pointer on the particle", 100, 100, 0, 0, 100, 100, true, true, 0.0f, 0.0f},
    {"attract at d2 = 2: both axes clamped", 100, 100, 0, 0, 101, 101, true, false, 0.8f, 0.8f},
    {"repel at 100 px, clamped", 300, 200, 2, -1, 400, 200, false, true, 1.2000000476837158f, -1.0f},
    {"repel at 200 px", 300, 200, 2, -1, 500, 200, false, true, 1.8937499523162842f, -1.0f},
    {"attract at 200 px below", 300, 200, 2, -1, 300, 400, true, false, 2.0f, -0.893750011920929f},
    {"both buttons: the rounding of the intermediate -0.2125 remains", 100, 100, 0, 0, 0, 0, true, true,
     5.365109467803109e-10f, 5.365109467803109e-10f},
    {"both buttons cancel exactly", 300, 200, 2, -1, 500, 200, true, true, 2.0f, -1.0f},
    {"no button: untouched", 300, 200, 2, -1, 301, 205, false, false, 2.0f, -1.0f},
};

TEST(ApplyPointerForces, WorkedCases) {
  for (const KickCase& c : kickCases) {
    Particle p = particleAt(c.x, c.y, c.vx, c.vy);
    applyPointerForces(p, PointerInput{c.mx, c.my, c.left, c.right});
    EXPECT_EQ(c.expectedVx, p.vx) << c.name;
    EXPECT_EQ(c.expectedVy, p.vy) << c.name;
    EXPECT_EQ(c.x, p.x) << c.name;  // forces change only the velocity
    EXPECT_EQ(c.y, p.y) << c.name;
  }
}

TEST(ApplyPointerForces, AttractionComesBeforeRepulsion) {
  // The residue of the both-buttons case has the sign of repelling last.
  Particle both = particleAt(100, 100);
  applyPointerForces(both, PointerInput{0, 0, true, true});
  Particle reversed = particleAt(100, 100);
  // Same start and pointer as above, so only the order differs; rounding then leaves a residue
  // below zero instead of above it.
  repelFromPointer(reversed, 0.0f, 0.0f);
  attractToPointer(reversed, 0.0f, 0.0f);
  EXPECT_GT(both.vx, 0.0f);
  EXPECT_LT(reversed.vx, 0.0f);
}

}  // namespace

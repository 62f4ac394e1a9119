#pragma once

// The worked cases of one pass of the particle step, shared by the literal step's tests and
// the fast update's: both must store exactly these floats.

#include <vector>

struct State {
  float x, y, vx, vy;
};

struct StepCase {
  const char* name;
  std::vector<State> before;  // in list order; every particle has the birth coefficients
  std::vector<State> after;   // the stored floats after one pass, stepping head to tail
};

// The expected floats are exact; the decimals beside them are the rounded values.
inline const StepCase stepCases[] = {
    {"alone: only itself in the list, crowding factor 1",
     {{400, 100, 0, 0}},
     {{400, 0x1.907a44p+6f /* 100.1194 */, 0, 0x1.e90ff8p-4f /* 0.1194 */}}},
    {"pair at one height: B sees A already moved, both pushed upward",
     {{100, 300, 0, 0}, {110, 300, 0, 0}},
     {{0x1.8ede36p+6f /* 99.7170 */, 0x1.2be966p+8f /* 299.9117 */, -0x1.958106p-3f /* -0.198 */,
       -0x1.46d616p-4f /* -0.0797940 */},
      {0x1.b91b02p+6f /* 110.2764 */, 0x1.2be9c6p+8f /* 299.9132 */, 0x1.95efeap-3f /* 0.198212 */,
       -0x1.472f76p-4f /* -0.0798792 */}}},
    {"neighbour at exactly d2 = 1 ignored, then B at the crowding floor",
     {{200, 200, 0, 0}, {201, 200, 0, 0}},
     {{200, 0x1.903d22p+7f /* 200.1194 */, 0, 0x1.e90ff8p-4f /* 0.1194 */},
      {0x1.92f58ep+7f /* 201.4796 */, 0x1.8f22c6p+7f /* 199.5679 */, 0x1.460aa6p-4f /* 0.0796 */,
       -0x1.06ca20p-5f /* -0.0320788 */}}},
    {"closer than a pixel: each moves as if alone",
     {{200, 200, 1, 1}, {200.5f, 200.5f, -1, -1}},
     {{0x1.91fd70p+7f /* 200.995 */, 0x1.923a92p+7f /* 201.1144 */, 0x1.fd70a4p-1f /* 0.995 */,
       0x1.1d4952p+0f /* 1.1144 */},
      {0x1.8f0290p+7f /* 199.505 */, 0x1.8f3fb2p+7f /* 199.6244 */, -0x1.fd70a4p-1f /* -0.995 */,
       -0x1.c04ea4p-1f /* -0.8756 */}}},
    {"crowding floor; the clamped pushes are not scaled",
     {{100, 100, 1, 0}, {102, 100, 0, 0}},
     {{0x1.8faa68p+6f /* 99.9164 */, 0x1.8e458ep+6f /* 99.5679 */, 0x1.4400fcp-2f /* 0.316410 */,
       -0x1.06ca20p-5f /* -0.0320788 */},
      {0x1.99eb1cp+6f, 0x1.8e458ep+6f, 0x1.460aa6p-4f, -0x1.06ca20p-5f}}},
    {"right wall mirrors about 960",
     {{958, 100, 3, 0}},
     {{0x1.df81ecp+9f /* 959.015 */, 0x1.907a44p+6f, -0x1.7e147cp+0f /* -1.4925 */, 0x1.e90ff8p-4f}}},
    {"left wall mirrors about 0",
     {{0.5f, 100, -1, 0}},
     {{0x1.fae148p-2f /* 0.495 */, 0x1.907a44p+6f, 0x1.fd70a4p-2f /* 0.4975 */, 0x1.e90ff8p-4f}}},
    {"bottom wall mirrors about 540",
     {{400, 539.9f, 0, 0.5f}},
     {{400, 0x1.0dbdd6p+9f /* 539.4831 */, 0, -0x1.3bda52p-2f /* -0.30845 */}}},
    {"on the right wall line: strict test, no bounce", {{960, 100, 0, 0}}, {{960, 0x1.907a44p+6f, 0, 0x1.e90ff8p-4f}}},
    {"on the left wall line: strict test, no bounce", {{0, 100, 0, 0}}, {{0, 0x1.907a44p+6f, 0, 0x1.e90ff8p-4f}}},
    {"no top wall", {{400, 5, 0, -10}}, {{400, -0x1.35288cp+2f /* -4.8306 */, 0, -0x1.3a9446p+3f /* -9.8306 */}}},
    // Each square rounded, then the sum rounded, gives exactly 1: A ignores B. Fused into one
    // multiply-add (either way round) the sum is a hair above 1 and B pushes A, so this case
    // fails wherever the compiler contracts.
    {"neighbour a hair from d2 = 1, which only unfused arithmetic rounds to exactly 1",
     {{0x1.ac8f44p-30f, 0x1.6497dep-30f, 0, 0}, {0x1.4a5c48p-1f, -0x1.8728e6p-1f, 0, 0}},
     {{0x1.ac8f44p-30f, 0x1.e90ff8p-4f /* 0.1194 */, 0, 0x1.e90ff8p-4f /* 0.1194 */},
      {0x1.1ff534p+0f /* 1.12484 */, -0x1.32312ap+0f /* -1.19606 */, 0x1.460aa6p-4f /* 0.0796 */,
       -0x1.06ca20p-5f /* -0.0320788 */}}},
};

#pragma once

#include <cstdint>

#include "sim/pointer.h"
#include "sim/random.h"

/// Which buttons a scripted pointer holds: always the same ones, or any combination.
enum class ButtonMode { none = 0, left = 1, right = 2, both = 3, any = 4 };

/// A seeded, scripted mouse for long runs: holds each position and button state for a few
/// passes to a few seconds, with positions inside and well outside the window.
struct PointerScript {
  RandomSource random;
  ButtonMode mode;
  std::uint32_t passesLeft = 0;
  PointerInput current{0, 0, false, false};
};

/// The mouse for the next pass of `script`.
inline PointerInput nextPointer(PointerScript& script) {
  if (script.passesLeft == 0) {
    RandomSource& r = script.random;
    // Rapid changes and long holds: 1 to 4 passes half the time, up to about 4 s otherwise.
    const int hold = drawRandom(r);
    script.passesLeft = static_cast<std::uint32_t>(hold % 2 == 0 ? 1 + hold % 4 : 1 + hold % 240);
    script.current.x = drawRandom(r) % 1360 - 200;  // -200 to 1159
    script.current.y = drawRandom(r) % 940 - 200;   // -200 to 739
    // The modes' values are the button bits: 1 for left, 2 for right.
    const int buttons = script.mode == ButtonMode::any ? drawRandom(r) % 4 : static_cast<int>(script.mode);
    script.current.left = (buttons & 1) != 0;
    script.current.right = (buttons & 2) != 0;
  }
  --script.passesLeft;
  return script.current;
}

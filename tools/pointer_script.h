#pragma once

#include <cstdint>

#include "sim/pointer.h"
#include "sim/random.h"

/// Which buttons a scripted pointer may hold.
enum class ButtonMode { none, left, right, both, any };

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
    int buttons = 0;
    switch (script.mode) {
      case ButtonMode::none: buttons = 0; break;
      case ButtonMode::left: buttons = 1; break;
      case ButtonMode::right: buttons = 2; break;
      case ButtonMode::both: buttons = 3; break;
      case ButtonMode::any: buttons = drawRandom(r) % 4; break;
    }
    script.current.left = (buttons & 1) != 0;
    script.current.right = (buttons & 2) != 0;
  }
  --script.passesLeft;
  return script.current;
}

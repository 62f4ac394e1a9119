#pragma once

/// `value` held to -limit..limit. Strict tests: a value on a bound passes unchanged.
inline double clampToLimit(double value, double limit) {
  if (value < -limit) return -limit;
  if (value > limit) return limit;
  return value;
}

#include "render/falloff.h"

#include <cmath>

std::uint8_t falloffValue(int n) {
  const double r = std::sqrt(static_cast<double>(n));
  // At the peak (n = 0) the division gives +infinity, which the upper bound turns into 255.
  const auto v = static_cast<float>(16.0 / r * 128.0 - 32.0);
  if (v < 0.0f) return 0;
  if (v >= 256.0f) return 255;
  return static_cast<std::uint8_t>(v);  // truncated toward zero, never rounded
}

void fillFalloffImage(FalloffImage& image) {
  std::size_t offset = 0;
  for (int row = 0; row < falloffSize; ++row) {
    for (int column = 0; column < falloffSize; ++column) {
      const int dx = column - falloffPeak;
      const int dy = row - falloffPeak;
      const std::uint8_t value = falloffValue(dx * dx + dy * dy);
      for (int channel = 0; channel < 4; ++channel) image[offset++] = value;
    }
  }
}

#include "tests/support/metaball_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sim/world.h"

namespace {

/// The falloff texture sampled bilinearly at (s, t); texels outside the image count as 0,
/// as the border of a clamped texture does (its edge texels are 0 too).
double sampleFalloff(const FalloffImage& image, double s, double t) {
  const double u = s * falloffSize - 0.5;
  const double v = t * falloffSize - 0.5;
  const int i0 = static_cast<int>(std::floor(u));
  const int j0 = static_cast<int>(std::floor(v));
  const double a = u - i0;
  const double b = v - j0;
  const auto texel = [&](int column, int row) -> double {
    if (column < 0 || row < 0 || column >= falloffSize || row >= falloffSize) return 0.0;
    return image[static_cast<std::size_t>(row * falloffSize + column) * 4] / 255.0;
  };
  return (1 - a) * (1 - b) * texel(i0, j0) + a * (1 - b) * texel(i0 + 1, j0) + (1 - a) * b * texel(i0, j0 + 1) +
         a * b * texel(i0 + 1, j0 + 1);
}

int toLevel(double value) { return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0)); }

}  // namespace

std::vector<ModelPixel> modelFrame(const ParticleList& particles, const FalloffImage& falloff) {
  std::vector<ModelPixel> frame(pixelIndex(0, worldHeight));
  for (int py = 0; py < worldHeight; ++py) {
    for (int px = 0; px < worldWidth; ++px) {
      // Accumulation: every splat covering the pixel's centre adds its colour and field,
      // each channel saturating at 255.
      int field = 0;
      int colour[3] = {0, 0, 0};
      const double cx = px + 0.5;
      const double cy = py + 0.5;
      for (const Particle& p : particles) {
        const double left = static_cast<double>(p.x - 160.0f);
        const double top = static_cast<double>(p.y - 160.0f);
        const double right = static_cast<double>(p.x + 160.0f);
        const double bottom = static_cast<double>(p.y + 160.0f);
        if (cx < left || cx >= right || cy < top || cy >= bottom) continue;
        const double t = sampleFalloff(falloff, (cx - left) / (right - left), (cy - top) / (bottom - top));
        field = std::min(255, field + toLevel(t));
        const float c[3] = {p.red, p.green, p.blue};
        for (int k = 0; k < 3; ++k) colour[k] = std::min(255, colour[k] + toLevel(c[k] * t));
      }
      // The copy holds (colour, field). Where the field passes the threshold the copy is
      // drawn with its colour times its alpha; elsewhere the faded colour stays.
      ModelPixel& out = frame[pixelIndex(px, py)];
      out.field = field;
      for (int k = 0; k < 3; ++k) {
        const double shown = field > modelThresholdLevel ? colour[k] * (field / 255.0) : colour[k] * 0.3;
        out.rgb[k] = static_cast<std::uint8_t>(std::lround(shown));
      }
    }
  }
  return frame;
}

PictureMismatch compareWithModel(const std::vector<std::uint8_t>& picture, const std::vector<ModelPixel>& model,
                                 int tolerance, int margin) {
  PictureMismatch result;
  for (int y = 0; y < worldHeight; ++y) {
    for (int x = 0; x < worldWidth; ++x) {
      const ModelPixel& m = model[pixelIndex(x, y)];
      if (std::abs(m.field - modelThresholdLevel) <= margin) continue;
      const std::uint8_t* got = &picture[pixelIndex(x, y) * 3];
      for (int k = 0; k < 3; ++k) {
        const int allowed =
            m.field > modelThresholdLevel ? tolerance + (tolerance * m.rgb[k] + m.field - 1) / m.field : tolerance;
        if (std::abs(got[k] - m.rgb[k]) <= allowed) continue;
        if (result.count++ == 0) {
          result.x = x;
          result.y = y;
          result.channel = k;
          result.got = got[k];
          result.wanted = m.rgb[k];
          result.field = m.field;
        }
      }
    }
  }
  return result;
}

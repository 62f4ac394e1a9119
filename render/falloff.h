#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

/// Side of the square falloff sprite, in texels.
inline constexpr int falloffSize = 128;
/// The texel the falloff is measured from (row and column), half a texel past the centre.
inline constexpr int falloffPeak = 64;

/// The sprite's RGBA bytes, row 0 first, 4 bytes a texel, all four equal.
using FalloffImage = std::array<std::uint8_t, std::size_t{falloffSize} * falloffSize * 4>;

/// The falloff value of a texel at squared distance `n` (in texels) from the peak texel:
/// the whole part of 2048 / sqrt(n) - 32, held to 0..255; 255 at the peak itself.
std::uint8_t falloffValue(int n);

/// Fills `image` with the falloff sprite, rows 0 to 127, each from column 0 to 127.
void fillFalloffImage(FalloffImage& image);

/*
 * Checks the 128 by 128 falloff image, four equal channels per texel, that is brightest at row and
 * column 64. The fixture fills a fresh image before each test; one test checks falloffValue
 * directly by squared distance, and the others read the filled image through texel().
 */
#include "render/falloff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

class FalloffImageTest : public ::testing::Test {
 protected:
  void SetUp() override { fillFalloffImage(image); }
  // Texels lie row by row with four interleaved channels, so texel(64, 72) reads index (64 * 128 +
  // 72) * 4 = 33056.
  int texel(int row, int column, int channel = 0) const {
    return image[static_cast<std::size_t>(row * falloffSize + column) * 4 + static_cast<std::size_t>(channel)];
  }
  FalloffImage image{};
};

TEST_F(FalloffImageTest, ProfileByDistance) {
  struct Case {
    int n;  // squared distance from the peak texel
    int value;
  };
  // 51 is the truncation row: 2048 / sqrt(51) - 32 is about 254.78, which truncates to 254.
  const Case cases[] = {{0, 255},   {1, 255},  {49, 255}, {50, 255}, {51, 254},  {64, 224},  {100, 172},
                        {144, 138}, {256, 96}, {400, 70}, {576, 53}, {1024, 32}, {1600, 19}, {2304, 10},
                        {3136, 4},  {3844, 1}, {3848, 1}, {3852, 0}, {3853, 0},  {4096, 0},  {8192, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.value, falloffValue(c.n)) << "n " << c.n;
}

TEST_F(FalloffImageTest, TexelsAlongTheAxes) {
  // Eight texels from the peak n is 64, and 2048 / 8 - 32 gives 224.
  EXPECT_EQ(255, texel(64, 64));
  EXPECT_EQ(224, texel(64, 72));
  EXPECT_EQ(96, texel(64, 80));
  EXPECT_EQ(32, texel(64, 96));
  EXPECT_EQ(224, texel(72, 64));
  EXPECT_EQ(0, texel(64, 0));
  EXPECT_EQ(0, texel(0, 64));
}

TEST_F(FalloffImageTest, CountsAndSum) {
  int full = 0;
  int nonZero = 0;
  int zero = 0;
  long sum = 0;
  for (int row = 0; row < falloffSize; ++row) {
    for (int column = 0; column < falloffSize; ++column) {
      const int v = texel(row, column);
      for (int channel = 1; channel < 4; ++channel) ASSERT_EQ(v, texel(row, column, channel)) << row << "," << column;
      full += v == 255;
      nonZero += v != 0;
      zero += v == 0;
      sum += v;
    }
  }
  // 161 is the number of texels with n at most 50; the zero and nonzero counts add up to 128 * 128
  // = 16384.
  EXPECT_EQ(161, full);
  EXPECT_EQ(12093, nonZero);
  EXPECT_EQ(4291, zero);
  EXPECT_EQ(359659, sum);
}

TEST_F(FalloffImageTest, ZeroBorderAndOffCentreSymmetry) {
  for (int k = 0; k < falloffSize; ++k) {
    EXPECT_EQ(0, texel(0, k));
    EXPECT_EQ(0, texel(127, k));
    EXPECT_EQ(0, texel(k, 0));
    EXPECT_EQ(0, texel(k, 127));
  }
  // Symmetric about row and column 64, the peak texel ...
  for (int a = 1; a < 64; ++a) {
    for (int b = 0; b < falloffSize; ++b) {
      ASSERT_EQ(texel(64 - a, b), texel(64 + a, b));
      ASSERT_EQ(texel(b, 64 - a), texel(b, 64 + a));
    }
  }
  // ... and not about the image centre, which lies between texels 63 and 64.
  bool differs = false;
  // At column 64, row 1 is 63 from the peak and holds 0, while row 126 is 62 away and holds 1.
  for (int b = 0; b < falloffSize; ++b) differs = differs || texel(1, b) != texel(126, b);
  EXPECT_TRUE(differs);
}

}  // namespace

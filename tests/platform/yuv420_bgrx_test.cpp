// The decoder's own 4:2:0 conversion: within rounding of the standards' formulas, chroma
// placed between its pixels, and every vector kernel byte for byte the plain one (ffmpeg's
// own conversion is the measure in the decoding tests).
#include "platform/ffmpeg/yuv420_bgrx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace zqr::platform::ffmpeg {
namespace {

struct Standard {
  double red_weight;
  double blue_weight;
  bool full;
};
const Standard kStandards[] = {
    {0.2126, 0.0722, false}, {0.2126, 0.0722, true}, {0.299, 0.114, false}, {0.299, 0.114, true}};

// The exact colour of one pixel, clamped to 0..255, as B, G, R.
std::array<double, 3> Exact(const Standard& s, double y, double cb, double cr) {
  const double luma = s.full ? y : (y - 16) * 255 / 219;
  const double scale = s.full ? 1.0 : 255.0 / 224.0;
  const double pb = (cb - 128) * scale;
  const double pr = (cr - 128) * scale;
  const double r = luma + 2 * (1 - s.red_weight) * pr;
  const double b = luma + 2 * (1 - s.blue_weight) * pb;
  const double g =
      (luma - s.red_weight * r - s.blue_weight * b) / (1 - s.red_weight - s.blue_weight);
  return {std::clamp(b, 0.0, 255.0), std::clamp(g, 0.0, 255.0), std::clamp(r, 0.0, 255.0)};
}

struct Picture {
  int32_t width;
  int32_t height;
  std::vector<uint8_t> luma, blue, red;
  int32_t chroma_width() const { return (width + 1) / 2; }
  Yuv420Planes planes() const {
    return {luma.data(),    blue.data(),    red.data(), width,
            chroma_width(), chroma_width(), width,      height};
  }
};
Picture Blank(int32_t width, int32_t height) {
  const auto chroma = static_cast<size_t>((width + 1) / 2) * static_cast<size_t>((height + 1) / 2);
  return {width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height),
          std::vector<uint8_t>(chroma), std::vector<uint8_t>(chroma)};
}

std::vector<uint32_t> Convert(const Picture& picture, const YuvMatrix& matrix,
                              const Yuv420Kernels& kernels) {
  std::vector<uint32_t> out(static_cast<size_t>(picture.width) * picture.height);
  Yuv420ToBgrx(picture.planes(), matrix, reinterpret_cast<uint8_t*>(out.data()), picture.width * 4,
               kernels);
  return out;
}

double Channel(uint32_t pixel, int channel) {
  return static_cast<double>((pixel >> (8 * channel)) & 0xFF);
}

TEST(Yuv420ToBgrx, UniformColoursAreWithinRoundingOfTheStandardsFormulas) {
  for (const Standard& standard : kStandards) {
    const YuvMatrix matrix = YuvMatrixFor(standard.red_weight, standard.blue_weight, standard.full);
    double worst = 0;
    for (int y = 0; y < 256; y += 5) {
      for (int cb = 0; cb < 256; cb += 15) {
        for (int cr = 0; cr < 256; cr += 15) {
          Picture picture = Blank(3, 2);
          std::fill(picture.luma.begin(), picture.luma.end(), y);
          std::fill(picture.blue.begin(), picture.blue.end(), cb);
          std::fill(picture.red.begin(), picture.red.end(), cr);
          const uint32_t pixel = Convert(picture, matrix, ScalarYuv420Kernels())[4];
          const auto exact = Exact(standard, y, cb, cr);
          for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::fabs(Channel(pixel, c) - exact[c]));
          ASSERT_EQ(pixel >> 24, 0xFFu);
        }
      }
    }
    EXPECT_LT(worst, 0.6) << "full range " << standard.full << ", red weight "
                          << standard.red_weight;
  }
}

// Chroma rising steadily across and down the picture: each pixel's colour is the chroma at
// its own place, a quarter sample from the nearest sample's centre in both directions, less
// the small lag of the bicubic filter (its taps, moments taken, miss a ramp by 0.01875 of a
// sample, away from the nearest sample).
TEST(Yuv420ToBgrx, ChromaIsInterpolatedAtEachPixelsOwnPlace) {
  const Standard standard = kStandards[3];
  const YuvMatrix matrix = YuvMatrixFor(standard.red_weight, standard.blue_weight, true);
  Picture picture = Blank(40, 20);
  std::fill(picture.luma.begin(), picture.luma.end(), 128);
  for (size_t j = 0; j < 10; ++j) {
    for (size_t i = 0; i < 20; ++i) {
      picture.blue[j * 20 + i] = static_cast<uint8_t>(100 + 2 * i);
      picture.red[j * 20 + i] = static_cast<uint8_t>(110 + 4 * j);
    }
  }
  const auto out = Convert(picture, matrix, ScalarYuv420Kernels());
  const auto place = [](int32_t pixel) {
    return (pixel - 0.5) / 2 + ((pixel & 1) != 0 ? 0.01875 : -0.01875);
  };
  for (int32_t y = 4; y < 16; ++y) {
    for (int32_t x = 4; x < 36; ++x) {
      const auto exact = Exact(standard, 128, 100 + 2 * place(x), 110 + 4 * place(y));
      const uint32_t pixel = out[static_cast<size_t>(y) * 40 + static_cast<size_t>(x)];
      for (int c = 0; c < 3; ++c) {
        ASSERT_LT(std::fabs(Channel(pixel, c) - exact[c]), 0.6)
            << x << "," << y << " channel " << c;
      }
    }
  }
}

TEST(Yuv420ToBgrx, EveryKernelGivesThePlainKernelsBytes) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  const auto sets = AvailableYuv420Kernels();
  for (const auto& set : sets) {
    for (const int32_t width : {1, 2, 3, 33, 34, 35, 36, 65, 66, 67, 97, 130, 1921}) {
      for (const int32_t height : {1, 2, 5}) {
        Picture picture = Blank(width, height);
        for (auto* plane : {&picture.luma, &picture.blue, &picture.red}) {
          for (auto& value : *plane) value = static_cast<uint8_t>(byte(random));
        }
        for (const Standard& standard : kStandards) {
          const YuvMatrix matrix =
              YuvMatrixFor(standard.red_weight, standard.blue_weight, standard.full);
          ASSERT_EQ(Convert(picture, matrix, set), Convert(picture, matrix, ScalarYuv420Kernels()))
              << set.name << " " << width << "x" << height;
        }
        // A part of a line, starting anywhere.
        const YuvMatrix matrix = YuvMatrixFor(0.2126, 0.0722, false);
        std::vector<int16_t> blue(static_cast<size_t>(picture.chroma_width() + 4));
        std::vector<int16_t> red(blue.size());
        for (auto& value : blue) value = static_cast<int16_t>(byte(random) * 16);
        for (auto& value : red) value = static_cast<int16_t>(byte(random) * 16);
        const Yuv420Line line = {picture.luma.data(), blue.data() + 2, red.data() + 2, width};
        const int32_t begin = std::min(width / 3 + 1, width);
        std::vector<uint32_t> expected(static_cast<size_t>(width), 1);
        std::vector<uint32_t> got(static_cast<size_t>(width), 1);
        Yuv420LineToBgrxScalar(line, matrix, begin, width, expected.data());
        set.line(line, matrix, begin, width, got.data());
        ASSERT_EQ(got, expected) << set.name << " from " << begin << " of " << width;
      }
    }
  }
}

}  // namespace
}  // namespace zqr::platform::ffmpeg

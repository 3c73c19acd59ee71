// 4:2:0 to BGRX: the plain kernels, the choice of kernels and the loop over the lines.
#include "platform/ffmpeg/yuv420_bgrx.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>

namespace zqr::platform::ffmpeg {

#if defined(ZQR_MEDIA_X86)
void Yuv420VerticalAvx2(const uint8_t* const lines[4], const int32_t taps[4], int32_t count,
                        int16_t* out);
void Yuv420LineToBgrxAvx2(const Yuv420Line& line, const YuvMatrix& matrix, int32_t begin,
                          int32_t end, uint32_t* out);
#endif

namespace {
int16_t Fixed(double value) {
  return static_cast<int16_t>(std::lround(value * (1 << kYuvFraction)));
}

uint32_t Clamped(int32_t value) {
  return static_cast<uint32_t>(std::clamp(value, 0, 255));
}

bool ScalarForced() {
  const char* value = std::getenv("ZQR_FORCE_SCALAR");
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

#if defined(ZQR_MEDIA_X86)
bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif
}  // namespace

YuvMatrix YuvMatrixFor(double red_weight, double blue_weight, bool full_range) {
  const double green_weight = 1.0 - red_weight - blue_weight;
  const double luma_scale = full_range ? 1.0 : 255.0 / 219.0;
  const double chroma_scale = full_range ? 1.0 : 255.0 / 224.0;
  const double red = 2.0 * (1.0 - red_weight) * chroma_scale;
  const double blue = 2.0 * (1.0 - blue_weight) * chroma_scale;
  YuvMatrix matrix;
  matrix.luma = Fixed(luma_scale);
  matrix.luma_offset = full_range ? 0 : 16;
  matrix.red_cr = Fixed(red);
  matrix.blue_cb = Fixed(blue);
  matrix.green_cb = Fixed(-blue * blue_weight / green_weight);
  matrix.green_cr = Fixed(-red * red_weight / green_weight);
  return matrix;
}

// In 1 / 4096, then rounded to 1 / 16: the horizontal pass keeps its sums in 32 bits.
void Yuv420VerticalScalar(const uint8_t* const lines[4], const int32_t taps[4], int32_t count,
                          int16_t* out) {
  for (int32_t i = 0; i < count; ++i) {
    int32_t sum = 128;
    for (int tap = 0; tap < 4; ++tap) sum += taps[tap] * lines[tap][i];
    out[i] = static_cast<int16_t>(sum >> 8);
  }
}

void Yuv420LineToBgrxScalar(const Yuv420Line& line, const YuvMatrix& matrix, int32_t begin,
                            int32_t end, uint32_t* out) {
  constexpr int32_t kShift = kYuvFraction + 4;
  constexpr int32_t kHalf = 1 << (kShift - 1);
  const int32_t last = (line.width + 1) / 2 - 1;
  for (int32_t x = begin; x < end; ++x) {
    const int32_t at = x >> 1;
    // An even pixel lies a quarter of a sample left of its sample's centre, an odd one a
    // quarter right of it: the filter's near side is left for the one, right for the other.
    const int32_t side = (x & 1) != 0 ? 1 : -1;
    const auto chroma = [&](const int16_t* samples) {
      int32_t sum = 0;
      if (x < 3) {
        for (int tap = 0; tap < 4; ++tap) {
          sum += kEdgeTaps[x][tap] * samples[std::clamp(kEdgeFirst[x] + tap, 0, last)];
        }
      } else {
        sum = kChromaTaps[0] * samples[at - side] + kChromaTaps[1] * samples[at] +
              kChromaTaps[2] * samples[at + side] + kChromaTaps[3] * samples[at + 2 * side];
      }
      return ((sum + 2048) >> 12) - 128 * 16;
    };
    const int32_t blue = chroma(line.blue);
    const int32_t red = chroma(line.red);
    const int32_t luma = matrix.luma * ((line.luma[x] - matrix.luma_offset) * 16) + kHalf;
    const int32_t r = (luma + matrix.red_cr * red) >> kShift;
    const int32_t g = (luma + matrix.green_cb * blue + matrix.green_cr * red) >> kShift;
    const int32_t b = (luma + matrix.blue_cb * blue) >> kShift;
    out[x] = Clamped(b) | Clamped(g) << 8 | Clamped(r) << 16 | 0xFF000000u;
  }
}

Yuv420Kernels ScalarYuv420Kernels() {
  return {Yuv420VerticalScalar, Yuv420LineToBgrxScalar, "scalar"};
}

std::vector<Yuv420Kernels> AvailableYuv420Kernels() {
  std::vector<Yuv420Kernels> sets = {ScalarYuv420Kernels()};
#if defined(ZQR_MEDIA_X86)
  if (HasAvx2()) sets.push_back({Yuv420VerticalAvx2, Yuv420LineToBgrxAvx2, "avx2"});
#endif
  return sets;
}

Yuv420Kernels ActiveYuv420Kernels() {
  return ScalarForced() ? ScalarYuv420Kernels() : AvailableYuv420Kernels().back();
}

void Yuv420ToBgrx(const Yuv420Planes& planes, const YuvMatrix& matrix, uint8_t* out,
                  ptrdiff_t out_stride, const Yuv420Kernels& kernels) {
  const int32_t chroma_width = (planes.width + 1) / 2;
  const int32_t chroma_last = (planes.height + 1) / 2 - 1;
  // Room for the edge copies, and for a vector kernel's whole last step.
  constexpr int32_t kPad = 2;
  constexpr int32_t kSlack = 32;
  std::vector<int16_t> blue(static_cast<size_t>(chroma_width + 2 * kPad + kSlack));
  std::vector<int16_t> red(blue.size());
  const auto lines_of = [&](const uint8_t* plane, ptrdiff_t stride, int32_t y,
                            const uint8_t* lines[4]) {
    const int32_t at = y >> 1;
    const int32_t side = (y & 1) != 0 ? 1 : -1;
    const int32_t rows[4] = {at - side, at, at + side, at + 2 * side};
    for (int tap = 0; tap < 4; ++tap) {
      const int32_t row = y < 3 ? kEdgeFirst[y] + tap : rows[tap];
      lines[tap] = plane + std::clamp(row, 0, chroma_last) * stride;
    }
  };
  for (int32_t y = 0; y < planes.height; ++y) {
    const int32_t* taps = y < 3 ? kEdgeTaps[y] : kChromaTaps;
    for (auto [plane, stride, samples] : {std::tuple{planes.blue, planes.blue_stride, &blue},
                                          std::tuple{planes.red, planes.red_stride, &red}}) {
      const uint8_t* lines[4];
      lines_of(plane, stride, y, lines);
      int16_t* first = samples->data() + kPad;
      kernels.vertical(lines, taps, chroma_width, first);
      first[-2] = first[-1] = first[0];
      first[chroma_width] = first[chroma_width + 1] = first[chroma_width - 1];
    }
    Yuv420Line line;
    line.luma = planes.luma + y * planes.luma_stride;
    line.blue = blue.data() + kPad;
    line.red = red.data() + kPad;
    line.width = planes.width;
    kernels.line(line, matrix, 0, planes.width, reinterpret_cast<uint32_t*>(out + y * out_stride));
  }
}

}  // namespace zqr::platform::ffmpeg

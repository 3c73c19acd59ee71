// 4:2:0 to BGRX: the plain kernel, the choice of kernel and the loop over the lines.
#include "platform/ffmpeg/yuv420_bgrx.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zqr::platform::ffmpeg {

#if defined(ZQR_MEDIA_X86)
void Yuv420LineToBgrxAvx2(const Yuv420Line& line, const YuvMatrix& matrix, int32_t begin,
                          int32_t end, uint32_t* out);
#endif

namespace {
int16_t Fixed(double value) {
  return static_cast<int16_t>(std::lround(value * (1 << kYuvFraction)));
}

// Three times the nearer chroma line and once the farther: the vertical half of the
// interpolation, in sixteenths once the horizontal half is done.
int32_t VerticalSum(const uint8_t* near, const uint8_t* far, int32_t index) {
  return 3 * near[index] + far[index];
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

void Yuv420LineToBgrxScalar(const Yuv420Line& line, const YuvMatrix& matrix, int32_t begin,
                            int32_t end, uint32_t* out) {
  constexpr int32_t kShift = kYuvFraction + 4;
  constexpr int32_t kHalf = 1 << (kShift - 1);
  const int32_t last = (line.width + 1) / 2 - 1;
  for (int32_t x = begin; x < end; ++x) {
    const int32_t at = x >> 1;
    // An even pixel lies a quarter of a chroma sample left of its sample's centre, an odd
    // one a quarter right of it.
    const int32_t beside = (x & 1) != 0 ? std::min(at + 1, last) : std::max(at - 1, 0);
    const int32_t blue = 3 * VerticalSum(line.blue_near, line.blue_far, at) +
                         VerticalSum(line.blue_near, line.blue_far, beside) - 128 * 16;
    const int32_t red = 3 * VerticalSum(line.red_near, line.red_far, at) +
                        VerticalSum(line.red_near, line.red_far, beside) - 128 * 16;
    const int32_t luma = matrix.luma * ((line.luma[x] - matrix.luma_offset) * 16) + kHalf;
    const int32_t r = (luma + matrix.red_cr * red) >> kShift;
    const int32_t g = (luma + matrix.green_cb * blue + matrix.green_cr * red) >> kShift;
    const int32_t b = (luma + matrix.blue_cb * blue) >> kShift;
    out[x] = Clamped(b) | Clamped(g) << 8 | Clamped(r) << 16 | 0xFF000000u;
  }
}

std::vector<Yuv420LineKernelSet> AvailableYuv420LineKernels() {
  std::vector<Yuv420LineKernelSet> sets = {{Yuv420LineToBgrxScalar, "scalar"}};
#if defined(ZQR_MEDIA_X86)
  if (HasAvx2()) sets.push_back({Yuv420LineToBgrxAvx2, "avx2"});
#endif
  return sets;
}

Yuv420LineKernel ActiveYuv420LineKernel() {
  static const Yuv420LineKernel kernel =
      ScalarForced() ? Yuv420LineToBgrxScalar : AvailableYuv420LineKernels().back().line;
  return kernel;
}

void Yuv420ToBgrx(const Yuv420Planes& planes, const YuvMatrix& matrix, uint8_t* out,
                  ptrdiff_t out_stride, Yuv420LineKernel kernel) {
  const int32_t chroma_last = (planes.height + 1) / 2 - 1;
  for (int32_t y = 0; y < planes.height; ++y) {
    const int32_t at = y >> 1;
    const int32_t beside = (y & 1) != 0 ? std::min(at + 1, chroma_last) : std::max(at - 1, 0);
    Yuv420Line line;
    line.luma = planes.luma + y * planes.luma_stride;
    line.blue_near = planes.blue + at * planes.blue_stride;
    line.blue_far = planes.blue + beside * planes.blue_stride;
    line.red_near = planes.red + at * planes.red_stride;
    line.red_far = planes.red + beside * planes.red_stride;
    line.width = planes.width;
    kernel(line, matrix, 0, planes.width, reinterpret_cast<uint32_t*>(out + y * out_stride));
  }
}

}  // namespace zqr::platform::ffmpeg

// The decoder's 8-bit 4:2:0 pictures into the graph's 32-bit BGRX frames, exactly and fast.
// libswscale's exact mode (the only one that stays within a level of the true colours) costs
// more processor time than everything we do to a frame; this conversion is exact to the
// rounding of integer coefficients and gives the same bytes on every processor and system.
// Chroma sits between its luma pixels in both directions, as swscale places it by default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zqr::platform::ffmpeg {

// The matrix from Y'CbCr to R'G'B' in units of 1 / 2^kYuvFraction: R = luma x (Y - offset)
// + red_cr x (Cr - 128), and so on. Every value fits in 16 bits (the vector kernels
// multiply 16-bit pairs).
inline constexpr int32_t kYuvFraction = 13;
struct YuvMatrix {
  int16_t luma = 0;
  int16_t luma_offset = 0;  // 16 in the studio range, 0 in the full range
  int16_t red_cr = 0;
  int16_t green_cb = 0;
  int16_t green_cr = 0;
  int16_t blue_cb = 0;
};
// The matrix of a standard given by its red and blue luma weights, in the studio range
// (luma 16..235, chroma 16..240) or the full range (0..255).
YuvMatrix YuvMatrixFor(double red_weight, double blue_weight, bool full_range);

// One output line: the luma line and, for each chroma plane, the chroma line nearer to it
// and the one on its other side (the same line at the picture's top and bottom edge).
struct Yuv420Line {
  const uint8_t* luma = nullptr;
  const uint8_t* blue_near = nullptr;
  const uint8_t* blue_far = nullptr;
  const uint8_t* red_near = nullptr;
  const uint8_t* red_far = nullptr;
  int32_t width = 0;  // luma pixels; the chroma lines hold (width + 1) / 2
};
// Pixels begin .. end - 1 of the line into out[begin ..] (B, G, R, then 255).
using Yuv420LineKernel = void (*)(const Yuv420Line& line, const YuvMatrix& matrix, int32_t begin,
                                  int32_t end, uint32_t* out);
void Yuv420LineToBgrxScalar(const Yuv420Line& line, const YuvMatrix& matrix, int32_t begin,
                            int32_t end, uint32_t* out);

struct Yuv420LineKernelSet {
  Yuv420LineKernel line = nullptr;
  const char* name = nullptr;
};
// Every kernel this processor runs, the plain one first (the tests hold each against it).
std::vector<Yuv420LineKernelSet> AvailableYuv420LineKernels();
// The fastest of them, or the plain one when ZQR_FORCE_SCALAR is set (not "0").
Yuv420LineKernel ActiveYuv420LineKernel();

// A whole picture: planes with their strides (a stride may be negative), into lines of
// `out_stride` bytes starting at `out` (a negative stride writes the bottom line first).
struct Yuv420Planes {
  const uint8_t* luma = nullptr;
  const uint8_t* blue = nullptr;
  const uint8_t* red = nullptr;
  ptrdiff_t luma_stride = 0;
  ptrdiff_t blue_stride = 0;
  ptrdiff_t red_stride = 0;
  int32_t width = 0;
  int32_t height = 0;
};
void Yuv420ToBgrx(const Yuv420Planes& planes, const YuvMatrix& matrix, uint8_t* out,
                  ptrdiff_t out_stride, Yuv420LineKernel kernel);

}  // namespace zqr::platform::ffmpeg

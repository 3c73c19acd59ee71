// The decoder's 8-bit 4:2:0 pictures into the graph's 32-bit BGRX frames, exactly and fast.
// libswscale's exact mode (the only one that stays within a level of the true colours) costs
// more processor time than everything we do to a frame; this conversion gives the same
// colours (chroma placed between its luma pixels and widened by swscale's bicubic filter in
// both directions, as ffmpeg decodes) in integers, so the same bytes on every processor and
// system.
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

// The bicubic filter (B = 0, C = 0.6, swscale's) at a quarter sample from the nearest
// sample, in 1 / 4096: the taps on the far side of the nearest, the nearest, the next on
// the near side and the one after it.
inline constexpr int32_t kChromaTaps[4] = {-346, 3571, 986, -115};
// swscale rounds the start of its filter towards zero, so that the filters of the first and
// the third pixel (and line) start a sample to the right of where the taps above would: the
// tap that falls outside is dropped and the rest scaled to a sum of one. Pixels 0 .. 2 take
// these taps on the samples from kEdgeFirst on (the picture's first sample standing in for
// the one before it; pixel 1's are the usual ones), so that the edges come out as ffmpeg
// decodes them.
inline constexpr int32_t kEdgeFirst[3] = {-1, -1, 0};
inline constexpr int32_t kEdgeTaps[3][4] = {
    {959, 3473, -336, 0}, {-346, 3571, 986, -115}, {959, 3473, -336, 0}};

// Chroma lines widened vertically to one output line, in 1 / 16 levels, each with two copies
// of its edge samples before index 0 and after its last one.
struct Yuv420Line {
  const uint8_t* luma = nullptr;
  const int16_t* blue = nullptr;
  const int16_t* red = nullptr;
  int32_t width = 0;  // luma pixels; the chroma lines hold (width + 1) / 2
};

struct Yuv420Kernels {
  // `count` samples of the four chroma lines around an output line, weighted by `taps`
  // (kChromaTaps, or an edge line's), into out[0 ..].
  void (*vertical)(const uint8_t* const lines[4], const int32_t taps[4], int32_t count,
                   int16_t* out) = nullptr;
  // Pixels begin .. end - 1 of the line into out[begin ..] (B, G, R, then 255).
  void (*line)(const Yuv420Line& line, const YuvMatrix& matrix, int32_t begin, int32_t end,
               uint32_t* out) = nullptr;
  const char* name = nullptr;
};
void Yuv420VerticalScalar(const uint8_t* const lines[4], const int32_t taps[4], int32_t count,
                          int16_t* out);
void Yuv420LineToBgrxScalar(const Yuv420Line& line, const YuvMatrix& matrix, int32_t begin,
                            int32_t end, uint32_t* out);
Yuv420Kernels ScalarYuv420Kernels();
// Every set this processor runs, the plain one first (the tests hold each against it).
std::vector<Yuv420Kernels> AvailableYuv420Kernels();
// The fastest of them, or the plain one when ZQR_FORCE_SCALAR is set (not "0").
Yuv420Kernels ActiveYuv420Kernels();

// Whether the conversion takes pictures of this size: even ones (swscale stretches the chroma
// of an odd size over the picture by a little more than two pixels a sample).
inline bool Yuv420SizeTaken(int32_t width, int32_t height) {
  return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0;
}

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
                  ptrdiff_t out_stride, const Yuv420Kernels& kernels);

}  // namespace zqr::platform::ffmpeg

// 4:2:0 to BGRX with AVX2: 16 chroma samples (32 pixels) a step, the same sums in the same
// 32-bit integers as the plain kernel (16-bit pairs multiplied and added), so the same
// bytes. The plain kernel does the line's ends, where a neighbour is the edge sample.
#include <immintrin.h>

#include "platform/ffmpeg/yuv420_bgrx.h"

namespace zqr::platform::ffmpeg {
namespace {
constexpr int32_t kShift = kYuvFraction + 4;

__m256i VerticalSums(const uint8_t* near, const uint8_t* far) {
  const __m256i n = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(near)));
  const __m256i f = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(far)));
  return _mm256_add_epi16(_mm256_add_epi16(n, _mm256_add_epi16(n, n)), f);
}

// The chroma of the even and the odd pixels of 16 samples from `at`, less 128 x 16.
struct ChromaPair {
  __m256i even;
  __m256i odd;
};
ChromaPair Chroma(const uint8_t* near, const uint8_t* far, int32_t at) {
  const __m256i left = VerticalSums(near + at - 1, far + at - 1);
  const __m256i centre = VerticalSums(near + at, far + at);
  const __m256i right = VerticalSums(near + at + 1, far + at + 1);
  const __m256i three = _mm256_sub_epi16(_mm256_add_epi16(centre, _mm256_add_epi16(centre, centre)),
                                         _mm256_set1_epi16(128 * 16));
  return {_mm256_add_epi16(three, left), _mm256_add_epi16(three, right)};
}

__m256i Pair(int16_t low, int16_t high) {
  return _mm256_set1_epi32(
      static_cast<int32_t>(static_cast<uint16_t>(low)) |
      static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16));
}

struct Coefficients {
  __m256i luma_blue;   // (luma, blue_cb)
  __m256i luma_green;  // (luma, green_cb)
  __m256i green_red;   // (green_cr, 0)
  __m256i luma_red;    // (luma, red_cr)
  __m256i half;
};

// One colour of 16 pixels, from the 32-bit sums of the low and high pairs, clamped to
// 0..255 in 16-bit lanes, in pixel order.
__m256i Finish(__m256i low, __m256i high, __m256i half) {
  low = _mm256_srai_epi32(_mm256_add_epi32(low, half), kShift);
  high = _mm256_srai_epi32(_mm256_add_epi32(high, half), kShift);
  const __m256i packed = _mm256_packs_epi32(low, high);
  return _mm256_min_epi16(_mm256_max_epi16(packed, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

// The (B | G << 8, R | 255 << 8) words of 16 pixels of one parity.
struct Words {
  __m256i blue_green;
  __m256i red_alpha;
};
Words Colours(__m256i luma, __m256i blue, __m256i red, const Coefficients& c) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i yb_low = _mm256_unpacklo_epi16(luma, blue);
  const __m256i yb_high = _mm256_unpackhi_epi16(luma, blue);
  const __m256i yr_low = _mm256_unpacklo_epi16(luma, red);
  const __m256i yr_high = _mm256_unpackhi_epi16(luma, red);
  const __m256i r0_low = _mm256_unpacklo_epi16(red, zero);
  const __m256i r0_high = _mm256_unpackhi_epi16(red, zero);
  const __m256i b = Finish(_mm256_madd_epi16(yb_low, c.luma_blue),
                           _mm256_madd_epi16(yb_high, c.luma_blue), c.half);
  const __m256i g = Finish(_mm256_add_epi32(_mm256_madd_epi16(yb_low, c.luma_green),
                                            _mm256_madd_epi16(r0_low, c.green_red)),
                           _mm256_add_epi32(_mm256_madd_epi16(yb_high, c.luma_green),
                                            _mm256_madd_epi16(r0_high, c.green_red)),
                           c.half);
  const __m256i r =
      Finish(_mm256_madd_epi16(yr_low, c.luma_red), _mm256_madd_epi16(yr_high, c.luma_red), c.half);
  return {_mm256_or_si256(b, _mm256_slli_epi16(g, 8)),
          _mm256_or_si256(r, _mm256_set1_epi16(static_cast<int16_t>(0xFF00)))};
}
}  // namespace

void Yuv420LineToBgrxAvx2(const Yuv420Line& line, const YuvMatrix& matrix, int32_t begin,
                          int32_t end, uint32_t* out) {
  const int32_t last = (line.width + 1) / 2 - 1;
  // Whole steps need the samples on both sides of their 16: at - 1 .. at + 16 <= last.
  int32_t at = begin <= 2 ? 1 : (begin + 1) / 2;
  if (at + 16 > last || 2 * at + 32 > end) {
    Yuv420LineToBgrxScalar(line, matrix, begin, end, out);
    return;
  }
  Yuv420LineToBgrxScalar(line, matrix, begin, 2 * at, out);
  const Coefficients c = {Pair(matrix.luma, matrix.blue_cb), Pair(matrix.luma, matrix.green_cb),
                          Pair(matrix.green_cr, 0), Pair(matrix.luma, matrix.red_cr),
                          _mm256_set1_epi32(1 << (kShift - 1))};
  const __m256i offset = _mm256_set1_epi16(matrix.luma_offset);
  const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
  for (; at + 16 <= last && 2 * at + 32 <= end; at += 16) {
    const ChromaPair blue = Chroma(line.blue_near, line.blue_far, at);
    const ChromaPair red = Chroma(line.red_near, line.red_far, at);
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line.luma + 2 * at));
    const __m256i even_luma =
        _mm256_slli_epi16(_mm256_sub_epi16(_mm256_and_si256(bytes, low_bytes), offset), 4);
    const __m256i odd_luma =
        _mm256_slli_epi16(_mm256_sub_epi16(_mm256_srli_epi16(bytes, 8), offset), 4);
    const Words even = Colours(even_luma, blue.even, red.even, c);
    const Words odd = Colours(odd_luma, blue.odd, red.odd, c);
    // Pixels of each parity as 32-bit words (in-lane order 0-3 | 8-11 and 4-7 | 12-15),
    // then interleaved even, odd and put back in order across the lanes.
    const __m256i even_low = _mm256_unpacklo_epi16(even.blue_green, even.red_alpha);
    const __m256i even_high = _mm256_unpackhi_epi16(even.blue_green, even.red_alpha);
    const __m256i odd_low = _mm256_unpacklo_epi16(odd.blue_green, odd.red_alpha);
    const __m256i odd_high = _mm256_unpackhi_epi16(odd.blue_green, odd.red_alpha);
    const __m256i a = _mm256_unpacklo_epi32(even_low, odd_low);     // 0-3 | 16-19
    const __m256i b = _mm256_unpackhi_epi32(even_low, odd_low);     // 4-7 | 20-23
    const __m256i cc = _mm256_unpacklo_epi32(even_high, odd_high);  // 8-11 | 24-27
    const __m256i d = _mm256_unpackhi_epi32(even_high, odd_high);   // 12-15 | 28-31
    auto* target = reinterpret_cast<__m256i*>(out + 2 * at);
    _mm256_storeu_si256(target, _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(target + 1, _mm256_permute2x128_si256(cc, d, 0x20));
    _mm256_storeu_si256(target + 2, _mm256_permute2x128_si256(a, b, 0x31));
    _mm256_storeu_si256(target + 3, _mm256_permute2x128_si256(cc, d, 0x31));
  }
  Yuv420LineToBgrxScalar(line, matrix, 2 * at, end, out);
}

}  // namespace zqr::platform::ffmpeg

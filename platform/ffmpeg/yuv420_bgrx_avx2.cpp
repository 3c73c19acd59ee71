// 4:2:0 to BGRX with AVX2: 16 chroma samples (32 pixels) a step, the same sums in the same
// 32-bit integers as the plain kernels (16-bit pairs multiplied and added), so the same
// bytes. The plain kernels finish what is left of a line.
#include <immintrin.h>

#include <algorithm>

#include "platform/ffmpeg/yuv420_bgrx.h"

namespace zqr::platform::ffmpeg {
namespace {
constexpr int32_t kShift = kYuvFraction + 4;

__m256i Pair(int32_t low, int32_t high) {
  return _mm256_set1_epi32(
      static_cast<int32_t>(static_cast<uint16_t>(low)) |
      static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16));
}

__m256i Widened(const uint8_t* bytes) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

__m256i Load(const int16_t* samples) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples));
}

// 16 sums of two tap pairs (a with b, c with d, in 16-bit lanes), rounded and shifted, back
// in sample order as 16-bit lanes.
__m256i Filtered(__m256i a, __m256i b, __m256i c, __m256i d, __m256i near_pair, __m256i far_pair,
                 __m256i half, int shift) {
  const __m256i low = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), near_pair),
                                       _mm256_madd_epi16(_mm256_unpacklo_epi16(c, d), far_pair));
  const __m256i high = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), near_pair),
                                        _mm256_madd_epi16(_mm256_unpackhi_epi16(c, d), far_pair));
  const __m128i count = _mm_cvtsi32_si128(shift);
  return _mm256_packs_epi32(_mm256_sra_epi32(_mm256_add_epi32(low, half), count),
                            _mm256_sra_epi32(_mm256_add_epi32(high, half), count));
}

struct Coefficients {
  __m256i luma_blue;   // (luma, blue_cb)
  __m256i luma_green;  // (luma, green_cb)
  __m256i green_red;   // (green_cr, 0)
  __m256i luma_red;    // (luma, red_cr)
  __m256i half;
};

// One colour of 16 pixels from the 32-bit sums of the low and high pairs, clamped to 0..255
// in 16-bit lanes, in pixel order.
__m256i Finish(__m256i low, __m256i high, __m256i half) {
  low = _mm256_srai_epi32(_mm256_add_epi32(low, half), kShift);
  high = _mm256_srai_epi32(_mm256_add_epi32(high, half), kShift);
  return _mm256_min_epi16(_mm256_max_epi16(_mm256_packs_epi32(low, high), _mm256_setzero_si256()),
                          _mm256_set1_epi16(255));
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

void Yuv420VerticalAvx2(const uint8_t* const lines[4], const int32_t taps[4], int32_t count,
                        int16_t* out) {
  const __m256i near_pair = Pair(taps[0], taps[1]);
  const __m256i far_pair = Pair(taps[2], taps[3]);
  const __m256i half = _mm256_set1_epi32(128);
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i sums =
        Filtered(Widened(lines[0] + i), Widened(lines[1] + i), Widened(lines[2] + i),
                 Widened(lines[3] + i), near_pair, far_pair, half, 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), sums);
  }
  const uint8_t* const rest[4] = {lines[0] + i, lines[1] + i, lines[2] + i, lines[3] + i};
  Yuv420VerticalScalar(rest, taps, count - i, out + i);
}

void Yuv420LineToBgrxAvx2(const Yuv420Line& line, const YuvMatrix& matrix, int32_t begin,
                          int32_t end, uint32_t* out) {
  // The first pixels have taps of their own; a step starts on an even pixel.
  int32_t x = std::min(end, std::max(begin, 4));
  if ((x & 1) != 0 && x < end) ++x;
  Yuv420LineToBgrxScalar(line, matrix, begin, x, out);
  const Coefficients c = {Pair(matrix.luma, matrix.blue_cb), Pair(matrix.luma, matrix.green_cb),
                          Pair(matrix.green_cr, 0), Pair(matrix.luma, matrix.red_cr),
                          _mm256_set1_epi32(1 << (kShift - 1))};
  // The taps (nearest, near side) and (far side, beyond the near side).
  const __m256i near_pair = Pair(kChromaTaps[1], kChromaTaps[2]);
  const __m256i far_pair = Pair(kChromaTaps[0], kChromaTaps[3]);
  const __m256i chroma_half = _mm256_set1_epi32(2048);
  const __m256i centre = _mm256_set1_epi16(128 * 16);
  const __m256i offset = _mm256_set1_epi16(matrix.luma_offset);
  const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
  const auto chroma = [&](const int16_t* samples, int32_t at, __m256i& even, __m256i& odd) {
    const __m256i before2 = Load(samples + at - 2);
    const __m256i before = Load(samples + at - 1);
    const __m256i at_ = Load(samples + at);
    const __m256i after = Load(samples + at + 1);
    const __m256i after2 = Load(samples + at + 2);
    even = _mm256_sub_epi16(
        Filtered(at_, before, after, before2, near_pair, far_pair, chroma_half, 12), centre);
    odd = _mm256_sub_epi16(
        Filtered(at_, after, before, after2, near_pair, far_pair, chroma_half, 12), centre);
  };
  for (; x + 32 <= end; x += 32) {
    const int32_t at = x / 2;
    __m256i blue_even, blue_odd, red_even, red_odd;
    chroma(line.blue, at, blue_even, blue_odd);
    chroma(line.red, at, red_even, red_odd);
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line.luma + x));
    const __m256i even_luma =
        _mm256_slli_epi16(_mm256_sub_epi16(_mm256_and_si256(bytes, low_bytes), offset), 4);
    const __m256i odd_luma =
        _mm256_slli_epi16(_mm256_sub_epi16(_mm256_srli_epi16(bytes, 8), offset), 4);
    const Words even = Colours(even_luma, blue_even, red_even, c);
    const Words odd = Colours(odd_luma, blue_odd, red_odd, c);
    // Pixels of each parity as 32-bit words (in-lane order 0-3 | 8-11 and 4-7 | 12-15),
    // then interleaved even, odd and put back in order across the lanes.
    const __m256i even_low = _mm256_unpacklo_epi16(even.blue_green, even.red_alpha);
    const __m256i even_high = _mm256_unpackhi_epi16(even.blue_green, even.red_alpha);
    const __m256i odd_low = _mm256_unpacklo_epi16(odd.blue_green, odd.red_alpha);
    const __m256i odd_high = _mm256_unpackhi_epi16(odd.blue_green, odd.red_alpha);
    const __m256i first = _mm256_unpacklo_epi32(even_low, odd_low);     // 0-3 | 16-19
    const __m256i second = _mm256_unpackhi_epi32(even_low, odd_low);    // 4-7 | 20-23
    const __m256i third = _mm256_unpacklo_epi32(even_high, odd_high);   // 8-11 | 24-27
    const __m256i fourth = _mm256_unpackhi_epi32(even_high, odd_high);  // 12-15 | 28-31
    auto* target = reinterpret_cast<__m256i*>(out + x);
    _mm256_storeu_si256(target, _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(target + 1, _mm256_permute2x128_si256(third, fourth, 0x20));
    _mm256_storeu_si256(target + 2, _mm256_permute2x128_si256(first, second, 0x31));
    _mm256_storeu_si256(target + 3, _mm256_permute2x128_si256(third, fourth, 0x31));
  }
  Yuv420LineToBgrxScalar(line, matrix, x, end, out);
}

}  // namespace zqr::platform::ffmpeg

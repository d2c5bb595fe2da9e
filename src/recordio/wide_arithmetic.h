// The integer arithmetic behind the exact conversions between binary and decimal, in both
// directions: the 128-bit word, the powers of ten and five that fit 64 bits, and floor(e log10 2).
// Every table is made when the program is compiled and checked there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quelvar {

// 64 x 64 -> 128-bit products and 128 / 64-bit quotients. GCC and Clang provide this type on
// every 64-bit target; __extension__ keeps -Wpedantic quiet about it.
__extension__ typedef unsigned __int128 Uint128;

// 10^0 to 10^19, the powers of ten that fit 64 bits.
inline constexpr std::array<std::uint64_t, 20> kPowersOfTen64 = [] {
  std::array<std::uint64_t, 20> powers{};
  powers[0] = 1;
  for (std::size_t k = 1; k < powers.size(); ++k) powers[k] = powers[k - 1] * 10;
  return powers;
}();
static_assert(kPowersOfTen64[19] == 10000000000000000000u);
static_assert(static_cast<Uint128>(kPowersOfTen64[19]) * 10 > UINT64_MAX, "10^20 needs 65 bits");

// 5^0 to 5^27: 5^27 < 2^63 is the largest power of five that fits a word (5^28 > 2^64).
inline constexpr int kMaxFivePowerInWord = 27;
inline constexpr std::array<std::uint64_t, kMaxFivePowerInWord + 1> kPowersOfFive64 = [] {
  std::array<std::uint64_t, kMaxFivePowerInWord + 1> powers{};
  powers[0] = 1;
  for (std::size_t k = 1; k < powers.size(); ++k) powers[k] = powers[k - 1] * 5;
  return powers;
}();
static_assert(kPowersOfFive64[kMaxFivePowerInWord] == 7450580596923828125u);
static_assert(kPowersOfFive64[kMaxFivePowerInWord] < std::uint64_t{1} << 63);
static_assert(static_cast<Uint128>(kPowersOfFive64[kMaxFivePowerInWord]) * 5 > UINT64_MAX);

// A single-precision significand (below 2^24) times 5^t stays below 2^64 up to t = 17.
inline constexpr int kMaxFivePowerForSignificand = 17;
static_assert(static_cast<Uint128>(kPowersOfFive64[kMaxFivePowerForSignificand]) << 24 <=
              UINT64_MAX);
static_assert(static_cast<Uint128>(kPowersOfFive64[kMaxFivePowerForSignificand + 1]) << 24 >
              UINT64_MAX);

// floor(e log10 2): 78913 / 2^18 is log10 2 to within 3e-6, close enough for |e| < 1650. C++20
// shifts negative values arithmetically, so a negative e rounds down too. The check below holds it
// to the exact value over every binary exponent of a single-precision value, subnormals included.
constexpr int floor_log10_pow2(int e) { return (e * 78913) >> 18; }

namespace wide_detail {

// floor(n log10 2) for 0 <= n <= 149 is the k with 10^k <= 2^n < 10^(k+1), that is
// 5^k <= 2^(n-k) and 2^(n-k-1) < 5^(k+1): both sides below 2^128 there (5^46 < 2^107).
constexpr bool floor_log10_pow2_is_exact(int largest) {
  for (int n = 0; n <= largest; ++n) {
    const int k = floor_log10_pow2(n);
    Uint128 five_k = 1;
    for (int i = 0; i < k; ++i) five_k *= 5;
    const Uint128 two_n_minus_k = static_cast<Uint128>(1) << (n - k);
    if (five_k > two_n_minus_k || two_n_minus_k >= 2 * five_k * 5) return false;
    // e log10 2 is never a whole number for e != 0, so floor(-n log10 2) = -floor(n log10 2) - 1.
    if (n > 0 && floor_log10_pow2(-n) != -k - 1) return false;
  }
  return true;
}

}  // namespace wide_detail

static_assert(wide_detail::floor_log10_pow2_is_exact(149));

}  // namespace quelvar

#include "recordio/decimal_digits.h"

#include <array>
#include <bit>

#include "recordio/digit_spelling.h"

namespace quelvar {
namespace {

// A value below one is scaled by 10^s with s from 10 to 63 (derived in `scaled_digits`); 5^63 is
// below 2^147, so every power fits three 64-bit limbs, and so does its product with a 24-bit
// mantissa (below 2^171).
inline constexpr int kPowersOfFiveInLimbs = 64;

struct Limbs192 {
  std::uint64_t limb[3];  // least significant first
};

constexpr std::array<Limbs192, kPowersOfFiveInLimbs> make_powers_of_five() {
  std::array<Limbs192, kPowersOfFiveInLimbs> table{};
  table[0] = Limbs192{{1, 0, 0}};
  for (int s = 1; s < kPowersOfFiveInLimbs; ++s) {
    Uint128 carry = 0;
    for (int i = 0; i < 3; ++i) {
      const Uint128 product = static_cast<Uint128>(table[s - 1].limb[i]) * 5u + carry;
      table[s].limb[i] = static_cast<std::uint64_t>(product);
      carry = product >> 64;
    }
  }
  return table;
}

constexpr std::array<Limbs192, kPowersOfFiveInLimbs> kPowersOfFiveTable = make_powers_of_five();
static_assert(kPowersOfFiveTable[27].limb[0] == 7450580596923828125u);
static_assert(kPowersOfFiveTable[63].limb[2] != 0 && kPowersOfFiveTable[63].limb[2] < (1u << 19));

constexpr std::array<Uint128, 22> make_powers_of_ten() {
  std::array<Uint128, 22> table{};
  table[0] = 1;
  for (size_t i = 1; i < table.size(); ++i) table[i] = table[i - 1] * 10u;
  return table;
}

// 10^0 to 10^21: a value of 2^64 and more is divided by at most 10^21 (39 digits down to 18).
constexpr std::array<Uint128, 22> kPowersOfTen = make_powers_of_ten();

// floor(m * 5^s / 2^shift) or (m * 5^s) << -shift, known to be below 10^19: the bits of the
// exact 192-bit product that the decimal scaling keeps.
std::uint64_t scaled_by_power_of_five(std::uint32_t m, int s, int shift) {
  const Limbs192& power = kPowersOfFiveTable[static_cast<size_t>(s)];
  std::uint64_t product[3];
  Uint128 carry = 0;
  for (int i = 0; i < 3; ++i) {
    const Uint128 part = static_cast<Uint128>(power.limb[i]) * m + carry;
    product[i] = static_cast<std::uint64_t>(part);
    carry = part >> 64;
  }
  if (shift <= 0) return product[0] << -shift;  // the product itself is below 2^64 here
  const int word = shift / 64;
  const int bit = shift % 64;
  std::uint64_t low = product[word] >> bit;
  if (bit != 0 && word < 2) low |= product[word + 1] << (64 - bit);
  return low;
}

// Step 2 of `decimal_digits`: for the magnitude v = m * 2^q (0 < m < 2^24, -149 <= q <= 104)
// returns floor(v * 10^(18 - point)), the first 18 significant digits of v cut (not rounded),
// and sets `point` so that v = 0.d1d2... x 10^point.
std::uint64_t first_eighteen_digits(std::uint32_t m, int q, std::int32_t& point) {
  // v lies in [2^b, 2^(b+1)), so floor(log10 v) is floor(b log10 2) or one more: `estimate` is
  // the point or one below it, and scaling by 10^(18 - estimate) gives 18 or 19 digits.
  const int b = std::bit_width(m) - 1 + q;
  const int estimate = floor_log10_pow2(b) + 1;
  const int s = 18 - estimate;
  std::uint64_t scaled;
  if (q < 0) {
    // v < 2^24 < 10^8 makes estimate <= 8, and v >= 2^-149 > 10^-45 makes estimate >= -45:
    // 10 <= s <= 63. v * 10^s = m * 5^s * 2^(q + s) exactly.
    scaled = scaled_by_power_of_five(m, s, -(q + s));
  } else if (s >= 0) {
    // An integer of at most 19 digits times 10^s stays below 10^19 < 2^64.
    scaled = (static_cast<std::uint64_t>(m) << q) *
             static_cast<std::uint64_t>(kPowersOfTen[static_cast<size_t>(s)]);
  } else if (q <= 40) {
    // Below 2^64: one 64-bit division by 10^(-s) <= 10^19.
    scaled = (static_cast<std::uint64_t>(m) << q) /
             static_cast<std::uint64_t>(kPowersOfTen[static_cast<size_t>(-s)]);
  } else {
    // Up to 39 digits (FLT_MAX), divided by up to 10^21.
    scaled = static_cast<std::uint64_t>((static_cast<Uint128>(m) << q) /
                                        kPowersOfTen[static_cast<size_t>(-s)]);
  }
  point = estimate;
  if (scaled >= kPowersOfTen64[18]) {
    // floor(floor(x) / 10) = floor(x / 10): dropping the 19th digit keeps the cut exact.
    scaled /= 10;
    point = estimate + 1;
  }
  return scaled;
}

// The first digits of the 17-digit form, straight from the exact value.
//
// With the value v = 0.d1 d2 d3 ... x 10^E and T' the first c digits of its 17-digit form (T, plus
// the carry of decimal_digits.h), rounding those digits to n = c - 1 on digit n+1 alone is
// floor(T' / 10), plus one when T' mod 10 >= 5: exactly what decimal_digits followed by
// round_digits gives, for any value, as long as T and f are exact. This is also where the two
// steps can differ from rounding v once: digit n+1 of v is 4, digits n+2 to 17 are 9 and the rest
// is one half or more; the carry turns that 4 into a 5. A search over every positive
// single-precision value finds no such value for n <= 7 (the writers' digits), so there the two
// steps agree with one rounding; the carry is kept all the same, so that the result rests on the
// argument and not on that search.
//
// For a single-precision value v = m x 2^q (m < 2^24) both are exact and cheap whenever
// 0 <= c - E <= 44: v x 10^(c-E) = m x 5^(c-E) x 2^(q+c-E), where m x 5^(c-E) < 2^24 x 5^44
// < 2^127 fits 128 bits; T is that product shifted right and f the bits shifted out, with no
// rounding anywhere. The rest (|v| >= 10^8 when c = 8, and values below about 10^-36) takes the
// 17 digits of decimal_digits. Of the point E only an estimate from the binary exponent is known
// at first (E or E - 1); T >= 10^c shows that it was one too low.
//
// Single-precision values never come near enough to a power of ten for T' = 10^c (the closest
// below one, 0x19416d9a just under 10^-23, is 1.8e-10 of it away, where 5e-18 would be needed),
// but that case is handled all the same rather than assumed away.
constexpr int kMaxFastPowerOfFive = 44;

constexpr std::array<Uint128, kMaxFastPowerOfFive + 1> make_powers_of_five_128() {
  std::array<Uint128, kMaxFastPowerOfFive + 1> table{};
  table[0] = 1;
  for (size_t i = 1; i < table.size(); ++i) table[i] = table[i - 1] * 5u;
  return table;
}

constexpr std::array<Uint128, kMaxFastPowerOfFive + 1> kPowersOfFive128 = make_powers_of_five_128();
static_assert(kPowersOfFive128[kMaxFastPowerOfFive] < (static_cast<Uint128>(1) << 103));
static_assert(kPowersOfFive128[kMaxFivePowerInWord] == kPowersOfFive64[kMaxFivePowerInWord]);

enum class PrefixOutcome { digits, point_too_low, out_of_range };

// T' of the comment above for the magnitude m x 2^q, taking `point` as E and `count` as c.
PrefixOutcome leading_digits(std::uint32_t m, int q, int point, int count, std::uint64_t& digits) {
  const int t = count - point;
  const int k = kMaxDecimalDigits - count;
  if (t >= 0 && t <= kMaxFivePowerForSignificand && q + t < 0 && q + t > -64) {
    // The usual case (magnitudes from about 10^-9 up to 10^8): the same in 64 bits.
    const std::uint64_t scaled = m * kPowersOfFive64[static_cast<size_t>(t)];
    const int shift = -(q + t);
    const std::uint64_t whole = scaled >> shift;
    if (whole >= kPowersOfTen64[count]) return PrefixOutcome::point_too_low;
    digits = whole + (decimal_detail::carries_into_prefix(scaled, shift, k) ? 1 : 0);
    return PrefixOutcome::digits;
  }
  if (t < 0 || t > kMaxFastPowerOfFive) return PrefixOutcome::out_of_range;
  const Uint128 scaled = static_cast<Uint128>(m) * kPowersOfFive128[static_cast<size_t>(t)];
  const int exponent = q + t;
  if (exponent >= 0) {
    // An integer, f = 0. Below 10^(count + 1) <= 10^17 whenever point is E or E - 1.
    if (exponent >= 64) return PrefixOutcome::point_too_low;
    const Uint128 whole = scaled << exponent;
    if (whole >= kPowersOfTen64[count]) return PrefixOutcome::point_too_low;
    digits = static_cast<std::uint64_t>(whole);
    return PrefixOutcome::digits;
  }
  const int shift = -exponent;
  // T >= 1 keeps the shift below 128; the carry's test needs it at most 122.
  if (shift > 122) return PrefixOutcome::out_of_range;
  const Uint128 whole = scaled >> shift;
  if (whole >= kPowersOfTen64[count]) return PrefixOutcome::point_too_low;
  digits = static_cast<std::uint64_t>(whole) +
           (decimal_detail::carries_into_prefix(scaled, shift, k) ? 1 : 0);
  return PrefixOutcome::digits;
}

// The first `count` digits of a 17-digit form, zeros past its end.
std::uint64_t prefix_of(const DecimalDigits& decimal, int count) {
  std::uint64_t digits = 0;
  for (int i = 0; i < count; ++i) {
    digits =
        digits * 10 + static_cast<std::uint64_t>(i < decimal.count ? decimal.digits[i] - '0' : 0);
  }
  return digits;
}

// Step 2 of round_digits on the n + 1 leading digits T'.
RoundedDecimal rounded_from_prefix(std::uint64_t prefix, std::int32_t point, int kept,
                                   bool negative) {
  const std::uint64_t kept_digits = prefix / 10;
  RoundedDecimal result;
  result.significand = kept_digits + (prefix - kept_digits * 10 >= 5 ? 1u : 0u);
  result.point = point;
  result.kept = kept;
  result.negative = negative && result.significand != 0;
  return result;
}

// Both entry points: `kept_for(point)` is n for a value whose 17-digit form has that point.
template <typename KeptFor>
RoundedDecimal round_two_step(float value, KeptFor kept_for) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t exponent_field = (bits >> 23) & 0xFFu;
  const std::uint32_t fraction = bits & 0x7FFFFFu;
  const bool negative = (bits >> 31) != 0;
  RoundedDecimal zero;
  if (exponent_field == 0 && fraction == 0) {
    zero.kept = kept_for(0);
    return zero;
  }
  const std::uint32_t m = exponent_field == 0 ? fraction : fraction | 0x800000u;
  const int q = exponent_field == 0 ? -149 : static_cast<int>(exponent_field) - 150;

  std::int32_t point = floor_log10_pow2(std::bit_width(m) - 1 + q) + 1;  // E or E - 1
  for (bool exact = false;; exact = true) {
    const int kept = kept_for(point);
    // Nothing kept even at the next point up: the value rounds to zero whatever its digits.
    if (kept < (exact ? 0 : -1)) {
      zero.point = point;
      zero.kept = kept;
      return zero;
    }
    const int count = (kept > 0 ? kept : 0) + 1;
    std::uint64_t prefix = 0;
    const PrefixOutcome outcome = leading_digits(m, q, point, count, prefix);
    if (outcome == PrefixOutcome::point_too_low && !exact) {
      ++point;  // the estimate was E - 1
      continue;
    }
    if (outcome != PrefixOutcome::digits) break;
    if (kept < 0) {
      // The estimate was E: nothing is kept.
      zero.point = point;
      zero.kept = kept;
      return zero;
    }
    if (prefix == kPowersOfTen64[count]) {
      // The 17-digit form is "1" at point E + 1 (see above: never for a float).
      ++point;
      const int raised = kept_for(point);
      if (raised < 0) {
        zero.point = point;
        zero.kept = raised;
        return zero;
      }
      return rounded_from_prefix(kPowersOfTen64[raised], point, raised, negative);
    }
    return rounded_from_prefix(prefix, point, kept, negative);
  }

  // Out of the fast range: the 17 digits themselves.
  const DecimalDigits decimal = decimal_digits(value);
  const int kept = kept_for(decimal.point);
  if (kept < 0) {
    zero.point = decimal.point;
    zero.kept = kept;
    return zero;
  }
  return rounded_from_prefix(prefix_of(decimal, kept + 1), decimal.point, kept, negative);
}

}  // namespace

namespace decimal_detail {

RoundedDecimal round_to_place_exactly(float value, int decimals, int max_kept) {
  return round_two_step(
      value, [=](int point) { return point + decimals < max_kept ? point + decimals : max_kept; });
}

}  // namespace decimal_detail

DecimalDigits decimal_digits(float value) {
  DecimalDigits result;
  // Step 1: decode, unifying normal and subnormal values as m * 2^q with m < 2^24.
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t exponent_field = (bits >> 23) & 0xFFu;
  const std::uint32_t fraction = bits & 0x7FFFFFu;
  const bool sign = (bits >> 31) != 0;
  if (exponent_field == 0xFFu) {
    result.negative = sign;
    return result;
  }
  if (exponent_field == 0 && fraction == 0) {
    result.digits[0] = '0';
    result.count = 1;
    return result;
  }
  result.negative = sign;
  const std::uint32_t m = exponent_field == 0 ? fraction : fraction | 0x800000u;
  const int q = exponent_field == 0 ? -149 : static_cast<int>(exponent_field) - 150;

  // Step 2: the first 18 digits, cut.
  std::int32_t point = 0;
  const std::uint64_t eighteen = first_eighteen_digits(m, q, point);

  // Step 3: round to 17. The discarded part is 0.d18 d19 ... units of digit 17, which is one
  // half or more exactly when d18 >= 5, so the cut 18 digits decide the rounding alone.
  std::uint64_t seventeen = eighteen / 10;
  if (eighteen % 10 >= 5) {
    ++seventeen;
    if (seventeen == kPowersOfTen64[17]) {
      seventeen = kPowersOfTen64[16];
      ++point;
    }
  }

  // Step 4: spell the 17 digits and drop trailing zeros.
  put_digits_before(result.digits + 17, seventeen, 17);
  int count = kMaxDecimalDigits;
  while (result.digits[count - 1] == '0') --count;
  result.count = count;
  result.point = point;
  return result;
}

bool round_digits(DecimalDigits& decimal, int n) {
  if (decimal.count <= n) return false;
  const char decider = decimal.digits[n];
  for (int i = n; i < decimal.count; ++i) decimal.digits[i] = '\0';
  decimal.count = n;
  if (decider < '5') {
    bool all_zero = true;
    for (int i = 0; i < n; ++i) all_zero = all_zero && decimal.digits[i] == '0';
    if (all_zero) decimal.negative = false;
    return false;
  }
  int i = n - 1;
  while (i >= 0 && decimal.digits[i] == '9') decimal.digits[i--] = '0';
  if (i >= 0) {
    ++decimal.digits[i];
    return false;
  }
  // Every kept digit was 9: "1" and n zeros, one place higher. n < count <= 17 keeps the n + 1
  // digits within the 17.
  decimal.digits[0] = '1';
  decimal.digits[n] = '0';
  decimal.count = n + 1;
  ++decimal.point;
  return true;
}

}  // namespace quelvar

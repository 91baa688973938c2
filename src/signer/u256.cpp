/*
 * Implements U256's byte conversions, overflow-checked arithmetic and decimal text over four
 * 64-bit limbs kept least significant first. Addition and multiply-add pass their carry through a
 * 128-bit intermediate, subtraction carries a one-bit borrow, and to_decimal does long division by
 * 10^19 from the top limb down. Each checked operation builds its result in a fresh value and
 * returns none rather than a wrapped one.
 */
#include "signer/u256.h"

#include <algorithm>
#include <charconv>

namespace orvex::signer {
namespace {

// __extension__ keeps -Wpedantic quiet about the compiler's 128-bit type.
__extension__ typedef unsigned __int128 Wide;

// The largest power of ten in 64 bits: to_decimal peels off 19 digits per division.
constexpr std::uint64_t kTenPow19 = 10'000'000'000'000'000'000ULL;

}  // namespace

U256 U256::from_be_bytes(const Bytes32& bytes) noexcept {
  U256 result;
  for (std::size_t i = 0; i < 32; ++i) {
    const std::size_t limb = 3 - i / 8;
    // Byte i lands in limb 3 - i/8, and shifting the limb left before or-ing makes the earlier
    // byte the more significant; bytes 0..7 fill limbs_[3], and a last byte of 0x01 alone gives
    // limbs_[0] = 1.
    result.limbs_[limb] = result.limbs_[limb] << 8 | bytes.bytes[i];
  }
  return result;
}

Bytes32 U256::to_be_bytes() const noexcept {
  Bytes32 bytes;
  for (std::size_t i = 0; i < 32; ++i) {
    const std::size_t limb = 3 - i / 8;
    // Within a limb's group of eight, byte 0 takes bits 56..63 and byte 7 bits 0..7; byte 31 reads
    // limb 0 with shift 0.
    const unsigned shift = 8 * (7 - i % 8);
    bytes.bytes[i] = static_cast<std::uint8_t>(limbs_[limb] >> shift);
  }
  return bytes;
}

std::optional<U256> U256::checked_add(const U256& other) const noexcept {
  U256 sum;
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // Two limbs plus a carry of at most 1 fit in 65 bits, so the high half is the next carry; a
    // carry left after limb 3 means the sum reached 2^256.
    const Wide wide = Wide{limbs_[i]} + other.limbs_[i] + carry;
    sum.limbs_[i] = static_cast<std::uint64_t>(wide);
    carry = static_cast<std::uint64_t>(wide >> 64);
  }
  if (carry != 0) return std::nullopt;
  return sum;
}

std::optional<U256> U256::checked_sub(const U256& other) const noexcept {
  // Refusing a larger subtrahend up front guarantees the loop never ends with a borrow still owed.
  if (*this < other) return std::nullopt;
  U256 difference;
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint64_t subtrahend = other.limbs_[i];
    const std::uint64_t partial = limbs_[i] - subtrahend;
    // A borrow leaves this limb when the limb is below the subtrahend, or when taking the incoming
    // borrow from partial wraps (partial 0, borrow 1 gives all ones and a borrow out).
    const std::uint64_t next_borrow = (limbs_[i] < subtrahend) | (partial < borrow);
    difference.limbs_[i] = partial - borrow;
    borrow = next_borrow;
  }
  return difference;
}

std::optional<U256> U256::checked_mul_add(std::uint64_t factor, std::uint64_t addend) const noexcept {
  U256 result;
  std::uint64_t carry = addend;
  for (std::size_t i = 0; i < 4; ++i) {
    // limb * factor + carry is at most 2^128 - 2^64, so it never overflows Wide; the addend simply
    // enters as the first carry.
    const Wide wide = Wide{limbs_[i]} * factor + carry;
    result.limbs_[i] = static_cast<std::uint64_t>(wide);
    carry = static_cast<std::uint64_t>(wide >> 64);
  }
  if (carry != 0) return std::nullopt;
  return result;
}

std::string U256::to_decimal() const {
  // Divide by 10^19 until nothing is left; each remainder is 19 digits of the text, lowest first.
  std::array<std::uint64_t, 5> chunks{};  // 2^256 has 78 digits: at most 5 chunks of 19
  std::size_t count = 0;
  std::array<std::uint64_t, 4> rest = limbs_;
  // A do-while so that zero still yields one chunk and prints "0".
  do {
    Wide remainder = 0;
    for (int i = 3; i >= 0; --i) {
      // The remainder is below 10^19 < 2^64, so shifting it up by 64 bits fits in 128 bits and
      // each quotient fits back in a limb.
      const Wide current = remainder << 64 | rest[i];
      rest[i] = static_cast<std::uint64_t>(current / kTenPow19);
      remainder = current % kTenPow19;
    }
    chunks[count++] = static_cast<std::uint64_t>(remainder);
  } while (std::ranges::any_of(rest, [](std::uint64_t limb) { return limb != 0; }));

  std::string text;
  char buffer[20];
  // The most significant chunk without padding, every other one padded to 19 digits.
  for (std::size_t i = count; i-- > 0;) {
    // Every chunk is below 10^19, so it has at most 19 digits and fits the 20-character buffer.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, chunks[i]);
    const std::size_t length = static_cast<std::size_t>(end - buffer);
    // For 10^19 the chunks are {0, 1}: "1" is written bare, then the 0 chunk is padded to nineteen
    // zeros.
    if (i + 1 != count) text.append(19 - length, '0');
    text.append(buffer, length);
  }
  return text;
}

}  // namespace orvex::signer

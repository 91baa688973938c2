// Unsigned 256-bit integers: amounts, balances, nonces and coin amounts in base units.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "signer/bytes.h"

namespace orvex::signer {

// A value in 0 .. 2^256 - 1. Arithmetic never wraps: every operation that could leave the range
// reports it instead, because a wrapped amount would be a different, valid-looking amount.
class U256 {
 public:
  // Zero.
  constexpr U256() noexcept = default;

  // Takes any 64-bit value; returns it as a 256-bit value.
  static constexpr U256 from_u64(std::uint64_t value) noexcept {
    U256 result;
    result.limbs_[0] = value;
    return result;
  }

  // Returns 2^256 - 1.
  static constexpr U256 max() noexcept {
    U256 result;
    result.limbs_ = {~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}};
    return result;
  }

  // Takes 32 bytes, most significant first; returns their value.
  static U256 from_be_bytes(const Bytes32& bytes) noexcept;

  // Returns the value as 32 bytes, most significant first (the form that is hashed and signed).
  Bytes32 to_be_bytes() const noexcept;

  // Returns the decimal text: digits only, no leading zeros, "0" for zero.
  std::string to_decimal() const;

  // Returns the value when it is below 2^64, otherwise none.
  [[nodiscard]] std::optional<std::uint64_t> to_u64() const noexcept {
    if ((limbs_[1] | limbs_[2] | limbs_[3]) != 0) return std::nullopt;
    return limbs_[0];
  }

  [[nodiscard]]
  bool is_zero() const noexcept { return (limbs_[0] | limbs_[1] | limbs_[2] | limbs_[3]) == 0; }

  // Returns this + other, or none when the sum exceeds 2^256 - 1.
  [[nodiscard]] std::optional<U256> checked_add(const U256& other) const noexcept;

  // Returns this - other, or none when other is greater than this.
  [[nodiscard]] std::optional<U256> checked_sub(const U256& other) const noexcept;

  // Returns this * factor + addend, or none when the result exceeds 2^256 - 1. This is the step
  // of reading decimal digits a chunk at a time.
  [[nodiscard]]
  std::optional<U256> checked_mul_add(std::uint64_t factor, std::uint64_t addend) const noexcept;

  friend constexpr bool operator==(const U256&, const U256&) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(const U256& a, const U256& b) noexcept {
    for (int i = 3; i >= 0; --i) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] <=> b.limbs_[i];
    }
    return std::strong_ordering::equal;
  }

 private:
  // Least significant limb first.
  std::array<std::uint64_t, 4> limbs_{};
};

}  // namespace orvex::signer

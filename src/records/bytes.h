// Fixed-size byte values that the service sends as JSON: the 20-byte address and the 32-byte
// value (digests, coin salts).
//
// Read form: a JSON string of exactly 2*N hexadecimal digits in any mix of case, optionally
// preceded by "0x" or "0X", or a JSON array of exactly N integers 0..255. There is no checksum
// or zero-value test here: which values are acceptable is the caller's decision.
// Written form: a JSON string, "0x" followed by 2*N lowercase hexadecimal digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/json.h"

namespace orvex::records {

template <std::size_t N>
struct FixedBytes {
  std::array<std::uint8_t, N> bytes{};

  bool operator==(const FixedBytes&) const = default;
};

using Address = FixedBytes<20>;
using Bytes32 = FixedBytes<32>;

// Reads an address in either JSON form. Fails (ReadError) on any other JSON value, an odd
// text length, a digit count other than 40, a non-hexadecimal character, an array of other
// than 20 elements or an element that is not an integer 0..255.
[[nodiscard]] ReadResult<Address> read_address(JsonReader& reader);
// The same for a 32-byte value (64 digits or 32 array elements).
[[nodiscard]] ReadResult<Bytes32> read_bytes32(JsonReader& reader);

// "0x" and the lowercase hexadecimal digits of the bytes (42 or 66 characters).
std::string hex_text(const Address& value);
std::string hex_text(const Bytes32& value);

// Append the value as a JSON string in the written form above. Cannot fail.
void write_address(std::string& out, const Address& value);
void write_bytes32(std::string& out, const Bytes32& value);

}  // namespace orvex::records

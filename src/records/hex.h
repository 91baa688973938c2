// The one hexadecimal rule of the wallet: digits of either case, an optional "0x" or "0X" in
// front of whole values, and lowercase digits when written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::records {

// The value 0..15 of one hexadecimal digit of either case, or -1 for any other character.
[[nodiscard]] constexpr int hex_digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` without one leading "0x" or "0X" (unchanged when it has none).
[[nodiscard]] std::string_view skip_hex_prefix(std::string_view text) noexcept;

// Takes exactly 2 * out.size() digits of either case (no prefix) and decodes them into `out`.
// Returns false, with `out` left with unspecified content, when a character is not a digit or
// the length is not exactly twice the output's.
[[nodiscard]] bool hex_decode_digits(std::string_view digits, std::span<std::uint8_t> out) noexcept;

// Takes any bytes; returns two lowercase hexadecimal digits per byte, no prefix.
[[nodiscard]] std::string hex_encode(std::span<const std::uint8_t> bytes);

// Takes any bytes; returns "0x" followed by hex_encode(bytes).
[[nodiscard]] std::string hex_prefixed(std::span<const std::uint8_t> bytes);

// Appends "0x" and the lowercase digits of `bytes` to `out`.
void append_hex_prefixed(std::string& out, std::span<const std::uint8_t> bytes);

// Decodes `text` into exactly `out.size()` bytes. The whole text is read: an odd length fails;
// one leading "0x" or "0X" is skipped; the rest must be exactly 2 * out.size() digits of either
// case. Returns false on any other text; `out` is then left with unspecified content.
[[nodiscard]] bool hex_decode_exact(std::string_view text, std::span<std::uint8_t> out) noexcept;

// Decodes `text` of any even number of digits (either case) after one optional "0x" or "0X".
// Returns the bytes, or none for an odd number of digits or a non-hexadecimal character.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text);

}  // namespace orvex::records

/*
 * Converts between bytes and hexadecimal text. Encoding always writes lowercase digits; decoding
 * accepts either case and an optional "0x" or "0X". hex_decode_exact fills a fixed span, while
 * hex_decode returns as many bytes as the text holds.
 */
#include "signer/bytes.h"

namespace orvex::signer {
namespace {

// Indexed by a nibble from 0 to 15.
constexpr char kDigits[] = "0123456789abcdef";

// The value of one hexadecimal digit of either case, or -1.
constexpr int digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Removes at most one prefix; text without one comes back unchanged.
std::string_view skip_prefix(std::string_view text) noexcept {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  return text;
}

// `digits` holds exactly 2 * out.size() characters.
[[nodiscard]] bool decode_digits(std::string_view digits, std::span<std::uint8_t> out) noexcept {
  // Each byte is the high digit shifted four bits joined with the low one: "a7" gives 10 << 4 | 7
  // = 0xa7. A bad digit stops the loop, leaving earlier bytes of `out` already written.
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = digit_value(digits[2 * i]);
    const int low = digit_value(digits[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}

}  // namespace

std::string hex_encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

std::string hex_prefixed(std::span<const std::uint8_t> bytes) {
  return "0x" + hex_encode(bytes);
}

bool hex_decode_exact(std::string_view text, std::span<std::uint8_t> out) noexcept {
  // The parity of the whole text equals that of its digits, since the prefix is two characters.
  if (text.size() % 2 != 0) return false;
  const std::string_view digits = skip_prefix(text);
  // The exact length check meets decode_digits' precondition.
  if (digits.size() != 2 * out.size()) return false;
  return decode_digits(digits, out);
}

// Any even number of digits is read, none included: "" and "0x" both give an empty vector.
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
  const std::string_view digits = skip_prefix(text);
  if (digits.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(digits.size() / 2);
  if (!decode_digits(digits, bytes)) return std::nullopt;
  return bytes;
}

}  // namespace orvex::signer

/*
 * Implements the hexadecimal helpers. Both decoders remove one optional prefix with
 * skip_hex_prefix and then share the digit-pair decoding in hex_decode_digits. Encoding looks up
 * each nibble in a lowercase digit table.
 */
#include "records/hex.h"

namespace orvex::records {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

}  // namespace

std::string_view skip_hex_prefix(std::string_view text) noexcept {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  return text;
}

bool hex_decode_digits(std::string_view digits, std::span<std::uint8_t> out) noexcept {
  // The length check comes first, so a wrong count fails before any output is written.
  if (digits.size() != 2 * out.size()) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = hex_digit_value(digits[2 * i]);
    const int low = hex_digit_value(digits[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    // byte >> 4 is always 0..15, so it stays within the sixteen digits.
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

void append_hex_prefixed(std::string& out, std::span<const std::uint8_t> bytes) {
  out.reserve(out.size() + 2 + 2 * bytes.size());
  out += "0x";
  for (const std::uint8_t byte : bytes) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0f]);
  }
}

std::string hex_prefixed(std::span<const std::uint8_t> bytes) {
  std::string text;
  append_hex_prefixed(text, bytes);
  return text;
}

bool hex_decode_exact(std::string_view text, std::span<std::uint8_t> out) noexcept {
  // Checking parity on the full text is the same as checking it on the digits, because the prefix
  // has two characters; for example, "0xabc" has five characters and fails here.
  if (text.size() % 2 != 0) return false;
  return hex_decode_digits(skip_hex_prefix(text), out);
}

std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
  const std::string_view digits = skip_hex_prefix(text);
  if (digits.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(digits.size() / 2);
  if (!hex_decode_digits(digits, bytes)) return std::nullopt;
  return bytes;
}

}  // namespace orvex::records

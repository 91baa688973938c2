/*
 * Checks and decodes UTF-8 using utf8_sequence_length as the single rule of a well-formed
 * multi-byte sequence. is_valid_utf8 walks a text sequence by sequence. trim_unicode_white_space
 * decodes one sequence at each end and removes it while it is a White_Space code point, stopping
 * at the first byte run that is not. ascii_lower copies a text and lower-cases only 'A' to 'Z'.
 */
#include "records/utf8.h"

#include <optional>

namespace orvex::records {
namespace {

// The code point of the well-formed sequence of exactly `length` bytes at the start of `text`,
// or none.
[[nodiscard]]
std::optional<char32_t> decode_exact(std::string_view text, std::size_t length) noexcept {
  // A zero length (from a malformed lead byte) or a text shorter than the sequence gives no code
  // point, so callers can pass a length computed on bad input.
  if (text.size() < length || length == 0) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (length == 1) {
    if (byte(0) >= 0x80) return std::nullopt;
    return static_cast<char32_t>(byte(0));
  }
  // Well-formedness (second-byte range, continuation bytes) is left to utf8_sequence_length. A run
  // of `length` bytes that is not one complete sequence gives none.
  if (utf8_sequence_length(text) != length) return std::nullopt;
  // The mask keeps the lead byte's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4.
  // Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  char32_t value = byte(0) & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (byte(i) & 0x3F);
  return value;
}

}  // namespace

bool is_valid_utf8(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    // A zero length means a malformed or truncated sequence. Otherwise the index jumps over the
    // whole sequence, so continuation bytes are never examined on their own.
    const std::size_t length = utf8_sequence_length(text.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

bool is_unicode_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) noexcept {
  while (!text.empty()) {
    const auto lead = static_cast<unsigned char>(text.front());
    // A malformed lead byte gives length 0, which decode_exact turns into none, so trimming stops
    // there.
    const std::size_t length = lead < 0x80 ? 1 : utf8_sequence_length(text);
    const auto c = decode_exact(text, length);
    if (!c || !is_unicode_white_space(*c)) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // The last sequence starts at the last byte that is not a continuation byte.
    std::size_t length = 1;
    // Steps back over at most three continuation bytes. If a stray continuation run is longer or
    // has no valid lead byte, decode_exact of that tail fails and trimming stops.
    while (length < 4 && length < text.size() &&
           (static_cast<unsigned char>(text[text.size() - length]) & 0xC0) == 0x80) {
      ++length;
    }
    const auto c = decode_exact(text.substr(text.size() - length), length);
    if (!c || !is_unicode_white_space(*c)) break;
    text.remove_suffix(length);
  }
  return text;
}

// Applies the single-byte ascii_lower to each byte, so bytes of multi-byte UTF-8 sequences (all
// 0x80 or above) are left as they are.
std::string ascii_lower(std::string_view text) {
  std::string copy(text);
  for (char& ch : copy) ch = ascii_lower(ch);
  return copy;
}

}  // namespace orvex::records

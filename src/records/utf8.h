// UTF-8 well-formedness: the one rule of the strict reader's strings, and of texts that arrive
// without passing it (values already parsed by another library) and the writers' debug checks;
// and the two text rules built beside it: trimming Unicode white space and ASCII lower-casing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvex::records {

// Length (2 to 4) of the well-formed UTF-8 sequence that starts at text[0], a byte of 0x80 or
// above; 0 when the sequence is malformed or cut off. The range of the second byte excludes
// overlong forms, surrogates and values above U+10FFFF (the table of well-formed sequences in
// the Unicode standard). Inline: the reader calls it for every non-ASCII character.
inline std::size_t utf8_sequence_length(std::string_view text) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

// True for the White_Space code points of Unicode. People paste addresses from chats and
// documents, which bring non-breaking and ideographic spaces and line separators along.
[[nodiscard]] bool is_unicode_white_space(char32_t c) noexcept;

// Takes any bytes; returns the part of `text` without Unicode white space at either end. A
// malformed sequence is not white space: trimming stops there, and the caller's own check of the
// text refuses it.
[[nodiscard]] std::string_view trim_unicode_white_space(std::string_view text) noexcept;

// The character with 'A' to 'Z' replaced by 'a' to 'z'; every other byte (UTF-8 sequences
// included) unchanged.
[[nodiscard]] constexpr char ascii_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A copy of `text` with ascii_lower applied to every byte.
[[nodiscard]] std::string ascii_lower(std::string_view text);

}  // namespace orvex::records

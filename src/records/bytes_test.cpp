/*
 * Tests the two byte-value readers and the writer against every accepted JSON form and a list of
 * refused ones, and checks that written text reads back to the same value. It also covers the
 * UTF-8 helpers: validation, white-space trimming and ASCII lowering. Inputs come from shared hex
 * constants and byte_array, and expected_address gives the matching bytes.
 */
#include "records/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "records/utf8.h"

namespace orvex::records {
namespace {

ReadResult<Address> parse_address(std::string_view text) { return parse_whole<Address>(text, read_address); }
[[nodiscard]]
ReadResult<Bytes32> parse_bytes32(std::string_view text) { return parse_whole<Bytes32>(text, read_bytes32); }

// Builds a JSON array of `count` consecutive integers starting at `first`; byte_array(3, 5) gives
// "[5, 6, 7]". The test below uses byte_array(20, 237), whose last element is 256, one past the
// byte range.
std::string byte_array(int count, int first) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) {
    if (i != 0) text += ", ";
    text += std::to_string(first + i);
  }
  return text + "]";
}

// Forty digits, one pair per byte of a 20-byte address; kUpperHex is the same value in capitals,
// so both must decode to expected_address.
constexpr std::string_view kLowerHex = "00112233445566778899aabbccddeeff0a1b2c3d";
constexpr std::string_view kUpperHex = "00112233445566778899AABBCCDDEEFF0A1B2C3D";

// The bytes written out pair by pair from kLowerHex, for example "aa" gives 0xaa and "3d" gives
// 0x3d.
Address expected_address() {
  Address value;
  const std::uint8_t bytes[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99,
                                0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x0a, 0x1b, 0x2c, 0x3d};
  std::copy(std::begin(bytes), std::end(bytes), value.bytes.begin());
  return value;
}

// The array forms spell the same bytes in decimal: 0x11 is 17, 0xff is 255, 0x3d is 61. The padded
// array shows that white space around and inside the array is accepted.
TEST(Address, EveryAcceptedFormGivesTheSameBytes) {
  const std::string forms[] = {
      "\"0x" + std::string(kLowerHex) + "\"",
      "\"0X" + std::string(kUpperHex) + "\"",
      "\"" + std::string(kLowerHex) + "\"",
      "\"" + std::string(kUpperHex) + "\"",
      "\"0x00112233445566778899aAbBcCdDeEfF0a1B2c3D\"",
      "[0,17,34,51,68,85,102,119,136,153,170,187,204,221,238,255,10,27,44,61]",
      " [ 0 , 17,34,51,68,85,102,119,136,153,170,187,204,221,238,255,10,27,44,61 ] ",
  };
  for (const auto& form : forms) {
    auto value = parse_address(form);
    ASSERT_TRUE(value) << form << ": " << value.error().message;
    EXPECT_EQ(*value, expected_address()) << form;
  }
}

// The refusals cover odd digit counts (39, 41), an even but wrong count (38), a bad character at
// the right length, a misplaced prefix, empty text with and without a prefix, arrays of the wrong
// length, elements that are not integers 0..255, other JSON types and empty input.
TEST(Address, RefusesEveryOtherForm) {
  const std::string hex(kLowerHex);
  const std::string forms[] = {
      "\"0x" + hex.substr(1) + "\"",        // 39 digits
      "\"0x" + hex + "0\"",                 // 41 digits
      "\"" + hex.substr(2) + "\"",          // 38 digits
      "\"0x" + hex.substr(0, 39) + "g\"",   // 42 characters, one not a digit
      "\"0x" + hex.substr(0, 39) + " \"",
      "\"x0" + hex + "\"",
      "\"0x0x" + hex.substr(4) + "\"",
      "\"\"",
      "\"0x\"",
      byte_array(19, 0),
      byte_array(21, 0),
      byte_array(20, 237),                  // the last element is 256
      "[-1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]",
      "[1.0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]",
      "[\"1\",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]",
      "[]",
      "null",
      "0",
      "true",
      "{}",
      "",
  };
  for (const auto& form : forms) {
    EXPECT_FALSE(parse_address(form)) << form;
  }
}

// Sixty-four digits are 40 from kLowerHex plus its first 24. byte_array(32, 200) runs from 200 to
// 231, which the first and last bytes check. Sixty-six digits pass the odd-length test and fail on
// the count instead.
TEST(Bytes32, ReadsSixtyFourDigitsOrThirtyTwoBytesOnly) {
  const std::string digits = std::string(kLowerHex) + std::string(kLowerHex).substr(0, 24);
  ASSERT_EQ(digits.size(), 64u);
  auto from_text = parse_bytes32("\"0x" + digits + "\"");
  ASSERT_TRUE(from_text) << from_text.error().message;
  EXPECT_EQ(hex_text(*from_text), "0x" + digits);

  auto from_array = parse_bytes32(byte_array(32, 200));
  ASSERT_TRUE(from_array) << from_array.error().message;
  EXPECT_EQ(from_array->bytes[0], 200);
  EXPECT_EQ(from_array->bytes[31], 231);

  EXPECT_FALSE(parse_bytes32("\"0x" + digits.substr(1) + "\""));  // 63 digits
  EXPECT_FALSE(parse_bytes32("\"0x" + digits + "0\""));            // 65 digits
  EXPECT_FALSE(parse_bytes32("\"0x" + digits + "00\""));           // 66 digits
  EXPECT_FALSE(parse_bytes32("\"" + std::string(kLowerHex) + "\""));  // an address is too short
  EXPECT_FALSE(parse_bytes32(byte_array(31, 0)));
  EXPECT_FALSE(parse_bytes32(byte_array(33, 0)));
}

// Two addresses are written into one array so that the quoting and the "0x" prefix are checked at
// each value's boundary. An all-zero Address writes as forty zeros.
TEST(Address, WritesPrefixAndLowercaseDigits) {
  std::string out = "[";
  write_address(out, expected_address());
  out += ",";
  write_address(out, Address{});
  out += "]";
  EXPECT_EQ(out, "[\"0x" + std::string(kLowerHex) + "\",\"0x" + std::string(40, '0') + "\"]");
  // What is written reads back as the same value.
  EXPECT_EQ(parse_address(out.substr(1, 44)).value(), expected_address());
}

// The well-formed cases end at 0x7f, the last one-byte character, and at U+10FFFF, the last code
// point. The malformed cases include bytes such as 0xf5 and 0xff, which never occur in UTF-8.
TEST(Utf8, AcceptsWellFormedAndRefusesMalformedSequences) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain ascii \x7f"));
  EXPECT_TRUE(is_valid_utf8("\xd0\xba\xd0\xbe\xd1\x88\xd0\xb5\xd0\xbb\xd1\x91\xd0\xba"));  // Cyrillic
  EXPECT_TRUE(is_valid_utf8("\xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"));          // 3, 4 bytes, U+10FFFF
  const std::string_view malformed[] = {
      "\x80",              // lone continuation byte
      "\xc0\xaf",          // overlong "/"
      "\xe0\x80\xaf",      // overlong, three bytes
      "\xed\xa0\x80",      // surrogate U+D800
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\xf5\x80\x80\x80",
      "\xe2\x82",          // truncated
      "\xff",
  };
  for (const auto text : malformed) EXPECT_FALSE(is_valid_utf8(text)) << testing::PrintToString(text);
}

// Only the ends are trimmed, and trimming stops at the first character that is not white space or
// is malformed. A text made only of white space trims to empty.
TEST(Utf8, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  const struct {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"", ""},
      {"0xab", "0xab"},
      {" \t\r\n0xab\v\f ", "0xab"},
      {"\xc2\xa0" "0xab" "\xe3\x80\x80", "0xab"},           // no-break and ideographic space
      {"\xe2\x80\xa8" "0xab" "\xe2\x80\xa9", "0xab"},       // line and paragraph separators
      {"\xc2\x85\xe1\x9a\x80" "0xab" "\xe2\x80\x8a\xe2\x80\xaf\xe2\x81\x9f", "0xab"},
      {"0x \xc2\xa0" "ab", "0x \xc2\xa0" "ab"},           // inside stays
      {" \xe2\x80\x8b" "0xab", "\xe2\x80\x8b" "0xab"},  // a zero-width space is not white space
      {"\xc2 0xab", "\xc2 0xab"},                          // a malformed sequence stops trimming
      {"0xab \xa0", "0xab \xa0"},                          // a lone continuation byte too
      {" \xc2\xa0 ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_unicode_white_space(c.text), c.trimmed) << ::testing::PrintToString(c.text);
  }
}

// '@' and '[' lie just outside 'A'..'Z', and '`' and '{' just outside 'a'..'z', so these test the
// edges of the range that is lowered.
TEST(Utf8, AsciiLowerChangesOnlyAsciiCapitals) {
  EXPECT_EQ(ascii_lower("0xAbCdEF@[`{Z"), "0xabcdef@[`{z");
  // The bytes of Cyrillic capitals are left as they are.
  EXPECT_EQ(ascii_lower("\xd0\x9a\xd0\x9e"), "\xd0\x9a\xd0\x9e");
  EXPECT_EQ(ascii_lower('A'), 'a');
  EXPECT_EQ(ascii_lower('Z'), 'z');
  EXPECT_EQ(ascii_lower('@'), '@');
  EXPECT_EQ(ascii_lower('['), '[');
}

}  // namespace
}  // namespace orvex::records

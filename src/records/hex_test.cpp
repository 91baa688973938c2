/*
 * Unit tests for the hex helpers. They cover the value of single digits in both cases next to
 * their ASCII neighbours, lowercase encoding with and without the 0x prefix, decoding into a
 * fixed-size buffer, and decoding into a byte vector.
 */
#include "records/hex.h"

#include <gtest/gtest.h>

#include <array>

namespace orvex::records {
namespace {

TEST(Hex, DigitValuesOfEitherCaseAndNothingAround) {
  const struct {
    char c;
    int value;
  } cases[] = {
      {'0', 0},   {'9', 9},   {'a', 10},  {'f', 15},  {'A', 10},  {'F', 15},  {'/', -1},
      {':', -1},  {'`', -1},  {'g', -1},  {'@', -1},  {'G', -1},  {'x', -1},  {'\0', -1},
  };
  // Printing the character as an int keeps a failure readable for the NUL case, which would print
  // nothing as a char.
  for (const auto& c : cases) EXPECT_EQ(hex_digit_value(c.c), c.value) << int{c.c};
}

TEST(Hex, EncodesLowercaseWithAndWithoutPrefix) {
  const std::vector<std::uint8_t> bytes{0x00, 0x0f, 0xa0, 0xff, 0x5c};
  EXPECT_EQ(hex_encode(bytes), "000fa0ff5c");
  EXPECT_EQ(hex_prefixed(bytes), "0x000fa0ff5c");
  EXPECT_EQ(hex_prefixed({}), "0x");
}

TEST(Hex, ExactDecodingTakesTheWholeTextAndOneOptionalPrefix) {
  struct Case {
    std::string_view text;
    bool ok;
  };
  const Case cases[] = {
      {"0a0B", true},     {"0x0a0b", true},  {"0X0A0B", true},
      {"0a0", false},     // odd length
      {"0a0b0c", false},  // too long for two bytes
      {"0a", false},      // too short
      {"0x0x0a", false},  // the prefix is skipped once only
      {"0g0b", false},    {"0a 0", false},   {"", false},       {"0x", false},
  };
  for (const Case& c : cases) {
    // The buffer holds two bytes, so only texts of exactly four hex digits after one optional 0x
    // or 0X prefix can fit.
    std::array<std::uint8_t, 2> out{};
    EXPECT_EQ(hex_decode_exact(c.text, out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, (std::array<std::uint8_t, 2>{0x0a, 0x0b})) << c.text;
    }
  }
}

TEST(Hex, VariableDecodingRoundTripsAndRefusesBadText) {
  std::vector<std::uint8_t> all(256);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  // All 256 byte values must come back unchanged through prefixed encoding and decoding.
  EXPECT_EQ(hex_decode(hex_prefixed(all)), all);
  EXPECT_EQ(hex_decode("0x"), std::vector<std::uint8_t>{});
  EXPECT_EQ(hex_decode("ABcd"), (std::vector<std::uint8_t>{0xab, 0xcd}));
  // Three digits are an odd count and cannot form whole bytes.
  EXPECT_FALSE(hex_decode("0xabc"));
  EXPECT_FALSE(hex_decode("0xzz"));
}

}  // namespace
}  // namespace orvex::records

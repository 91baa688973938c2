/*
 * Table-driven tests for the canonical text parsers of addresses, 256-bit decimals, group ids and
 * operation ids. Each row pairs one input with what the strict parser, and where there is one the
 * plain parser, should return: either a value or the exact error text. expect_result checks one
 * result against one such expectation. Running both families over the same rows shows which check
 * each family makes first. The checksum test also flips the case of one letter at a time, and the
 * decimal round trips come from the shared "u256" vector set.
 */
#include "signer/canonical.h"

#include <gtest/gtest.h>

#include <variant>

#include "signer/test_support.h"

namespace orvex::signer {
namespace {

// What a parser should give: a value, or the exact error text.
template <class T>
using Expected = std::variant<T, std::string_view>;

// The alternative held by the expectation picks the branch. A string_view means the parse must
// fail and its error text must match exactly; otherwise the parse must succeed and equal the
// value. ASSERT returns only from this helper, so a bad row is reported and the calling loop goes
// on to the next row.
template <class T>
void expect_result(const SignerResult<T>& actual, const Expected<T>& expected, std::string_view text) {
  if (const auto* error = std::get_if<std::string_view>(&expected)) {
    ASSERT_FALSE(actual.has_value()) << "'" << text << "' should fail with " << *error;
    EXPECT_EQ(signer_error_text(actual.error()), *error) << "'" << text << "'";
  } else {
    // The streamed actual.error() is evaluated only when the assertion fails, that is only when
    // there is no value, so it never reads an error out of a success.
    ASSERT_TRUE(actual.has_value()) << "'" << text << "' failed: " << actual.error();
    EXPECT_TRUE(*actual == std::get<T>(expected)) << "'" << text << "'";
  }
}

// Concatenates count copies of part, and a count of zero gives the empty string. It builds inputs
// far past the 78-digit decimal limit and the 64 digits of a group id.
std::string repeat(std::string_view part, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += part;
  return text;
}

// --- addresses ---------------------------------------------------------------------------

constexpr std::string_view kLower = "0x52908400098527886e0f7030069857d2e4169ee7";
// The 20 bytes spelled by kLower. Every address row that should succeed expects exactly this
// value.
const Address kValue = testing::from_hex<20>(kLower);

TEST(Address, StrictAndPlainFamiliesCheckInTheirOrder) {
  const std::string digits(kLower.substr(2));
  const std::string upper = "0x52908400098527886E0F7030069857D2E4169EE7";
  // Only the second-to-last letter is upper case, so the strict parser must look at every digit,
  // not just the first ones.
  const std::string one_upper = "0x52908400098527886e0f7030069857d2e4169eE7";
  const std::string zero = "0x" + std::string(40, '0');
  struct Case {
    std::string text;
    Expected<Address> lowercase;
    Expected<Address> plain;
  };
  // Each row gives the strict lowercase result, then the plain result. Upper-case hex letters are
  // noncanonical to the strict parser but accepted by the plain one. The "0X" row of forty zeros
  // answers invalid address, not zero address forbidden, so both families check the shape before
  // the zero value. Every shape fault fails both parsers the same way: a wrong prefix, no prefix,
  // 39 or 41 digits, a non-hex digit, a leading space, or the empty text.
  const Case cases[] = {
      {std::string(kLower), kValue, kValue},
      {one_upper, "noncanonical address", kValue},
      {upper, "noncanonical address", kValue},
      {zero, "zero address forbidden", "zero address forbidden"},
      {"0X" + digits, "invalid address", "invalid address"},
      {"0X" + std::string(40, '0'), "invalid address", "invalid address"},
      {digits, "invalid address", "invalid address"},
      {"00" + digits, "invalid address", "invalid address"},
      {std::string(kLower.substr(0, 41)), "invalid address", "invalid address"},
      {std::string(kLower) + "7", "invalid address", "invalid address"},
      {std::string(kLower.substr(0, 41)) + "g", "invalid address", "invalid address"},
      {" " + std::string(kLower.substr(1)), "invalid address", "invalid address"},
      {"", "invalid address", "invalid address"},
  };
  for (const Case& c : cases) {
    expect_result(parse_lowercase_address(c.text), c.lowercase, c.text);
    expect_result(parse_address(c.text), c.plain, c.text);
  }
  // address_text writes the prefixed lowercase form, so it must reproduce kLower exactly.
  EXPECT_EQ(address_text(kValue), kLower);
}

TEST(Address, ChecksumExamplesOfTheStandard) {
  const std::string_view examples[] = {
      // all upper case, all lower case, mixed
      "0x52908400098527886E0F7030069857D2E4169EE7", "0x8617E340B3D01FA5F11F306F4090FD50E238070D",
      "0xde709f2102306220921060314715629080e2fb77", "0x27b1fdb04752bbc536007a920d24acb045561c26",
      "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
      "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB", "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb",
  };
  for (const std::string_view text : examples) {
    // The plain parser accepts any casing, so it reads each example's bytes without judging its
    // checksum. The checksummed writer must then rebuild that exact spelling, and all-upper and
    // all-lower examples count as valid checksums.
    const Address address = parse_address(text).value();
    EXPECT_EQ(checksummed_address_text(address), text);
    EXPECT_EQ(parse_checksummed_address(text), address) << text;
    // Flipping the case of any one letter breaks the checksum.
    for (std::size_t i = 2; i < text.size(); ++i) {
      std::string flipped(text);
      if (flipped[i] >= 'a' && flipped[i] <= 'f') {
        flipped[i] = static_cast<char>(flipped[i] - 'a' + 'A');
      } else if (flipped[i] >= 'A' && flipped[i] <= 'F') {
        flipped[i] = static_cast<char>(flipped[i] - 'A' + 'a');
      } else {
        continue;
      }
      EXPECT_FALSE(parse_checksummed_address(flipped)) << flipped;
    }
  }
}

TEST(Address, ChecksummedParserAcceptsZeroAndRefusesOtherShapes) {
  // Unlike the lowercase and plain parsers, the checksummed parser accepts the zero address. Its
  // text has no letters whose case could be wrong.
  EXPECT_EQ(parse_checksummed_address("0x" + std::string(40, '0')), Address{});
  const std::string_view mixed = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
  const std::string_view refused[] = {
      "0X5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed",  // upper-case X
      "5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed",    // no prefix
      "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAe",   // 39 digits
      "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed0", // 41 digits
      "0x0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeA",  // a second prefix
      "0x", "", "0",
  };
  for (const std::string_view text : refused) EXPECT_FALSE(parse_checksummed_address(text)) << text;
  // The same digits with a correct prefix and length are accepted, so each refusal above comes
  // from its shape alone.
  EXPECT_TRUE(parse_checksummed_address(mixed));
}

// --- decimals ----------------------------------------------------------------------------

constexpr std::string_view kMaxText =
    "115792089237316195423570985008687907853269984665640564039457584007913129639935";  // 2^256 - 1
constexpr std::string_view kTwoPow256 =
    "115792089237316195423570985008687907853269984665640564039457584007913129639936";

TEST(Decimal, StrictAndPlainFamiliesCheckInTheirOrder) {
  // 2^64 is the largest u64 plus one, the smallest value that needs more than one 64-bit word.
  const U256 two_pow_64 = U256::from_u64(~std::uint64_t{0}).checked_add(U256::from_u64(1)).value();
  struct Case {
    std::string text;
    Expected<U256> intent;
    Expected<U256> plain;
  };
  // The strict intent reader refuses any text over 78 bytes as out of range before it looks at the
  // bytes. The plain reader rejects bad bytes first. So "0" followed by the 78-digit maximum, 79
  // x's, and 200 ones plus "x" each give out of range from one and invalid decimal from the other.
  // Leading zeros, signs, separators, an embedded NUL and non-ASCII digits fail both readers.
  const Case cases[] = {
      {"0", U256(), U256()},
      {"7", U256::from_u64(7), U256::from_u64(7)},
      {"18446744073709551616", two_pow_64, two_pow_64},
      {std::string(kMaxText), U256::max(), U256::max()},  // 78 digits, the largest value
      {std::string(kTwoPow256), "integer out of range", "integer out of range"},
      {std::string(78, '9'), "integer out of range", "integer out of range"},
      // 79 bytes: the strict family stops at the length, whatever the bytes are.
      {"1" + std::string(78, '0'), "integer out of range", "integer out of range"},
      {"0" + std::string(kMaxText), "integer out of range", "invalid decimal integer"},
      {std::string(79, 'x'), "integer out of range", "invalid decimal integer"},
      {repeat("1", 200), "integer out of range", "integer out of range"},
      {repeat("1", 200) + "x", "integer out of range", "invalid decimal integer"},
      {"", "invalid decimal integer", "invalid decimal integer"},
      {"00", "invalid decimal integer", "invalid decimal integer"},
      {"01", "invalid decimal integer", "invalid decimal integer"},
      {"-1", "invalid decimal integer", "invalid decimal integer"},
      {"+1", "invalid decimal integer", "invalid decimal integer"},
      {"1.0", "invalid decimal integer", "invalid decimal integer"},
      {"1e3", "invalid decimal integer", "invalid decimal integer"},
      {"1 000", "invalid decimal integer", "invalid decimal integer"},
      {" 1", "invalid decimal integer", "invalid decimal integer"},
      {"1_000", "invalid decimal integer", "invalid decimal integer"},
      {std::string("1\0", 2), "invalid decimal integer", "invalid decimal integer"},
      {"\xd9\xa1", "invalid decimal integer", "invalid decimal integer"},  // an Arabic-Indic one
  };
  for (const Case& c : cases) {
    expect_result(parse_intent_decimal(c.text), c.intent, c.text);
    expect_result(parse_decimal_u256(c.text), c.plain, c.text);
  }
}

TEST(Decimal, EveryValueReadsBackFromItsOwnText) {
  for (const auto& row : testing::vectors("u256")) {
    // In each "u256" row, column 1 holds the value's 32 big-endian bytes as hex and column 3 holds
    // its decimal text.
    const U256 value = U256::from_be_bytes(testing::hex32(row[1]));
    EXPECT_EQ(parse_intent_decimal(row[3]), value) << row[3];
  }
}

// --- group ids ---------------------------------------------------------------------------

TEST(GroupId, OnlyThePrefixedLowercaseFormIsAccepted) {
  // Sixty-four hex digits made of eight copies of a pattern that mixes digits and letters, so the
  // case checks have letters to catch.
  const std::string digits = repeat("0a1b2c3d", 8);
  const Bytes32 value = testing::hex32(digits);
  std::string upper = digits;
  // digits[1] is 'a', so this makes one upper-case letter in an otherwise canonical id.
  upper[1] = 'A';
  struct Case {
    std::string text;
    Expected<Bytes32> result;
  };
  // A readable 64-digit value in another spelling (no prefix, "0X", an upper-case letter) answers
  // noncanonical group. A wrong digit count or a non-hex character answers invalid group. The
  // "0x0x" row has the right total length and fails only on its second x, and the all-zero id is
  // accepted.
  const Case cases[] = {
      {"0x" + digits, value},
      {"0x" + std::string(64, '0'), Bytes32{}},
      {digits, "noncanonical group"},
      {"0X" + digits, "noncanonical group"},
      {"0x" + upper, "noncanonical group"},
      {"0x" + digits.substr(1), "invalid group"},    // 63 digits
      {"0x" + digits.substr(2), "invalid group"},    // 62 digits
      {"0x" + digits + "00", "invalid group"},       // 66 digits
      {"0x" + digits.substr(1) + "g", "invalid group"},
      {"0x0x" + digits.substr(2), "invalid group"},
      {"", "invalid group"},
  };
  for (const Case& c : cases) expect_result(parse_lowercase_group_id(c.text), c.result, c.text);
  // group_id_text writes "0x" and lowercase digits, the only form the parser accepts.
  EXPECT_EQ(group_id_text(value), "0x" + digits);
}

// --- operation ids -----------------------------------------------------------------------

TEST(OperationId, OnlyLowercaseHyphenatedVersionOneToFiveOfTheStandardVariant) {
  // Index 14 holds the version digit '4' and index 19 holds the variant digit '8'.
  const std::string good = "3f2b8c1e-9d4a-4e6b-8a7c-1d2e3f405162";
  EXPECT_TRUE(is_canonical_operation_id(good));

  // Replacing the version digit with each hex digit in turn shows that only 1 to 5 pass.
  for (const char version : std::string_view("0123456789abcdef")) {
    std::string text = good;
    text[14] = version;
    EXPECT_EQ(is_canonical_operation_id(text), version >= '1' && version <= '5') << text;
  }
  // Only 8, 9, a and b, the digits whose top two bits are 10, pass as the variant.
  for (const char variant : std::string_view("0123456789abcdef")) {
    std::string text = good;
    text[19] = variant;
    const bool standard = std::string_view("89ab").find(variant) != std::string_view::npos;
    EXPECT_EQ(is_canonical_operation_id(text), standard) << text;
  }
  // Each row breaks one rule: case, hyphen layout, length of 35 or 37 bytes, a non-hex character,
  // or an enclosing spelling.
  const std::string refused[] = {
      "3F2B8C1E-9D4A-4E6B-8A7C-1D2E3F405162",           // upper case
      "3f2b8c1e-9d4a-4e6b-8a7c-1d2E3f405162",           // one upper-case digit
      "3f2b8c1e9d4a4e6b8a7c1d2e3f405162",               // no hyphens
      "urn:uuid:3f2b8c1e-9d4a-4e6b-8a7c-1d2e3f405162",  // URN spelling
      "{3f2b8c1e-9d4a-4e6b-8a7c-1d2e3f405162}",         // braces
      "3f2b8c1e9-d4a-4e6b-8a7c-1d2e3f405162",           // hyphen moved
      "3f2b8c1e-9d4a-4e6b-8a7c-1d2e3f40516",            // 35 bytes
      "3f2b8c1e-9d4a-4e6b-8a7c-1d2e3f4051620",          // 37 bytes
      "3f2b8c1e-9d4a-4e6b-8a7c-1d2e3f40516g",           // not a digit
      "3f2b8c1e-9d4a-4e6b-8a7c-1d2e3f40516-",
      "",
  };
  for (const std::string& text : refused) EXPECT_FALSE(is_canonical_operation_id(text)) << text;
}

}  // namespace
}  // namespace orvex::signer

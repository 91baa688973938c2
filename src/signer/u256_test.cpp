/*
 * Tests U256 against table rows computed elsewhere and against hand-picked limits: byte
 * round-trips, decimal text, checked addition, subtraction and multiply-add, narrowing to 64 bits,
 * and ordering.
 */
#include "signer/u256.h"

#include <gtest/gtest.h>

#include "signer/test_support.h"

namespace orvex::signer {
namespace {

using testing::hex32;

// Turns a checked result into its decimal text or the given marker, so an out-of-range result
// compares with the table's "overflow" or "underflow" text.
std::string decimal_or(const std::optional<U256>& value, std::string_view none) {
  return value ? value->to_decimal() : std::string(none);
}

// Values at every limb boundary and drawn ones, with sums, differences and order computed by
// an independent arbitrary-precision implementation.
TEST(U256, ArithmeticDecimalAndOrderMatchIndependentResults) {
  for (const auto& row : testing::vectors("u256")) {
    // Columns 1 and 2 are the operands in hex, 3 the decimal of a, 4 the sum, 5 a - b, and 6 the
    // order as -1, 0 or 1.
    SCOPED_TRACE(row[1] + " " + row[2]);
    const U256 a = U256::from_be_bytes(hex32(row[1]));
    const U256 b = U256::from_be_bytes(hex32(row[2]));
    EXPECT_EQ(a.to_decimal(), row[3]);
    EXPECT_EQ(testing::hex(a.to_be_bytes()), row[1]);
    EXPECT_EQ(decimal_or(a.checked_add(b), "overflow"), row[4]);
    // Adding in both orders checks that the carry chain does not depend on which operand comes
    // first.
    EXPECT_EQ(decimal_or(b.checked_add(a), "overflow"), row[4]);
    EXPECT_EQ(decimal_or(a.checked_sub(b), "underflow"), row[5]);
    const int order = a < b ? -1 : a > b ? 1 : 0;
    EXPECT_EQ(std::to_string(order), row[6]);
    // Equality is checked on its own because operator== is the defaulted limb comparison, separate
    // from operator<=>.
    EXPECT_EQ(a == b, row[6] == "0");
  }
}

TEST(U256, SmallValuesAndLimits) {
  EXPECT_TRUE(U256().is_zero());
  EXPECT_EQ(U256().to_decimal(), "0");
  EXPECT_FALSE(U256::from_u64(1).is_zero());
  EXPECT_EQ(U256::from_u64(18446744073709551615ULL).to_decimal(), "18446744073709551615");
  EXPECT_EQ(U256::max().to_decimal(),
            "115792089237316195423570985008687907853269984665640564039457584007913129639935");
  EXPECT_FALSE(U256::max().checked_add(U256::from_u64(1)));
  EXPECT_FALSE(U256().checked_sub(U256::from_u64(1)));
  // A chunk of 19 zero digits inside a number must keep its zeros.
  EXPECT_EQ(U256::from_u64(1).checked_mul_add(10'000'000'000'000'000'000ULL, 0)->to_decimal(),
            "10000000000000000000");
}

TEST(U256, NarrowsTo64BitsOnlyWhenTheValueFits) {
  constexpr std::uint64_t kMax64 = 18446744073709551615ULL;
  EXPECT_EQ(U256().to_u64(), 0u);
  EXPECT_EQ(U256::from_u64(kMax64).to_u64(), kMax64);
  // The carry moves into limbs_[1], so to_u64 must refuse although limbs_[0] is zero.
  EXPECT_FALSE(U256::from_u64(kMax64).checked_add(U256::from_u64(1))->to_u64());  // 2^64
  EXPECT_FALSE(U256::max().to_u64());
}

TEST(U256, MultiplyAddReportsOverflowInsteadOfWrapping) {
  // From 2^256 - 10, adding 9 reaches the maximum exactly, adding 10 overflows by one, and
  // doubling overflows out of the top limb.
  const U256 top = U256::max().checked_sub(U256::from_u64(9)).value();  // 2^256 - 10
  EXPECT_EQ(top.checked_mul_add(1, 9), U256::max());
  EXPECT_FALSE(top.checked_mul_add(1, 10));
  EXPECT_FALSE(top.checked_mul_add(2, 0));
  EXPECT_EQ(U256::from_u64(7).checked_mul_add(6, 5), U256::from_u64(47));
}

}  // namespace
}  // namespace orvex::signer

#include "app/access_code.h"

#include <gtest/gtest.h>

#include <string>

namespace orvex::app {
namespace {

const std::string kCode = "0123456789abcdef0123456789ABCDEF";
const std::string kLower = "0123456789abcdef0123456789abcdef";

TEST(NormalizeAccessCode, NothingToSend) {
  for (const std::optional<std::string_view> code :
       {std::optional<std::string_view>{}, std::optional<std::string_view>{""},
        std::optional<std::string_view>{"   "}, std::optional<std::string_view>{"\u3000\t\u00a0"}}) {
    const auto result = normalize_access_code(code);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
  }
}

TEST(NormalizeAccessCode, TrimmedAndLowerCased) {
  const std::string inputs[] = {kCode, "  " + kCode + "\n", "\u00a0" + kCode + "\u2028", kLower};
  for (const std::string& input : inputs) {
    const auto result = normalize_access_code(input);
    ASSERT_TRUE(result.has_value()) << input;
    ASSERT_TRUE(result->has_value()) << input;
    EXPECT_EQ((*result)->view(), kLower) << input;
  }
}

TEST(NormalizeAccessCode, Refused) {
  const std::string inputs[] = {
      kCode.substr(0, 31),             // 31 digits
      kCode + "0",                     // 33 digits
      kCode.substr(0, 31) + "g",       // not hexadecimal
      kCode.substr(0, 15) + " " + kCode.substr(16),  // space inside
      // A full-width digit one (U+FF11, three bytes) in place of three digits: 32 bytes, but
      // not ASCII.
      kCode.substr(0, 29) + "\uff11",
      "\u200b" + kCode,                // zero-width space is not white space
      kCode.substr(0, 31) + "\xc2",    // malformed UTF-8
  };
  for (const std::string& input : inputs) {
    EXPECT_FALSE(normalize_access_code(input).has_value()) << input;
  }
}

}  // namespace
}  // namespace orvex::app

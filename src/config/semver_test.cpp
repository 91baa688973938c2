/*
 * Checks parse_semver against two tables: texts that must parse to a given SemVer and print back
 * unchanged through semver_text, and texts that must each be refused with the
 * CONFIG_VERSION_INVALID code.
 */
#include "config/semver.h"

#include <gtest/gtest.h>

namespace orvex::config {
namespace {

TEST(SemVer, ParsesEveryPartAndWritesItBack) {
  struct Case {
    std::string_view text;
    SemVer expected;
  };
  // Covers empty identifier lists, a build identifier with a leading zero (allowed, unlike a
  // numeric pre-release one), hyphen-only identifiers and the largest 64-bit major value.
  const Case cases[] = {
      {"0.3.0", {0, 3, 0, {}, {}}},
      {"1.0.0-beta.1", {1, 0, 0, {"beta", "1"}, {}}},
      {"0.4.0-rc.0+build.7-x", {0, 4, 0, {"rc", "0"}, {"build", "7-x"}}},
      {"10.20.30+001", {10, 20, 30, {}, {"001"}}},
      {"1.2.3-0a.--", {1, 2, 3, {"0a", "--"}, {}}},
      {"18446744073709551615.0.0", {18446744073709551615u, 0, 0, {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_semver(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, c.expected);
    EXPECT_EQ(semver_text(*parsed), c.text);
  }
}

TEST(SemVer, RefusesEverythingElse) {
  // Includes a major one past the 64-bit maximum, a trailing '-' or '+', an empty identifier
  // between dots and a non-ASCII letter.
  const std::string_view cases[] = {
      "",          "0.3",       "0.3.0.1",     "v0.3.0",    " 0.3.0",   "0.3.0 ",
      "00.3.0",    "0.03.0",    "0.3.00",      "-1.0.0",    "0.3.0-",   "0.3.0+",
      "0.3.0-a..b", "0.3.0-01", "0.3.0-a_b",   "0.3.0+a+b", "1..0",     "0.3.x",
      "18446744073709551616.0.0",  "0.3.0-é",
  };
  for (std::string_view text : cases) {
    SCOPED_TRACE(text);
    const auto parsed = parse_semver(text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(config_error_code(parsed.error()), "CONFIG_VERSION_INVALID");
  }
}

}  // namespace
}  // namespace orvex::config

/*
 * Tests the transfer challenge reader against a fixed seven-member sample object.
 * challenge_members holds each member as raw JSON text, with_member rebuilds the object with one
 * member replaced or dropped, and parse_challenge reads a whole text with parse_whole. The tests
 * check the decoded values in both record forms, the typing rule of each field and the null
 * handling of the optional challenge value.
 */
#include "records/challenge.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvex::records {
namespace {

// Salts and digest have 64 digits each, the length of a 32-byte value, and kOwner has the 40
// digits of an address; kSalt2 is uppercase to show that digits of either case decode.
const std::string kSalt1 = std::string(62, '1') + "ab";
const std::string kSalt2 = std::string(64, 'C');
const std::string kOwner = "00000000000000000000000000000000000000a1";
const std::string kDigest = "d1" + std::string(62, '0');

using Members = std::vector<std::pair<std::string, std::string>>;

// The transfer challenge's members as raw JSON, in declared order.
Members challenge_members() {
  return {
      {"operationId", R"("0b6f6c52-2f43-4a39-9c1e-6a0d8f3b9e21")"},
      {"chainId", "263031"},
      {"token", "\"0X" + std::string(38, 'F') + "E1\""},
      {"expiresAt", "1767323645"},
      {"digest", "\"0x" + kDigest + "\""},
      {"inputs", "[{\"salt\":\"0x" + kSalt1 + "\",\"owner\":\"0x" + kOwner + "\",\"amount\":\"12500\"}]"},
      {"outputs", "[[\"" + kSalt2 + "\",\"0x" + kOwner + "\",\"10000\"],"
                  "{\"amount\":\"2500\",\"owner\":\"" + kOwner + "\",\"salt\":\"0x" + kSalt1 + "\"}]"},
  };
}

// The object with one member replaced (or removed, when `value` is none).
std::string with_member(const std::string& key, std::optional<std::string> value) {
  std::string text = "{";
  for (const auto& [k, v] : challenge_members()) {
    std::string member_value = v;
    if (k == key) {
      // A matching key with no value drops the member, which is how the tests check that a field
      // is required.
      if (!value) continue;
      member_value = *value;
    }
    // A comma goes before every member except the first; the text is only "{" until one member has
    // been added.
    if (text.size() > 1) text += ",";
    text += "\"" + k + "\":" + member_value;
  }
  return text + "}";
}

[[nodiscard]] ReadResult<TransferChallenge> parse_challenge(std::string_view text) {
  return parse_whole<TransferChallenge>(text, visit_transfer_challenge);
}

TEST(TransferChallenge, ReadsAllSevenFieldsWithCoinsInBothForms) {
  // The empty key matches no member, so this yields the sample object unchanged.
  auto challenge = parse_challenge(with_member("", std::nullopt));
  ASSERT_TRUE(challenge) << challenge.error().message;
  EXPECT_EQ(challenge->operation_id, "0b6f6c52-2f43-4a39-9c1e-6a0d8f3b9e21");
  EXPECT_EQ(challenge->chain_id, 263031u);
  // The token was sent with "0X" and uppercase digits, while the expected text is lowercase with
  // "0x", so both prefix case and digit case are accepted.
  EXPECT_EQ(hex_text(challenge->token), "0x" + std::string(38, 'f') + "e1");
  EXPECT_EQ(challenge->expires_at, 1767323645u);
  EXPECT_EQ(hex_text(challenge->digest), "0x" + kDigest);
  ASSERT_EQ(challenge->inputs.size(), 1u);
  EXPECT_EQ(hex_text(challenge->inputs[0].salt), "0x" + kSalt1);
  EXPECT_EQ(hex_text(challenge->inputs[0].owner), "0x" + kOwner);
  EXPECT_EQ(challenge->inputs[0].amount, "12500");
  ASSERT_EQ(challenge->outputs.size(), 2u);
  // This output coin came in array form and without a "0x" prefix, next to an object-form coin
  // whose keys are in a different order.
  EXPECT_EQ(hex_text(challenge->outputs[0].salt), "0x" + std::string(64, 'c'));
  EXPECT_EQ(challenge->outputs[0].amount, "10000");
  EXPECT_EQ(challenge->outputs[1].amount, "2500");
  EXPECT_EQ(challenge->outputs[1].owner, challenge->inputs[0].owner);

  // The array form in declared order gives the same record.
  std::string array = "[";
  for (const auto& [key, value] : challenge_members()) array += (array.size() > 1 ? "," : "") + value;
  auto from_array = parse_challenge(array + "]");
  ASSERT_TRUE(from_array) << from_array.error().message;
  EXPECT_EQ(*from_array, *challenge);
}

TEST(TransferChallenge, FieldTyping) {
  struct Case {
    std::string key;
    std::optional<std::string> value;  // none removes the key
    bool ok;
  };
  // Each case changes one member and states whether the object must still read. Quoted, fractional
  // and exponent numbers fail. 2^64-1 reads and 2^64 fails. An odd 39-digit token fails. A digest
  // of 63, 65 or 40 digits fails.
  const Case cases[] = {
      {"chainId", "\"263031\"", false},
      {"chainId", "263031.0", false},
      {"chainId", "18446744073709551615", true},
      {"expiresAt", "18446744073709551616", false},
      {"expiresAt", "-1", false},
      {"expiresAt", "0", true},
      {"expiresAt", "1e9", false},
      {"token", "\"" + std::string(40, 'A') + "\"", true},
      {"token", "\"0x" + std::string(39, 'a') + "\"", false},
      {"token", "1", false},
      {"token", "null", false},
      {"digest", "\"0x" + std::string(63, '0') + "\"", false},
      {"digest", "\"0x" + std::string(65, '0') + "\"", false},
      {"digest", "\"0x" + std::string(40, '0') + "\"", false},
      {"inputs", "[]", true},
      {"inputs", "null", false},
      {"inputs", "{}", false},
      {"inputs", "[{\"salt\":\"" + kSalt1 + "\",\"owner\":\"" + kOwner + "\",\"amount\":5}]", false},
      {"inputs", "[{\"salt\":\"" + kSalt1 + "\",\"owner\":\"" + kOwner + "\",\"amount\":\"5\"}]", true},
      {"inputs", "[{\"salt\":\"" + kSalt1 + "\",\"owner\":\"" + kOwner + "\"}]", false},
      {"inputs", "[[\"" + kSalt1 + "\",\"" + kOwner + "\",\"5\",\"6\"]]", false},
      {"outputs", std::nullopt, false},
      {"operationId", "null", false},
      {"operationId", "7", false},
  };
  for (const auto& c : cases) {
    const std::string text = with_member(c.key, c.value);
    auto challenge = parse_challenge(text);
    EXPECT_EQ(challenge.has_value(), c.ok) << text;
  }
  // Inserted right after the opening brace: an unknown key fails, and so does a second chainId,
  // since the sample already has one.
  EXPECT_FALSE(parse_challenge(with_member("", std::nullopt).insert(1, "\"fee\":\"0\",")));
  EXPECT_FALSE(parse_challenge(with_member("", std::nullopt).insert(1, "\"chainId\":263031,")));
}

TEST(TransferChallenge, OptionalChallengeValue) {
  const auto read = [](std::string_view text) {
    return parse_whole<std::optional<TransferChallenge>>(text, read_optional_transfer_challenge);
  };
  auto none = read(" null ");
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(none->has_value());

  auto some = read(with_member("", std::nullopt));
  ASSERT_TRUE(some) << some.error().message;
  ASSERT_TRUE(some->has_value());
  EXPECT_EQ((*some)->chain_id, 263031u);

  // A truncated or wrongly cased null fails rather than counting as none, and an empty object
  // fails because every challenge field is required.
  EXPECT_FALSE(read("nul"));
  EXPECT_FALSE(read("nulL"));
  EXPECT_FALSE(read("{}"));
}

}  // namespace
}  // namespace orvex::records

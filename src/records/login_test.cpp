/*
 * Tests for the log-in records. They check that a LoginChallenge reads the same whether it comes
 * as an object in any key order or as a five-element array, and that each broken rule is refused.
 * They check that a SessionResponse token comes back decoded through its wiping storage. They
 * check that a written VerifyRequest is a single line that an independent JSON parser reads back
 * to the original message.
 */
#include "records/login.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace orvex::records {
namespace {

constexpr std::string_view kChallenge =
    R"({"challengeId":"9b2f4c1e-3a5d-4f6b-8c7d-0e1f2a3b4c5d","message":"orvex.example wants you to sign in\n\nNonce: 0123456789abcdef0123456789abcdef",)"
    R"("nonce":"0123456789abcdef0123456789abcdef","issuedAt":"2026-01-02T03:04:05.000Z","expirationTime":"2026-01-02T03:09:05.000Z"})";

TEST(LoginChallenge, ReadsEveryFieldUnchangedInEitherFormAndAnyKeyOrder) {
  auto object = parse_login_challenge_json(kChallenge);
  ASSERT_TRUE(object) << object.error().message;
  EXPECT_EQ(object->challenge_id, "9b2f4c1e-3a5d-4f6b-8c7d-0e1f2a3b4c5d");
  EXPECT_EQ(object->message, "orvex.example wants you to sign in\n\nNonce: 0123456789abcdef0123456789abcdef");
  EXPECT_EQ(object->nonce, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(object->issued_at, "2026-01-02T03:04:05.000Z");
  EXPECT_EQ(object->expiration_time, "2026-01-02T03:09:05.000Z");

  // Same five keys reversed, with white space around members. The test expects a record equal to
  // the compact one, so neither key order nor spacing reaches the fields.
  const std::string reordered =
      R"({ "expirationTime":"2026-01-02T03:09:05.000Z", "nonce":"0123456789abcdef0123456789abcdef",)"
      R"( "issuedAt":"2026-01-02T03:04:05.000Z", "message":"orvex.example wants you to sign in\n\nNonce: 0123456789abcdef0123456789abcdef",)"
      R"( "challengeId":"9b2f4c1e-3a5d-4f6b-8c7d-0e1f2a3b4c5d" })";
  auto shuffled = parse_login_challenge_json(reordered);
  ASSERT_TRUE(shuffled) << shuffled.error().message;
  EXPECT_EQ(*shuffled, *object);

  // The array form carries no keys, so its elements must follow the declared order: challengeId,
  // message, nonce, issuedAt, expirationTime.
  const std::string array =
      R"(["9b2f4c1e-3a5d-4f6b-8c7d-0e1f2a3b4c5d","orvex.example wants you to sign in\n\nNonce: 0123456789abcdef0123456789abcdef",)"
      R"("0123456789abcdef0123456789abcdef","2026-01-02T03:04:05.000Z","2026-01-02T03:09:05.000Z"])";
  auto from_array = parse_login_challenge_json(array);
  ASSERT_TRUE(from_array) << from_array.error().message;
  EXPECT_EQ(*from_array, *object);
}

TEST(LoginChallenge, RefusesAnythingButTheFiveTexts) {
  // Each case breaks one rule. In order: an unknown key, a repeated nonce, a missing nonce, a
  // null, a number, a key differing only in case, four and six array elements, a second value
  // after the record, and a bare null.
  const std::string_view cases[] = {
      R"({"challengeId":"c","message":"m","nonce":"n","issuedAt":"i","expirationTime":"e","extra":"x"})",
      R"({"challengeId":"c","message":"m","nonce":"n","issuedAt":"i","expirationTime":"e","nonce":"n"})",
      R"({"challengeId":"c","message":"m","issuedAt":"i","expirationTime":"e"})",
      R"({"challengeId":"c","message":"m","nonce":null,"issuedAt":"i","expirationTime":"e"})",
      R"({"challengeId":"c","message":"m","nonce":5,"issuedAt":"i","expirationTime":"e"})",
      R"({"challengeId":"c","Message":"m","nonce":"n","issuedAt":"i","expirationTime":"e"})",
      R"(["c","m","n","i"])",
      R"(["c","m","n","i","e","x"])",
      R"({"challengeId":"c","message":"m","nonce":"n","issuedAt":"i","expirationTime":"e"} {})",
      R"(null)",
  };
  // Streaming the text makes a failing case name itself in the test output.
  for (const auto text : cases) EXPECT_FALSE(parse_login_challenge_json(text)) << text;
}

TEST(SessionResponse, ReadsTheTokenIntoWipingStorageAndRefusesNonTextValues) {
  auto response = parse_session_response_json(
      R"({"address":"0x00000000000000000000000000000000000000aa","token":"abc\u0044EF_-","expiresAt":"2026-01-02T03:34:05Z"})");
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->token.view(), "abcDEF_-");
  EXPECT_EQ(response->expires_at, "2026-01-02T03:34:05Z");
  EXPECT_EQ(response->address, "0x00000000000000000000000000000000000000aa");

  // The array form maps its three texts to token, expiresAt and address in that order.
  auto array = parse_session_response_json(R"(["t","e","a"])");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(array->token.view(), "t");

  // Refused cases: a numeric expiresAt, a null token, a missing address, a repeated token, and a
  // two-element array.
  const std::string_view refused[] = {
      R"({"token":"t","expiresAt":1767323645000,"address":"a"})",
      R"({"token":null,"expiresAt":"e","address":"a"})",
      R"({"token":"t","expiresAt":"e"})",
      R"({"token":"t","token":"u","expiresAt":"e","address":"a"})",
      R"(["t","e"])",
  };
  for (const auto text : refused) EXPECT_FALSE(parse_session_response_json(text)) << text;
}

TEST(VerifyRequest, WritesThreeKeysInOrderOnOneLine) {
  // The message holds line feeds and double quotes, so both escapes are exercised. The signature
  // is a long text that must pass through unchanged.
  const VerifyRequest request{
      "9b2f4c1e-3a5d-4f6b-8c7d-0e1f2a3b4c5d",
      "line one\nline \"two\"\n",
      "0x" + std::string(130, 'a'),
  };
  std::string out;
  write_verify_request(request, out);
  // Expected bytes: keys in the order challengeId, message, signature, with quotes written as `\"`
  // and line feeds as `\n`.
  EXPECT_EQ(out, R"({"challengeId":"9b2f4c1e-3a5d-4f6b-8c7d-0e1f2a3b4c5d","message":"line one\nline \"two\"\n","signature":"0x)" +
                     std::string(130, 'a') + "\"}");
  // No raw line feed may remain anywhere in the body.
  EXPECT_EQ(out.find('\n'), std::string::npos);
  // An independent parser gives back the signed text with its line feeds.
  EXPECT_EQ(nlohmann::json::parse(out).at("message"), request.message);
}

}  // namespace
}  // namespace orvex::records

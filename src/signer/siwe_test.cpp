/*
 * Tests the log-in message path end to end: build_siwe_message and personal_message_hash against
 * vectors from an independent implementation, check_siwe_challenge's time window and field checks,
 * and sign_siwe_challenge's output form and error passing. challenge_at gives a baseline challenge
 * the wallet accepts at kNow, because its message is written by build_siwe_message from the same
 * fields the check rebuilds from. Each refusal case then changes one thing from that baseline.
 * outcome turns a result into "accepted" or the error's text, so expected results compare as
 * strings.
 */
#include "signer/siwe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>

#include "signer/canonical.h"
#include "signer/ecdsa.h"
#include "signer/test_support.h"

namespace orvex::signer {
namespace {

using testing::from_hex;
using testing::hex32;
using testing::signing_vectors;
using testing::test_signer;

// Milliseconds since the epoch as an RFC 3339 text with milliseconds, in UTC.
std::string rfc3339(std::int64_t ms) {
  using namespace std::chrono;
  // Flooring to days, rather than truncating, keeps the time of day non-negative for instants
  // before the epoch. For example, ms = 1500 gives date 1970-01-01 and time 00:00:01 with 500
  // subseconds, written as 1970-01-01T00:00:01.500Z.
  const sys_time<milliseconds> instant{milliseconds{ms}};
  const auto day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss time{instant - day};
  // A four-digit year gives 24 characters, such as 2025-03-01T10:00:00.000Z, so 40 bytes leave
  // room for the terminator.
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()),
                int(time.subseconds().count()));
  return text;
}

const std::string kKey = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
// Derived from kKey, so challenges naming kAddress match the signer test_signer(kKey) builds in
// the signing tests.
const Address kAddress = test_signer(kKey).address();
// Exactly 32 lowercase hexadecimal digits, the only nonce form the check accepts.
const std::string kNonce = "0123456789abcdef0123456789abcdef";
const std::string kChallengeId = "9b2f3c1e-7a4d-4e8b-9c0d-1f2e3a4b5c6d";
constexpr std::int64_t kNow = 1'740'823'200'000;  // 2025-03-01T10:00:00Z

// A challenge that the wallet accepts at kNow: issued at kNow + issued_offset, expiring at
// kNow + expiry_offset, its message written exactly as the wallet writes it.
records::LoginChallenge challenge_at(std::int64_t issued_offset, std::int64_t expiry_offset,
                                     std::string_view statement = kProductStatement) {
  records::LoginChallenge challenge;
  challenge.challenge_id = kChallengeId;
  challenge.nonce = kNonce;
  challenge.issued_at = rfc3339(kNow + issued_offset);
  challenge.expiration_time = rfc3339(kNow + expiry_offset);
  // The message is built from the challenge's own field texts, so it equals byte for byte what the
  // check rebuilds with the product statement.
  challenge.message = build_siwe_message(kAddress, challenge.nonce, challenge.issued_at,
                                         challenge.expiration_time, statement);
  return challenge;
}

std::string outcome(const SignerResult<void>& result) {
  return result ? "accepted" : std::string(signer_error_text(result.error()));
}

TEST(SiweMessage, MatchesTheIndependentlyComposedMessagesHashesAndSignatures) {
  for (const auto& v : signing_vectors().at("login")) {
    const std::string message = v.at("message");
    const Address address = from_hex<20>(v.at("address").get<std::string>());
    EXPECT_EQ(build_siwe_message(address, v.at("nonce").get<std::string>(),
                                 v.at("issuedAt").get<std::string>(),
                                 v.at("expirationTime").get<std::string>(),
                                 v.at("statement").get<std::string>(),
                                 v.at("host").get<std::string>()),
              message);
    EXPECT_EQ(personal_message_hash(message), hex32(v.at("hash").get<std::string>()));

    // Now is one second after the vector's issuedAt, inside the 30 s ahead and 300 s behind
    // limits.
    records::LoginChallenge challenge{kChallengeId, message, v.at("nonce"), v.at("issuedAt"),
                                      v.at("expirationTime")};
    const std::int64_t now = parse_rfc3339_millis(challenge.issued_at).value() + 1000;
    const auto signature = sign_siwe_challenge(test_signer(v.at("key").get<std::string>()),
                                               challenge, now);
    // A message naming another host than the build's service is never signed.
    if (v.at("host") == kServiceHost) {
      ASSERT_TRUE(signature) << signature.error();
      EXPECT_EQ(*signature, v.at("signature").get<std::string>());
    } else {
      ASSERT_FALSE(signature);
      EXPECT_EQ(signature.error(), SignerError::kInvalidSiweChallenge);
    }
  }
}

TEST(SiweMessage, PersonalMessageHashCountsBytesInDecimal) {
  for (const auto& v : signing_vectors().at("personal")) {
    EXPECT_EQ(personal_message_hash(v.at("text").get<std::string>()),
              hex32(v.at("hash").get<std::string>()))
        << v.at("text");
  }
}

TEST(SiweMessage, NamesTheBuildsServiceHost) {
  EXPECT_EQ(kServiceUri, "https://" + std::string(kServiceHost));
  // The timestamps "a" and "b" are never read as times here, because building the message does no
  // validation and cannot fail.
  const std::string message = build_siwe_message(kAddress, kNonce, "a", "b", kProductStatement);
  EXPECT_TRUE(message.starts_with(std::string(kServiceHost) + " wants you to sign in"));
  EXPECT_NE(message.find("\nURI: " + std::string(kServiceUri) + "\n"), std::string::npos);
}

TEST(SiweChallenge, AcceptsOnlyAWindowAroundNow) {
  struct Case {
    std::int64_t issued;
    std::int64_t expiry;
    bool accepted;
  };
  // The case {-299'999, 1} expires at now + 1, which is exactly issuedAt + 300'000, the longest
  // lifetime reached from the furthest allowed past.
  const Case cases[] = {
      {0, 300'000, true},             // the longest lifetime
      {0, 300'001, false},            // one millisecond longer
      {30'000, 60'000, true},         // issued as far ahead as allowed
      {30'001, 60'000, false},        // further ahead
      {-299'999, 1, true},            // issued almost as long ago as allowed
      {-300'000, 1, false},           // as long ago as allowed: no expiry can be both ahead and in reach
      {-300'001, 1, false},           // longer ago
      {-1'000, 0, false},             // expires now
      {-1'000, -1, false},            // already expired
      {1'000, 1'000, false},          // expires as it is issued
      {2'000, 1'000, false},          // expires before it is issued
  };
  for (const Case& c : cases) {
    // Only the two time offsets vary, and the message is rebuilt for them, so the window alone
    // decides each case.
    EXPECT_EQ(check_siwe_challenge(challenge_at(c.issued, c.expiry), kAddress, kNow).has_value(),
              c.accepted)
        << "issued " << c.issued << " expiry " << c.expiry;
  }
}

TEST(SiweChallenge, RefusesEverythingAtTheEdgesOfTime) {
  // The window's arithmetic must clamp, not wrap, at the ends of the clock's range.
  const auto challenge = challenge_at(0, 60'000);
  for (std::int64_t now : {std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max()}) {
    // At the minimum now, issuedAt lies far ahead of now; at the maximum, the expiry lies behind
    // it. Either way the result must be a refusal and not a wrapped difference that passes.
    EXPECT_EQ(outcome(check_siwe_challenge(challenge, kAddress, now)), "invalid SIWE challenge");
  }
}

TEST(SiweChallenge, RefusesAnyFieldOrMessageItWouldNotHaveWritten) {
  // Any address other than kAddress serves here; the message names it, but the check compares
  // against kAddress.
  const Address other = from_hex<20>("0x00000000000000000000000000000000000000a1");
  struct Case {
    const char* what;
    std::function<void(records::LoginChallenge&)> change;
    const char* expected;
  };
  // Rewrites a well-formed message for the changed fields, so the refusal comes from the field
  // rules and not from a mismatched message.
  const auto rebuild = [](records::LoginChallenge& c, const Address& address,
                          std::string_view statement) {
    c.message = build_siwe_message(address, c.nonce, c.issued_at, c.expiration_time, statement);
  };
  // The first case sets three bad fields at once, to show that an unreadable issuedAt is reported
  // before the nonce or the expiry is looked at.
  const std::vector<Case> cases = {
      {"unchanged", [](auto&) {}, "accepted"},
      {"demo statement", [&](auto& c) { rebuild(c, kAddress, kDemoStatement); }, "accepted"},
      {"unreadable issuedAt decides first",
       [](auto& c) { c.issued_at = "yesterday"; c.expiration_time = "x"; c.nonce = "N"; },
       "invalid timestamp"},
      {"issuedAt without offset", [](auto& c) { c.issued_at.pop_back(); }, "invalid timestamp"},
      {"unreadable expirationTime", [](auto& c) { c.expiration_time = "2025-02-30T10:00:00Z"; },
       "invalid timestamp"},
      {"uppercase challenge id", [](auto& c) { c.challenge_id = "9B2F3C1E-7A4D-4E8B-9C0D-1F2E3A4B5C6D"; },
       "invalid SIWE challenge"},
      {"message of 2049 bytes", [](auto& c) { c.message.resize(2049, 'x'); }, "invalid SIWE challenge"},
      {"nonce of 31", [&](auto& c) { c.nonce.pop_back(); rebuild(c, kAddress, kProductStatement); },
       "invalid SIWE challenge"},
      {"nonce of 33", [&](auto& c) { c.nonce += "0"; rebuild(c, kAddress, kProductStatement); },
       "invalid SIWE challenge"},
      {"uppercase nonce", [&](auto& c) { c.nonce[10] = 'A'; rebuild(c, kAddress, kProductStatement); },
       "invalid SIWE challenge"},
      {"another account", [&](auto& c) { rebuild(c, other, kProductStatement); }, "invalid SIWE challenge"},
      {"another statement", [&](auto& c) { rebuild(c, kAddress, "Sign in to Orvex network"); },
       "invalid SIWE challenge"},
      {"another host",
       [](auto& c) {
         c.message = build_siwe_message(kAddress, c.nonce, c.issued_at, c.expiration_time,
                                        kProductStatement, "evil.example");
       },
       "invalid SIWE challenge"},
      {"address in lower case",
       [](auto& c) {
         // The message carries the checksummed mixed-case text. Putting the lowercase text in its
         // place names the same account, but the message is no longer byte for byte the one the
         // wallet writes.
         const std::string mixed = checksummed_address_text(kAddress);
         c.message.replace(c.message.find(mixed), mixed.size(), address_text(kAddress));
       },
       "invalid SIWE challenge"},
      {"carriage returns",
       [](auto& c) {
         std::string crlf;
         for (char ch : c.message) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
         c.message = crlf;
       },
       "invalid SIWE challenge"},
      {"trailing line feed", [](auto& c) { c.message += "\n"; }, "invalid SIWE challenge"},
      {"issuedAt written differently in the message",
       [](auto& c) {
         // 11 is the length of "Issued At: ". The replacement writes the same instant as
         // 09:59:59.0000Z, with four fraction digits instead of three, so the field still parses
         // but the message differs.
         const std::size_t at = c.message.find("Issued At: ") + 11;
         c.message.replace(at, c.issued_at.size(), c.issued_at.substr(0, 19) + ".0000Z");
       },
       "invalid SIWE challenge"},
      {"another chain",
       [](auto& c) { c.message.replace(c.message.find("263031"), 6, "263032"); },
       "invalid SIWE challenge"},
  };
  for (const Case& c : cases) {
    // The baseline was issued one second ago and expires in two minutes, well inside every limit.
    records::LoginChallenge challenge = challenge_at(-1'000, 120'000);
    c.change(challenge);
    EXPECT_EQ(outcome(check_siwe_challenge(challenge, kAddress, kNow)), c.expected) << c.what;
  }
}

TEST(SiweSigning, SignsThePersonalMessageWithVOf27Or28) {
  const auto signer = test_signer(kKey);
  const records::LoginChallenge challenge = challenge_at(-1'000, 120'000);
  // The RFC 6979 nonce makes signing deterministic, which is why the second call must return the
  // identical text.
  const auto first = sign_siwe_challenge(signer, challenge, kNow);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(sign_siwe_challenge(signer, challenge, kNow), first);
  // 132 characters are "0x" and 130 hexadecimal digits: 64 for r, 64 for s and 2 for v.
  ASSERT_EQ(first->size(), 132u);
  ASSERT_TRUE(first->starts_with("0x"));
  const std::uint8_t v = std::stoi(first->substr(130), nullptr, 16);
  ASSERT_TRUE(v == 27 || v == 28) << *first;
  // The signature recovers to the wallet's own address over the personal-message hash.
  const auto r = from_hex<32>(first->substr(2, 64));
  const auto s = from_hex<32>(first->substr(66, 64));
  // The recovery parity passed in is v minus 27, so 27 gives 0 and 28 gives 1.
  const auto key = recover_public_key(personal_message_hash(challenge.message), r, s, v - 27);
  ASSERT_TRUE(key);
  EXPECT_EQ(address_of_public_key(*key), kAddress);
}

TEST(SiweSigning, PassesTheChecksRefusalOnUnchanged) {
  const auto signer = test_signer(kKey);
  // Issued ten seconds ago, this challenge expired one millisecond before kNow.
  auto expired = challenge_at(-10'000, -1);
  EXPECT_EQ(sign_siwe_challenge(signer, expired, kNow).error(), SignerError::kInvalidSiweChallenge);
  // With issuedAt also unreadable, the timestamp error takes precedence over the expiry refusal,
  // because the timestamps are checked first.
  expired.issued_at = "not a time";
  EXPECT_EQ(sign_siwe_challenge(signer, expired, kNow).error(), SignerError::kInvalidTimestamp);
  // Another wallet's key does not sign this wallet's challenge.
  const auto other = test_signer("0101010101010101010101010101010101010101010101010101010101010101");
  EXPECT_EQ(sign_siwe_challenge(other, challenge_at(-1'000, 120'000), kNow).error(),
            SignerError::kInvalidSiweChallenge);
}

TEST(SiweSigning, AWipedSignerSignsNothing) {
  auto signer = test_signer(kKey);
  // The challenge still passes its checks after wiping, so the refusal can only come from the
  // signing step.
  signer.wipe();
  const auto signature = sign_siwe_challenge(signer, challenge_at(-1'000, 120'000), kNow);
  ASSERT_FALSE(signature);
  EXPECT_EQ(signature.error(), SignerError::kSiweSigningFailed);
}

}  // namespace
}  // namespace orvex::signer

/*
 * Tests the private-transfer encoders and sign_private_transfer against shared vectors and
 * hand-built cases. Each vector from transfer_vectors supplies a key, a profile, an intent and the
 * expected outputs. The produced document must equal the expected one member for member and be
 * reproduced by a second call. Further tests check the execute calldata word by word, every
 * validation error and its order, the 48-bit deadline bound, the saturation of latest_deadline,
 * and the canonical address texts. The helpers upper and numbered_address build variant inputs
 * from the vectors.
 */
#include "signer/private_transfer.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "signer/canonical.h"
#include "signer/private_transfer_document.h"
#include "signer/transfer_test_support.h"

namespace orvex::signer {
namespace {

using testing::intent_of;
using testing::key_from_hex;
using testing::outcome;
using testing::profile_of;
using testing::transfer_vectors;

// Starting at index 2 leaves the "0x" prefix alone; only the letters a–f are raised, and every
// other character is kept.
std::string upper(std::string text) {
  for (std::size_t i = 2; i < text.size(); ++i) {
    if (text[i] >= 'a' && text[i] <= 'f') text[i] = static_cast<char>(text[i] - 'a' + 'A');
  }
  return text;
}

// An address text "0x" + 40 digits made from a number, never zero.
std::string numbered_address(std::size_t n) {
  // Adding one keeps the result nonzero: n = 77 gives "0x", 38 zeros and "78".
  std::string digits = std::to_string(n + 1);
  return "0x" + std::string(40 - digits.size(), '0') + digits;
}

TEST(PrivateTransfer, DocumentMatchesAnIndependentImplementation) {
  for (const auto& c : transfer_vectors().at("private")) {
    SCOPED_TRACE(c.at("intent").dump());
    const WalletSigner key = key_from_hex(c.at("key"));
    const PrivateProfile profile = profile_of(c.at("profile"));
    const PrivateIntent intent = intent_of(c.at("intent"));
    // The vector stores `now` as a decimal string.
    const std::uint64_t now = std::stoull(c.at("now").get<std::string>());

    const auto document = sign_private_transfer(key, profile, intent, now);
    ASSERT_TRUE(document) << document.error();
    const nlohmann::json expected = {
        {"schema", "pelmora.signed-transfer/v1"},
        {"domain",
         {{"name", c.at("domain_name")},
          {"version", "1"},
          {"chainId", profile.chain_id},
          {"verifyingContract", profile.forwarder}}},
        {"groupId", profile.group_id},
        {"intent", {{"recipient", intent.recipient}, {"amount", intent.amount}}},
        {"message",
         {{"from", c.at("from")},
          {"to", profile.token},
          {"value", "0"},
          {"gas", intent.gas},
          {"nonce", intent.nonce},
          {"deadline", intent.deadline},
          {"data", c.at("data")}}},
        {"digest", c.at("digest")},
        {"signature", c.at("signature")},
        {"execute", {{"to", profile.forwarder}, {"value", "0"}, {"calldata", c.at("calldata")}}},
    };
    // On failure, the produced document is printed one member per line.
    EXPECT_EQ(*document, expected) << document->dump(1);

    // Deterministic nonces: the same inputs give the same document.
    EXPECT_EQ(sign_private_transfer(key, profile, intent, now), document);
  }
}

// The data (68 bytes) and the signature (65 bytes) each pad to 96 bytes, so both length words and
// both padding runs are exercised.
TEST(PrivateTransfer, ExecuteCalldataHasTheDocumentedLayout) {
  ForwarderExecuteTuple call;
  call.from.bytes.fill(0x11);
  call.to.bytes.fill(0x22);
  call.gas = U256::from_u64(500000);
  call.deadline = (std::uint64_t{1} << 48) - 1;
  call.data.assign(68, 0xaa);
  call.signature.assign(65, 0xbb);
  const std::string hex = hex_encode(encode_forwarder_execute(call));
  // 8 selector digits plus 16 words of 64 digits give 1032 digits, that is 512 bytes.
  ASSERT_EQ(hex.size(), 1032u);
  // word(i) skips the selector and returns the i-th 64-digit word.
  auto word = [&](std::size_t index) { return hex.substr(8 + index * 64, 64); };
  // Left-pads a hex number to a full 64-digit word; the empty string gives an all-zero word.
  auto number = [](std::string_view digits) { return std::string(64 - digits.size(), '0') + std::string(digits); };
  EXPECT_EQ(hex.substr(0, 8), "df905caf");
  // Word 0 is the offset of the dynamic tuple, 0x20.
  EXPECT_EQ(word(0), number("20"));
  EXPECT_EQ(word(1), std::string(24, '0') + std::string(40, '1'));
  EXPECT_EQ(word(2), std::string(24, '0') + std::string(40, '2'));
  // The value is never set, so its word is all zeros.
  EXPECT_EQ(word(3), number(""));
  // 0x07a120 is the gas of 500000.
  EXPECT_EQ(word(4), number("07a120"));
  // The largest uint48 deadline, 2^48 − 1, is twelve f digits.
  EXPECT_EQ(word(5), number("ffffffffffff"));
  // The data offset is 7 × 32 = 224 (0xe0), and the signature offset is 224 + 32 + 96 = 352
  // (0x160).
  EXPECT_EQ(word(6), number("e0"));
  EXPECT_EQ(word(7), number("0160"));
  // The data length word holds 68 (0x44).
  EXPECT_EQ(word(8), number("44"));
  // 136 'a' digits are the 68 data bytes, and 56 zeros complete three words.
  EXPECT_EQ(hex.substr(8 + 9 * 64, 3 * 64), std::string(136, 'a') + std::string(56, '0'));
  // The signature length word holds 65 (0x41); its 130 digits are followed by 62 zeros to fill
  // three words.
  EXPECT_EQ(word(12), number("41"));
  EXPECT_EQ(hex.substr(8 + 13 * 64), std::string(130, 'b') + std::string(62, '0'));
}

// A valid general transfer, and each check refusing one change to it.
TEST(PrivateTransfer, ChecksEveryFieldInOrder) {
  const auto& vector = transfer_vectors().at("private").at(1);
  const WalletSigner key = key_from_hex(vector.at("key"));
  const PrivateProfile base_profile = profile_of(vector.at("profile"));
  const PrivateIntent base_intent = intent_of(vector.at("intent"));
  // A fixed `now` with a deadline 60 seconds later keeps the base case inside the hour regardless
  // of the vector's own time.
  const std::uint64_t now = 1'700'000'000;
  PrivateIntent timely = base_intent;
  timely.deadline = std::to_string(now + 60);

  const std::string forwarder = base_profile.forwarder;
  const std::string token = base_profile.token;
  const std::string listed = base_profile.recipients.at(0);
  const std::string unlisted = numbered_address(77);

  std::vector<std::string> distinct_1024;
  // Builds 1024 distinct addresses, with the last one replaced by the listed recipient so the
  // transfer stays allowed; one more address makes the list 1025 entries long.
  for (std::size_t i = 0; i < 1024; ++i) distinct_1024.push_back(numbered_address(1000 + i));
  distinct_1024.back() = listed;
  std::vector<std::string> distinct_1025 = distinct_1024;
  distinct_1025.push_back(numbered_address(5000));

  using Change = std::function<void(PrivateProfile&, PrivateIntent&)>;
  struct Case {
    std::string name;
    Change change;
    std::string expected;
  };
  // Each case makes one change to the timely base and names the outcome text that outcome returns,
  // where "ok" means success.
  const Case cases[] = {
      {"as given", [](auto&, auto&) {}, "ok"},
      {"chain id 0", [](auto& p, auto&) { p.chain_id = "0"; }, "zero chainId"},
      {"chain id with a leading zero", [](auto& p, auto&) { p.chain_id = "0263031"; }, "invalid decimal integer"},
      {"chain id empty", [](auto& p, auto&) { p.chain_id = ""; }, "invalid decimal integer"},
      {"chain id above 256 bits", [](auto& p, auto&) { p.chain_id = std::string(80, '9'); }, "integer out of range"},
      {"group id without prefix", [](auto& p, auto&) { p.group_id = p.group_id.substr(2); },
       "groupId must be canonical lowercase bytes32 hex"},
      {"group id in upper case", [](auto& p, auto&) { p.group_id = upper(p.group_id); },
       "groupId must be canonical lowercase bytes32 hex"},
      {"group id of 63 digits", [](auto& p, auto&) { p.group_id.pop_back(); }, "invalid groupId"},
      {"forwarder with prefix 0X", [](auto& p, auto&) { p.forwarder[1] = 'X'; }, "invalid address"},
      {"forwarder zero", [](auto& p, auto&) { p.forwarder = "0x" + std::string(40, '0'); }, "zero address forbidden"},
      {"token not an address", [](auto& p, auto&) { p.token = "0x12"; }, "invalid address"},
      {"token equal to forwarder in another case", [&](auto& p, auto&) { p.token = upper(forwarder); },
       "token and forwarder must differ"},
      {"forwarder in upper case", [&](auto& p, auto&) { p.forwarder = upper(forwarder); }, "ok"},
      {"empty recipients list", [](auto& p, auto&) { p.recipients.clear(); }, "invalid recipients list"},
      {"1024 recipients", [&](auto& p, auto& i) { p.recipients = distinct_1024; i.recipient = listed; }, "ok"},
      {"1025 recipients", [&](auto& p, auto& i) { p.recipients = distinct_1025; i.recipient = listed; },
       "invalid recipients list"},
      {"list holds the forwarder", [&](auto& p, auto&) { p.recipients.push_back(forwarder); },
       "invalid recipients list"},
      {"list holds an address twice", [&](auto& p, auto&) { p.recipients.push_back(upper(listed)); },
       "invalid recipients list"},
      {"list holds the token", [&](auto& p, auto&) { p.recipients.push_back(token); }, "ok"},
      {"list holds a bad entry", [](auto& p, auto&) { p.recipients.push_back("0x1"); }, "invalid address"},
      {"recipient in upper case", [&](auto&, auto& i) { i.recipient = upper(i.recipient); }, "ok"},
      {"recipient not listed", [&](auto&, auto& i) { i.recipient = unlisted; }, "recipient not allowed"},
      {"recipient zero", [](auto&, auto& i) { i.recipient = "0x" + std::string(40, '0'); }, "zero address forbidden"},
      {"amount 0", [](auto&, auto& i) { i.amount = "0"; }, "amount must be positive"},
      {"amount 01", [](auto&, auto& i) { i.amount = "01"; }, "invalid decimal integer"},
      {"amount of 79 digits", [](auto&, auto& i) { i.amount = "1" + std::string(78, '0'); }, "integer out of range"},
      {"nonce above 256 bits", [](auto&, auto& i) { i.nonce = std::string(79, '9'); }, "integer out of range"},
      {"gas 20999", [](auto&, auto& i) { i.gas = "20999"; }, "gas outside 21000..5000000"},
      {"gas 5000000", [](auto&, auto& i) { i.gas = "5000000"; }, "ok"},
      {"gas 5000001", [](auto&, auto& i) { i.gas = "5000001"; }, "gas outside 21000..5000000"},
      {"gas 2^64", [](auto&, auto& i) { i.gas = "18446744073709551616"; }, "gas outside 21000..5000000"},
      {"deadline now", [&](auto&, auto& i) { i.deadline = std::to_string(now); }, "deadline must be within the next hour"},
      {"deadline now + 3600", [&](auto&, auto& i) { i.deadline = std::to_string(now + 3600); }, "ok"},
      {"deadline now + 3601", [&](auto&, auto& i) { i.deadline = std::to_string(now + 3601); },
       "deadline must be within the next hour"},
      {"deadline empty", [](auto&, auto& i) { i.deadline = ""; }, "invalid decimal integer"},
      // The first failing check decides.
      {"zero chain id and a bad group id", [](auto& p, auto&) { p.chain_id = "0"; p.group_id = "x"; }, "zero chainId"},
      {"unlisted recipient and zero amount", [&](auto&, auto& i) { i.recipient = unlisted; i.amount = "0"; },
       "recipient not allowed"},
  };
  // Every case starts from fresh copies, so no change carries over to the next case.
  for (const Case& c : cases) {
    PrivateProfile profile = base_profile;
    PrivateIntent intent = timely;
    c.change(profile, intent);
    EXPECT_EQ(outcome(sign_private_transfer(key, profile, intent, now)), c.expected) << c.name;
  }
}

TEST(PrivateTransfer, DeadlineStaysBelow2To48) {
  const auto& vector = transfer_vectors().at("private").at(1);
  const WalletSigner key = key_from_hex(vector.at("key"));
  const PrivateProfile profile = profile_of(vector.at("profile"));
  PrivateIntent intent = intent_of(vector.at("intent"));
  const std::uint64_t limit = std::uint64_t{1} << 48;

  // Within the hour, yet too large for the request's 48-bit field.
  intent.deadline = std::to_string(limit);
  // With now = 2^48 − 1, the deadline 2^48 is only one second away yet is refused by the 48-bit
  // bound.
  EXPECT_EQ(outcome(sign_private_transfer(key, profile, intent, limit - 1)), "deadline must be within the next hour");
  intent.deadline = std::to_string(limit - 1);
  // 2^48 − 1 is the largest deadline accepted, here one second after now.
  EXPECT_EQ(outcome(sign_private_transfer(key, profile, intent, limit - 2)), "ok");
}

TEST(PrivateTransfer, TheLatestDeadlineStopsAtTheLargest64BitValue) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t now;
    std::uint64_t window;
    std::uint64_t expected;
  };
  // The cases are a plain sum, a sum that lands exactly on the maximum, one that would overflow by
  // one, and `now` already at the maximum.
  const Case cases[] = {
      {1'700'000'000, 3600, 1'700'003'600},
      {kMax - 600, 600, kMax},
      {kMax - 599, 600, kMax},
      {kMax, 3600, kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(latest_deadline(c.now, c.window), c.expected) << c.now << " + " << c.window;
  }
}

TEST(PrivateTransfer, DocumentWritesEveryAddressInCanonicalTextAndKeepsTheCallersTexts) {
  const auto& vector = transfer_vectors().at("private").at(1);
  const WalletSigner key = key_from_hex(vector.at("key"));
  PrivateProfile profile = profile_of(vector.at("profile"));
  PrivateIntent intent = intent_of(vector.at("intent"));
  const std::uint64_t now = std::stoull(vector.at("now").get<std::string>());
  // The addresses are given in upper case; the document must still print the vector's texts, and
  // the signature must not change, because only the parsed bytes are hashed.
  profile.forwarder = upper(profile.forwarder);
  profile.token = upper(profile.token);
  intent.recipient = upper(intent.recipient);

  const auto document = sign_private_transfer(key, profile, intent, now);
  ASSERT_TRUE(document) << document.error();
  EXPECT_EQ((*document)["domain"]["verifyingContract"], vector.at("profile").at("forwarder"));
  EXPECT_EQ((*document)["execute"]["to"], vector.at("profile").at("forwarder"));
  EXPECT_EQ((*document)["message"]["to"], vector.at("profile").at("token"));
  EXPECT_EQ((*document)["intent"]["recipient"], vector.at("intent").at("recipient"));
  // The signature does not depend on how the caller spelled the addresses.
  EXPECT_EQ((*document)["signature"], vector.at("signature"));
}

}  // namespace
}  // namespace orvex::signer

/*
 * Tests the private request signer and the payload check against shared transfer vectors, keeping
 * only those made under this network's chain id. One test compares signing output field by field
 * with each vector and checks it back. The others start from the single valid transfer in
 * StrictFixture and apply one change per table row, comparing the outcome text of each call. The
 * tables settle which changes are refused, which error wins when several checks could fail, and
 * which spellings of a stored signature the load check still accepts.
 */
#include "signer/private_request.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "signer/canonical.h"
#include "signer/ecdsa.h"
#include "signer/private_transfer_document.h"
#include "signer/transfer_test_support.h"

namespace orvex::signer {
namespace {

using testing::hex32;
using testing::intent_of;
using testing::key_from_hex;
using testing::kGroupOrder;
using testing::outcome;
using testing::profile_of;
using testing::transfer_vectors;
using testing::upper_first_letter;

// The vectors signed under this network's own rules (chain 263031, gas 500000).
std::vector<nlohmann::json> strict_vectors() {
  std::vector<nlohmann::json> out;
  for (const auto& c : transfer_vectors().at("private")) {
    // Vectors are selected by their chain id text; every other vector is skipped.
    if (c.at("profile").at("chainId") == "263031") out.push_back(c);
  }
  return out;
}

TEST(PrivateRequest, SignsWhatAnIndependentImplementationSignsAndChecksItBack) {
  const auto vectors = strict_vectors();
  // Without this assertion an empty selection would let the loop pass without checking anything.
  ASSERT_FALSE(vectors.empty());
  for (const auto& c : vectors) {
    SCOPED_TRACE(c.at("intent").dump());
    const WalletSigner key = key_from_hex(c.at("key"));
    const PrivateProfile profile = profile_of(c.at("profile"));
    const PrivateIntent intent = intent_of(c.at("intent"));
    const std::uint64_t now = std::stoull(c.at("now").get<std::string>());

    const auto request = sign_private_request(key, profile, intent, now);
    ASSERT_TRUE(request) << request.error();
    // The data and signature come straight from the vector, so signing must reproduce them byte
    // for byte; this holds only because signing is deterministic.
    const records::PrivateRequest expected{c.at("from"),    profile.token, "0",
                                           intent.gas,      intent.nonce,  intent.deadline,
                                           c.at("data"),    c.at("signature")};
    EXPECT_EQ(*request, expected);

    // The check at load has no clock: a request stays valid long after its deadline.
    EXPECT_EQ(outcome(verify_private_payload(*request, profile, intent, c.at("from").get<std::string>())), "ok");
  }
}

// A valid strict transfer, and each rule refusing one change to it.
struct StrictFixture {
  // Members initialise in declaration order, so vector must stay first: every member below it
  // reads from it.
  nlohmann::json vector = strict_vectors().at(0);
  WalletSigner key = key_from_hex(vector.at("key"));
  PrivateProfile profile = profile_of(vector.at("profile"));
  PrivateIntent intent = intent_of(vector.at("intent"));
  std::uint64_t now = std::stoull(vector.at("now").get<std::string>());
  // The owner is the vector's expected from address, which the payload check compares against.
  std::string owner = vector.at("from");
};

TEST(PrivateRequest, StrictRulesComeFirstAndInOrder) {
  const StrictFixture f;
  std::vector<std::string> list_1000;
  // Builds 999 distinct zero-padded addresses. For example, i = 0 gives digits "1" and the text
  // "0x" followed by 39 zeros and "1". The recipient is then appended to make exactly 1000
  // entries.
  for (std::size_t i = 0; i < 999; ++i) {
    std::string digits = std::to_string(i + 1);
    list_1000.push_back("0x" + std::string(40 - digits.size(), '0') + digits);
  }
  list_1000.push_back(f.intent.recipient);
  std::vector<std::string> list_1001 = list_1000;
  // The extra entry goes at the front, so the recipient is still found and only the size rule can
  // fail.
  list_1001.insert(list_1001.begin(), "0x" + std::string(40, 'e'));

  using Change = std::function<void(PrivateProfile&, PrivateIntent&)>;
  struct Case {
    std::string name;
    Change change;
    std::string expected;
  };
  // Each row changes one thing, except "network before everything", which breaks three rules to
  // show that the network check reports first.
  const Case cases[] = {
      {"as given", [](auto&, auto&) {}, "ok"},
      {"chain id with a leading zero", [](auto& p, auto&) { p.chain_id = "0263031"; }, "invalid private network/gas"},
      {"another chain", [](auto& p, auto&) { p.chain_id = "1"; }, "invalid private network/gas"},
      {"gas one above", [](auto&, auto& i) { i.gas = "500001"; }, "invalid private network/gas"},
      {"gas with a leading zero", [](auto&, auto& i) { i.gas = "0500000"; }, "invalid private network/gas"},
      {"network before everything", [](auto& p, auto& i) { p.chain_id = "1"; p.group_id = "x"; i.amount = "0"; },
       "invalid private network/gas"},
      {"group id in upper case", [](auto& p, auto&) { p.group_id = upper_first_letter(p.group_id); },
       "noncanonical group"},
      {"group id of 63 digits", [](auto& p, auto&) { p.group_id.pop_back(); }, "invalid group"},
      {"forwarder in upper case", [](auto& p, auto&) { p.forwarder = upper_first_letter(p.forwarder); },
       "noncanonical address"},
      {"token zero", [](auto& p, auto&) { p.token = "0x" + std::string(40, '0'); }, "zero address forbidden"},
      {"recipient not an address", [](auto&, auto& i) { i.recipient = "0xabc"; }, "invalid address"},
      {"forwarder equal to token", [](auto& p, auto&) { p.token = p.forwarder; }, "invalid private profile"},
      {"recipient missing from the list", [](auto& p, auto&) { p.recipients = {"0x" + std::string(40, 'd')}; },
       "invalid private profile"},
      {"recipient listed only in another case",
       [](auto& p, auto&) { p.recipients = {upper_first_letter(p.recipients.at(0))}; }, "invalid private profile"},
      {"1000 recipients", [&](auto& p, auto&) { p.recipients = list_1000; }, "ok"},
      {"1001 recipients", [&](auto& p, auto&) { p.recipients = list_1001; }, "invalid private profile"},
      {"amount 0", [](auto&, auto& i) { i.amount = "0"; }, "invalid private intent"},
      {"amount of 79 bytes", [](auto&, auto& i) { i.amount = std::string(79, '1'); }, "integer out of range"},
      {"deadline 2^48", [](auto&, auto& i) { i.deadline = "281474976710656"; }, "invalid private intent"},
      {"deadline empty", [](auto&, auto& i) { i.deadline = ""; }, "invalid decimal integer"},
      {"nonce with a sign", [](auto&, auto& i) { i.nonce = "+1"; }, "invalid decimal integer"},
  };
  // Each row starts from fresh copies, so no change leaks into the next row.
  for (const Case& c : cases) {
    PrivateProfile profile = f.profile;
    PrivateIntent intent = f.intent;
    c.change(profile, intent);
    EXPECT_EQ(outcome(check_private_intent(profile, intent)), c.expected) << c.name;
  }
}

TEST(PrivateRequest, FindsOnlyAnExactTextInTheList) {
  const std::vector<std::string> list = {"0xab", "0xcd"};
  // A matching prefix such as "0xc" is not enough, and case differences are not folded.
  EXPECT_TRUE(find_allowed_recipient(list, "0xcd"));
  EXPECT_FALSE(find_allowed_recipient(list, "0xCD"));
  EXPECT_FALSE(find_allowed_recipient(list, "0xc"));
  EXPECT_FALSE(find_allowed_recipient({}, "0xab"));
}

TEST(PrivateRequest, SigningAllowsTenMinutesAheadAndNoMore) {
  const StrictFixture f;
  struct Case {
    std::string name;
    std::uint64_t deadline;
    std::string expected;
  };
  // These rows pin both edges of the window: now itself is refused, and now + 600 is the last
  // accepted second.
  const Case cases[] = {
      {"now", f.now, "invalid private deadline"},
      {"before now", f.now - 1, "invalid private deadline"},
      {"next second", f.now + 1, "ok"},
      {"now + 600", f.now + 600, "ok"},
      {"now + 601", f.now + 601, "invalid private deadline"},
  };
  for (const Case& c : cases) {
    PrivateIntent intent = f.intent;
    intent.deadline = std::to_string(c.deadline);
    EXPECT_EQ(outcome(sign_private_request(f.key, f.profile, intent, f.now)), c.expected) << c.name;
  }

  // Checks the general signer still makes after the strict ones.
  PrivateProfile to_forwarder = f.profile;
  // A recipient equal to the forwarder passes the strict rules, which compare the forwarder only
  // with the token, so the general signer is the one that refuses it.
  PrivateIntent intent = f.intent;
  intent.recipient = to_forwarder.forwarder;
  to_forwarder.recipients = {intent.recipient};
  EXPECT_EQ(outcome(sign_private_request(f.key, to_forwarder, intent, f.now)), "invalid recipients list");
  PrivateProfile bad_entry = f.profile;
  // The recipient is still listed, so the strict check passes; the bad entry is caught because the
  // general signer parses every entry.
  bad_entry.recipients.push_back("not an address");
  EXPECT_EQ(outcome(sign_private_request(f.key, bad_entry, f.intent, f.now)), "invalid address");
}

TEST(PrivateRequest, AWipedKeySignsNothing) {
  StrictFixture f;
  // After the wipe, the strict checks still pass and the failure comes from the signing step
  // itself.
  f.key.wipe();
  EXPECT_EQ(outcome(sign_private_request(f.key, f.profile, f.intent, f.now)), "signing failed");
}

TEST(PrivateRequest, PayloadCheckRefusesEveryChangeButTheSignaturesSpelling) {
  const StrictFixture f;
  const records::PrivateRequest good = sign_private_request(f.key, f.profile, f.intent, f.now).value();
  const WalletSigner other_key = key_from_hex(strict_vectors().at(1).at("key"));
  // Same group and transfer, second vector's key: by_other differs from good only in its
  // signature.
  const records::PrivateRequest by_other = sign_private_request(other_key, f.profile, f.intent, f.now).value();

  const std::string digits = good.signature.substr(2);
  const std::string r_digits = digits.substr(0, 64);
  const std::string s_digits = digits.substr(64, 64);
  const std::string v_digits = digits.substr(128);
  // 0x1c is 28, the v that stands for parity one.
  const bool parity_one = v_digits == "1c";
  // The upper-half twin n - s, paired below with the opposite v, recovers the same key. Refusing
  // that pair tests only the lower-half rule and not the recovery.
  const std::string high_s = hex_encode(kGroupOrder.checked_sub(U256::from_be_bytes(hex32(s_digits))).value().to_be_bytes().bytes);

  using Change = std::function<void(records::PrivateRequest&, PrivateProfile&, PrivateIntent&, std::string&)>;
  struct Case {
    std::string name;
    Change change;
    std::string expected;
  };
  auto signature = [](std::string text) {
    // Builds a change that replaces only the signature text and leaves the other inputs as signed.
    return [text](records::PrivateRequest& r, auto&, auto&, auto&) { r.signature = text; };
  };
  const Case cases[] = {
      {"as signed", [](auto&, auto&, auto&, auto&) {}, "ok"},
      {"from in upper case", [](auto& r, auto&, auto&, auto&) { r.from = upper_first_letter(r.from); },
       "private payload mismatch"},
      {"to another contract", [](auto& r, auto&, auto&, auto&) { r.to = "0x" + std::string(40, '9'); },
       "private payload mismatch"},
      {"value 00", [](auto& r, auto&, auto&, auto&) { r.value = "00"; }, "private payload mismatch"},
      {"gas changed", [](auto& r, auto&, auto&, auto&) { r.gas = "500001"; }, "private payload mismatch"},
      {"data differs in one digit", [](auto& r, auto&, auto&, auto&) { r.data.back() = r.data.back() == '0' ? '1' : '0'; },
       "private payload mismatch"},
      {"signature of 131 characters", [](auto& r, auto&, auto&, auto&) { r.signature.pop_back(); },
       "private payload mismatch"},
      {"signature of 133 characters", [](auto& r, auto&, auto&, auto&) { r.signature += "0"; },
       "private payload mismatch"},
      {"another recipient", [](auto&, auto& p, auto& i, auto&) {
         i.recipient = "0x" + std::string(40, '7');
         // The new recipient is also listed, so the strict rules pass and the rebuilt data no
         // longer matches.
         p.recipients = {i.recipient};
       }, "private payload mismatch"},
      {"another amount", [](auto&, auto&, auto& i, auto&) { i.amount = "1000001"; }, "private payload mismatch"},
      {"another nonce", [](auto&, auto&, auto& i, auto&) { i.nonce = "1"; }, "private payload mismatch"},
      {"another deadline", [](auto&, auto&, auto& i, auto&) { i.deadline = "1735690201"; },
       "private payload mismatch"},
      {"another chain", [](auto&, auto& p, auto&, auto&) { p.chain_id = "1"; }, "invalid private network/gas"},
      {"another owner", [](auto& r, auto&, auto&, auto& owner) { owner = "0x" + std::string(40, '5'); r.from = owner; },
       "invalid private signature"},
      {"signed by another key", [&](auto& r, auto&, auto&, auto&) { r.signature = by_other.signature; },
       "invalid private signature"},
      {"another group", [](auto&, auto& p, auto&, auto&) { p.group_id = "0x" + std::string(64, '1'); },
       "invalid private signature"},
      {"another forwarder", [](auto&, auto& p, auto&, auto&) { p.forwarder = "0x" + std::string(40, '3'); },
       "invalid private signature"},
      {"owner in upper case", [](auto& r, auto&, auto&, auto& owner) { owner = upper_first_letter(owner); r.from = owner; },
       "noncanonical address"},
      {"prefix 0X", signature("0X" + digits), "ok"},
      {"upper-case digits", signature("0x" + r_digits + upper_first_letter("0x" + s_digits).substr(2) + v_digits), "ok"},
      {"v written as 0 or 1", signature("0x" + r_digits + s_digits + (parity_one ? "01" : "00")), "ok"},
      {"v written from 35 up", signature("0x" + r_digits + s_digits + (parity_one ? "24" : "23")), "ok"},
      {"v of 29", signature("0x" + r_digits + s_digits + "1d"), "invalid signature"},
      {"s in the upper half", signature("0x" + r_digits + high_s + (parity_one ? "1b" : "1c")),
       "invalid private signature"},
      {"the parity flipped", signature("0x" + r_digits + s_digits + (parity_one ? "1b" : "1c")),
       "invalid private signature"},
      {"r of zero", signature("0x" + std::string(64, '0') + s_digits + v_digits), "invalid signature"},
      {"not hexadecimal", signature("0x" + r_digits + s_digits + "zz"), "invalid signature"},
      {"132 digits without prefix", signature(digits + "00"), "invalid signature"},
  };
  // From and owner are changed together in the owner rows, so the text comparison passes and the
  // later parse or recovery decides the outcome.
  for (const Case& c : cases) {
    records::PrivateRequest request = good;
    PrivateProfile profile = f.profile;
    PrivateIntent intent = f.intent;
    std::string owner = f.owner;
    c.change(request, profile, intent, owner);
    // Each row gets fresh copies of the request, profile, intent and owner, so the rows stay
    // independent.
    EXPECT_EQ(outcome(verify_private_payload(request, profile, intent, owner)), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace orvex::signer

/*
 * Tests the product-token approval against independently computed vectors. It checks the digests
 * and signatures of build_noto_approval and sign_noto_approval, the recovery byte of
 * sign_digest_hex, and the refusal of each altered proposal. It also covers the signer-mismatch
 * and wiped-signer paths. vector() turns one JSON entry into the context, the challenge and the
 * check time, and outcome() turns a result into text, so one table can list acceptance and each
 * error side by side.
 */
#include "signer/approval.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "signer/canonical.h"
#include "signer/chain.h"
#include "signer/ecdsa.h"
#include "signer/test_support.h"

namespace orvex::signer {
namespace {

using testing::from_hex;
using testing::hex32;
using testing::signing_vectors;
using testing::test_signer;

std::string text(const nlohmann::json& value) { return value.get<std::string>(); }

std::vector<records::CoinWire> coins_of(const nlohmann::json& list) {
  std::vector<records::CoinWire> coins;
  for (const auto& c : list) {
    // Builds each CoinWire from its salt, owner and amount; the amount stays text so
    // parse_noto_coin sees it exactly as the vector spells it.
    coins.push_back({hex32(text(c.at("salt"))), from_hex<20>(text(c.at("owner"))), text(c.at("amount"))});
  }
  return coins;
}

// One transfer of the independently computed vectors: the user's transfer, the service's
// proposal for it, the second at which it is checked, and what must come out.
struct Vector {
  std::string key;
  SigningContextV context;
  records::TransferChallenge challenge;
  std::uint64_t now = 0;
  Bytes32 transfer_digest;
  Bytes32 approval_digest;
  std::string transfer_signature;
  std::string approval_signature;
};

Vector vector(std::size_t index) {
  const auto& v = signing_vectors().at("approval").at(index);
  const auto& c = v.at("context");
  const auto& ch = v.at("challenge");
  Vector out;
  out.key = text(v.at("key"));
  // The braces follow the field order of SigningContextV: operation id, chain, amount, expiry,
  // token, sender, recipient.
  out.context = {text(c.at("operationId")), c.at("chainId").get<std::uint64_t>(),
                 parse_decimal_u256(text(c.at("amount"))).value(), c.at("expiry").get<std::uint64_t>(),
                 from_hex<20>(text(c.at("token"))), from_hex<20>(text(c.at("sender"))),
                 from_hex<20>(text(c.at("recipient")))};
  out.challenge = {text(ch.at("operationId")), ch.at("chainId").get<std::uint64_t>(),
                   from_hex<20>(text(ch.at("token"))), ch.at("expiresAt").get<std::uint64_t>(),
                   hex32(text(ch.at("digest"))), coins_of(ch.at("inputs")), coins_of(ch.at("outputs"))};
  out.now = v.at("now").get<std::uint64_t>();
  out.transfer_digest = hex32(text(v.at("transferDigest")));
  out.approval_digest = hex32(text(v.at("approvalDigest")));
  out.transfer_signature = text(v.at("transferSignature"));
  out.approval_signature = text(v.at("approvalSignature"));
  return out;
}

// Gives "accepted" or the error's text, so a case compares one string whether it expects success
// or a particular refusal.
std::string outcome(const SignerResult<NotoApprovalDigests>& result) {
  return result ? "accepted" : std::string(signer_error_text(result.error()));
}

TEST(NotoApproval, MatchesTheIndependentlyComputedDigestsAndSignatures) {
  // Single and two outputs, exact sums and change, 32 inputs, amounts at the top of the range,
  // expiries from now + 1 to now + 180.
  const std::size_t count = signing_vectors().at("approval").size();
  ASSERT_GE(count, 1u);
  for (std::size_t i = 0; i < count; ++i) {
    const Vector v = vector(i);
    const auto digests = build_noto_approval(v.context, v.challenge, v.now);
    ASSERT_TRUE(digests) << i << ": " << digests.error();
    EXPECT_EQ(digests->transfer_digest, v.transfer_digest) << i;
    EXPECT_EQ(digests->approval_digest, v.approval_digest) << i;

    const auto signer = test_signer(v.key);
    const auto signatures = sign_noto_approval(signer, v.context, v.challenge, v.now);
    ASSERT_TRUE(signatures) << i << ": " << signatures.error();
    EXPECT_EQ(signatures->transfer_signature, v.transfer_signature) << i;
    EXPECT_EQ(signatures->approval_signature, v.approval_signature) << i;
    // Signing again gives the same texts: the nonce is derived, not drawn.
    const auto again = sign_noto_approval(signer, v.context, v.challenge, v.now);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->transfer_signature, signatures->transfer_signature);
    EXPECT_EQ(again->approval_signature, signatures->approval_signature);
  }
}

TEST(NotoApproval, SignaturesCarryTheBareRecoveryParity) {
  const Vector v = vector(1);
  const auto signer = test_signer(v.key);
  for (const Bytes32& digest : {v.transfer_digest, v.approval_digest}) {
    const auto signature = sign_digest_hex(signer, digest);
    ASSERT_TRUE(signature);
    // "0x" plus r and s of 64 digits each plus two digits of v makes 132; r is at offset 2, s at
    // 66 and v at 130.
    ASSERT_EQ(signature->size(), 132u);
    const std::string v_digits = signature->substr(130);
    ASSERT_TRUE(v_digits == "00" || v_digits == "01") << *signature;
    // Recovering the key from r, s and the bare parity and hashing it back to an address proves v
    // is 0 or 1 as signed, not 27 or 28.
    const auto key = recover_public_key(digest, from_hex<32>(signature->substr(2, 64)),
                                        from_hex<32>(signature->substr(66, 64)),
                                        v_digits == "01" ? 1 : 0);
    ASSERT_TRUE(key);
    EXPECT_EQ(address_of_public_key(*key), v.context.sender);
  }
}

// The proposals the wallet must refuse, each a change to an accepted one (vector 1: two inputs
// of the sender, the amount to the recipient and the change back) and the text it gives.
TEST(NotoApproval, RefusesEveryProposalThatIsNotExactlyTheUsersTransfer) {
  const Address stranger = from_hex<20>("0x00000000000000000000000000000000000000a1");
  // 2^256 - 1 in decimal: one input at this value makes the two-input sum overflow.
  const std::string max = U256::max().to_decimal();
  struct Case {
    const char* what;
    std::function<void(SigningContextV&, records::TransferChallenge&, std::uint64_t& now)> change;
    const char* expected;
  };
  using Ctx = SigningContextV;
  using Ch = records::TransferChallenge;
  const std::vector<Case> cases = {
      {"unchanged", [](Ctx&, Ch&, auto&) {}, "accepted"},
      // The expiry window (now, now + 180].
      {"expires now", [](Ctx& x, Ch&, auto& now) { now = x.expiry; }, "invalid V signing context"},
      {"expired", [](Ctx& x, Ch&, auto& now) { now = x.expiry + 1; }, "invalid V signing context"},
      {"expires in 181 s", [](Ctx& x, Ch&, auto& now) { now = x.expiry - 181; },
       "invalid V signing context"},
      {"expires at the end of time",
       [](Ctx& x, Ch& ch, auto& now) {
         // Both expiries move together so only the window is tested; now + 180 would pass 2^64 -
         // 1, and acceptance shows the upper bound is clamped rather than wrapped to a small
         // number.
         x.expiry = ch.expires_at = UINT64_MAX;
         now = UINT64_MAX - 1;
       },
       "accepted"},  // the window's end is clamped, not wrapped
      // The user's own transfer.
      {"another chain in the context", [](Ctx& x, Ch&, auto&) { x.chain_id = 1; }, "invalid V signing context"},
      {"zero token", [](Ctx& x, Ch& ch, auto&) { x.token = ch.token = {}; }, "invalid V signing context"},
      {"zero sender", [](Ctx& x, Ch&, auto&) { x.sender = {}; }, "invalid V signing context"},
      {"zero recipient", [](Ctx& x, Ch&, auto&) { x.recipient = {}; }, "invalid V signing context"},
      {"to oneself", [](Ctx& x, Ch&, auto&) { x.recipient = x.sender; }, "invalid V signing context"},
      {"zero amount", [](Ctx& x, Ch&, auto&) { x.amount = U256(); }, "invalid V signing context"},
      {"operation id in upper case",
       [](Ctx& x, Ch& ch, auto&) {
         // Changing both ids keeps them equal, so the refusal comes from the canonical-id rule of
         // step 1 and not from the comparison with the challenge.
         for (char& c : x.operation_id) c = char(std::toupper(c));
         ch.operation_id = x.operation_id;
       },
       "invalid V signing context"},
      // The proposal against the transfer.
      {"another token", [&](Ctx&, Ch& ch, auto&) { ch.token = stranger; }, "invalid V signing context"},
      {"another chain", [](Ctx&, Ch& ch, auto&) { ch.chain_id = kOrvexChainId + 1; }, "invalid V signing context"},
      {"another operation", [](Ctx&, Ch& ch, auto&) { ch.operation_id[0] ^= 1; }, "invalid V signing context"},
      {"operation id in upper case in the proposal",
       [](Ctx&, Ch& ch, auto&) { for (char& c : ch.operation_id) c = char(std::toupper(c)); },
       "invalid V signing context"},
      {"another expiry", [](Ctx&, Ch& ch, auto&) { ch.expires_at -= 1; }, "invalid V signing context"},
      {"no inputs", [](Ctx&, Ch& ch, auto&) { ch.inputs.clear(); }, "invalid V signing context"},
      {"33 inputs, counted before any coin is read",
       [](Ctx&, Ch& ch, auto&) { ch.inputs.resize(33); }, "invalid V signing context"},
      {"no outputs", [](Ctx&, Ch& ch, auto&) { ch.outputs.clear(); }, "invalid V signing context"},
      {"3 outputs", [](Ctx&, Ch& ch, auto&) { ch.outputs.push_back(ch.outputs[1]); }, "invalid V signing context"},
      // Coins.
      {"zero salt", [](Ctx&, Ch& ch, auto&) { ch.inputs[1].salt = {}; }, "invalid V coin"},
      {"a salt spent twice", [](Ctx&, Ch& ch, auto&) { ch.inputs[1].salt = ch.inputs[0].salt; }, "invalid V coin"},
      {"a spent salt created again", [](Ctx&, Ch& ch, auto&) { ch.outputs[1].salt = ch.inputs[0].salt; },
       "invalid V coin"},
      {"zero amount coin", [](Ctx&, Ch& ch, auto&) { ch.inputs[0].amount = "0"; }, "invalid V coin"},
      {"amount with a leading zero", [](Ctx&, Ch& ch, auto&) { ch.outputs[0].amount.insert(0, "0"); },
       "invalid decimal integer"},
      {"signed amount", [](Ctx&, Ch& ch, auto&) { ch.inputs[0].amount.insert(0, "+"); },
       "invalid decimal integer"},
      {"amount of 2^256", [](Ctx&, Ch& ch, auto&) {
         // This is 2^256, one past the largest value: the text is well formed, so the error is out
         // of range, not invalid decimal.
         ch.inputs[0].amount = "115792089237316195423570985008687907853269984665640564039457584007913129639936";
       }, "integer out of range"},
      // Inputs.
      {"an input owned by someone else, though the sum would do",
       [&](Ctx&, Ch& ch, auto&) {
         // With 1000000 in input 0 the sum alone would cover 12345, so only the owner rule can
         // refuse this.
         ch.inputs[1].owner = stranger;
         ch.inputs[0].amount = "1000000";
       },
       "V input does not belong to sender"},
      {"owner checked before the sum overflows",
       [&](Ctx&, Ch& ch, auto&) {
         // An input at the maximum plus input 1 would overflow, but input 1's owner is checked
         // before it is added, so the owner error wins.
         ch.inputs[0].amount = max;
         ch.inputs[1].owner = stranger;
       },
       "V input does not belong to sender"},
      {"input sum overflows", [&](Ctx&, Ch& ch, auto&) { ch.inputs[0].amount = max; }, "V input overflow"},
      {"insufficient inputs", [](Ctx& x, Ch&, auto&) { x.amount = U256::from_u64(15001); }, "insufficient V"},
      // Outputs.
      {"the amount to someone else", [&](Ctx&, Ch& ch, auto&) { ch.outputs[0].owner = stranger; },
       "unexpected V outputs or fee"},
      {"change not to the sender", [](Ctx& x, Ch& ch, auto&) { ch.outputs[1].owner = x.recipient; },
       "unexpected V outputs or fee"},
      {"change first", [](Ctx&, Ch& ch, auto&) { std::swap(ch.outputs[0], ch.outputs[1]); },
       "unexpected V outputs or fee"},
      {"less to the recipient, more change",
       [](Ctx&, Ch& ch, auto&) {
         // 12344 + 2656 still sums to 15000, so value is conserved; only the exact-amount rule for
         // output 0 refuses it.
         ch.outputs[0].amount = "12344";
         ch.outputs[1].amount = "2656";
       },
       "unexpected V outputs or fee"},
      {"change kept back as a fee", [](Ctx&, Ch& ch, auto&) { ch.outputs[1].amount = "2654"; },
       "unexpected V outputs or fee"},
      {"less to the recipient, the change exact", [](Ctx&, Ch& ch, auto&) { ch.outputs[0].amount = "12344"; },
       "unexpected V outputs or fee"},
      {"more to the recipient, the change exact", [](Ctx&, Ch& ch, auto&) { ch.outputs[0].amount = "12346"; },
       "unexpected V outputs or fee"},
      {"no change coin", [](Ctx&, Ch& ch, auto&) { ch.outputs.pop_back(); }, "unexpected V outputs or fee"},
      // The digest the service asks to have signed.
      {"digest one bit off", [](Ctx&, Ch& ch, auto&) { ch.digest.bytes[31] ^= 1; }, "V digest mismatch"},
  };
  // Each case starts from a fresh copy of vector 1, so no change carries into the next case.
  for (const Case& c : cases) {
    Vector v = vector(1);
    c.change(v.context, v.challenge, v.now);
    EXPECT_EQ(outcome(build_noto_approval(v.context, v.challenge, v.now)), c.expected) << c.what;
  }
}

// In vector 0 the one input equals the amount, so the change is zero and only a single output is
// allowed.
TEST(NotoApproval, ExactInputsTakeOneOutputOnly) {
  // Vector 0: one input of exactly the amount, one output to the recipient, expiry now + 180.
  struct Case {
    const char* what;
    // Null means the case keeps the vector's single output; otherwise a change coin with this
    // amount text is appended.
    const char* second_output_amount;  // none: no second output
    const char* expected;
  };
  // A zero change coin fails in parse_noto_coin before the output rules run, while 1 passes as a
  // coin but makes the outputs exceed the inputs.
  const Case cases[] = {
      {"one output", nullptr, "accepted"},
      {"a zero change coin", "0", "invalid V coin"},
      {"a change coin from nowhere", "1", "unexpected V outputs or fee"},
  };
  for (const Case& c : cases) {
    Vector v = vector(0);
    if (c.second_output_amount != nullptr) {
      // The salt is a fixed nonzero value and the owner is the sender, so only the amount decides
      // each case.
      records::CoinWire change{hex32("0x" + std::string(63, '0') + "7"), v.context.sender,
                               c.second_output_amount};
      v.challenge.outputs.push_back(change);
    }
    EXPECT_EQ(outcome(build_noto_approval(v.context, v.challenge, v.now)), c.expected) << c.what;
  }
}

TEST(NotoApproval, SignsOnlyForTheContextsSender) {
  Vector v = vector(1);
  // Vector 0's key serves as a signer whose address is not vector 1's sender.
  const auto stranger = test_signer(vector(0).key);
  auto result = sign_noto_approval(stranger, v.context, v.challenge, v.now);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), SignerError::kVSignerMismatch);
  // Decided before any other check.
  v.challenge.inputs.clear();
  v.context.chain_id = 1;
  result = sign_noto_approval(stranger, v.context, v.challenge, v.now);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), SignerError::kVSignerMismatch);
  // The right signer hears the proposal's own refusal.
  result = sign_noto_approval(test_signer(v.key), v.context, v.challenge, v.now);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), SignerError::kInvalidVSigningContext);
}

TEST(NotoApproval, AWipedSignerSignsNothing) {
  const Vector v = vector(1);
  auto signer = test_signer(v.key);
  // After wipe() both the full approval and the bare digest signing give kVSigningFailed with no
  // signature.
  signer.wipe();
  const auto result = sign_noto_approval(signer, v.context, v.challenge, v.now);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), SignerError::kVSigningFailed);
  EXPECT_EQ(sign_digest_hex(signer, v.transfer_digest).error(), SignerError::kVSigningFailed);
}

}  // namespace
}  // namespace orvex::signer

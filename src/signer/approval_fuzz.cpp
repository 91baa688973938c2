// Feeds arbitrary draft-poll answers to the product-token proposal check. The signing context is
// taken from the proposal itself (its operation, token and expiry, the first input's owner as
// sender, the first output as the transfer), so that the fuzzer reaches the coin, sum and output
// checks instead of stopping at the first comparison. Besides crashes and sanitizer reports it
// checks the promise of the check: a proposal that is accepted moves exactly the amount to the
// recipient, returns exactly the change to the sender, and creates no other value.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "records/product.h"
#include "signer/approval.h"
#include "signer/canonical.h"
#include "signer/chain.h"

using namespace orvex;
using namespace orvex::signer;

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

U256 sum_of(const std::vector<records::CoinWire>& coins) {
  U256 sum;
  for (const auto& coin : coins) sum = sum.checked_add(parse_decimal_u256(coin.amount).value()).value();
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto answer =
      records::parse_challenge_v_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!answer || !answer->challenge) return 0;
  records::TransferChallenge challenge = *answer->challenge;

  SigningContextV context;
  context.operation_id = challenge.operation_id;
  context.chain_id = kOrvexChainId;
  context.expiry = challenge.expires_at;
  context.token = challenge.token;
  if (!challenge.inputs.empty()) context.sender = challenge.inputs[0].owner;
  if (!challenge.outputs.empty()) {
    context.recipient = challenge.outputs[0].owner;
    if (auto amount = parse_decimal_u256(challenge.outputs[0].amount)) context.amount = *amount;
  }
  const std::uint64_t now = challenge.expires_at == 0 ? 0 : challenge.expires_at - 1;

  auto result = build_noto_approval(context, challenge, now);
  if (!result && result.error() == SignerError::kVDigestMismatch) {
    // Everything but the digest passed: give the proposal the right one and it must pass.
    std::vector<Bytes32> salts;
    std::vector<NotoCoin> inputs;
    std::vector<NotoCoin> outputs;
    for (const auto& wire : challenge.inputs) inputs.push_back(parse_noto_coin(wire, salts).value());
    for (const auto& wire : challenge.outputs) outputs.push_back(parse_noto_coin(wire, salts).value());
    challenge.digest = hash_noto_transfer(inputs, outputs, context.token);
    result = build_noto_approval(context, challenge, now);
    require(result.has_value());
  }
  if (result) {
    require(result->transfer_digest == challenge.digest);
    require(sum_of(challenge.inputs) == sum_of(challenge.outputs));
    require(challenge.outputs[0].owner == context.recipient);
    for (const auto& input : challenge.inputs) require(input.owner == context.sender);
    if (challenge.outputs.size() == 2) require(challenge.outputs[1].owner == context.sender);
  }
  return 0;
}

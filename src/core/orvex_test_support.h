// Shared by the product-token tests: the service's answers as the bytes it sends, built from
// records and from the signer's own digest functions, so no digest or signature is typed in.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/orvex_draft.h"
#include "core/orvex_state.h"
#include "records/json.h"
#include "records/product.h"
#include "signer/approval.h"
#include "signer/bytes.h"
#include "signer/canonical.h"
#include "signer/ecdsa.h"

namespace orvex::core::testing {

// The proposal with the digest the signer computes for exactly its coins, so that a test that
// alters a coin is refused for that coin and not for a stale digest.
inline records::TransferChallenge sealed(records::TransferChallenge challenge) {
  std::vector<signer::Bytes32> seen;
  std::vector<signer::NotoCoin> inputs;
  std::vector<signer::NotoCoin> outputs;
  for (const auto& wire : challenge.inputs) inputs.push_back(signer::parse_noto_coin(wire, seen).value());
  for (const auto& wire : challenge.outputs) outputs.push_back(signer::parse_noto_coin(wire, seen).value());
  challenge.digest = signer::hash_noto_transfer(inputs, outputs, challenge.token);
  return challenge;
}

// A proposal that pays the draft's amount from one input coin of `input_amount` owned by
// `owner` (the wallet unless a test says otherwise), with the change back to the owner when
// there is any, expiring at `expires_at` (Unix seconds), under the digest the signer computes
// for exactly those coins.
inline records::TransferChallenge propose(const OrvexDraft& draft, std::uint64_t expires_at,
                                          std::uint64_t input_amount,
                                          std::optional<records::Address> owner = std::nullopt) {
  const std::uint64_t amount = std::stoull(draft.view.amount_base_units);
  if (input_amount < amount) throw std::invalid_argument("proposal below the amount");
  const records::Address sender = owner.value_or(draft.context.sender);
  const auto salt = [](std::uint8_t fill) {
    records::Bytes32 value;
    value.bytes.fill(fill);
    return value;
  };
  records::TransferChallenge challenge;
  challenge.operation_id = draft.context.operation_id;
  challenge.chain_id = kOrvexChainId;
  challenge.token = draft.context.token;
  challenge.expires_at = expires_at;
  challenge.inputs = {records::CoinWire{salt(0xa1), sender, std::to_string(input_amount)}};
  challenge.outputs = {records::CoinWire{salt(0xb1), draft.context.recipient, std::to_string(amount)}};
  if (input_amount > amount) {
    challenge.outputs.push_back(
        records::CoinWire{salt(0xb2), sender, std::to_string(input_amount - amount)});
  }
  return sealed(std::move(challenge));
}

inline void write_coins(std::string& out, std::string_view key,
                        const std::vector<records::CoinWire>& coins) {
  records::begin_member(out, key);
  out.push_back('[');
  for (std::size_t i = 0; i < coins.size(); ++i) {
    if (i != 0) out.push_back(',');
    out.push_back('{');
    records::write_string_field(out, "salt", signer::hex_prefixed(coins[i].salt.bytes));
    records::write_string_field(out, "owner", signer::address_text(coins[i].owner));
    records::write_string_field(out, "amount", coins[i].amount);
    out.push_back('}');
  }
  out.push_back(']');
}

// The body of a draft poll: {"challenge": null} while the service is not ready.
inline std::string draft_poll_body(const std::optional<records::TransferChallenge>& challenge) {
  std::string out = "{";
  records::begin_member(out, "challenge");
  if (!challenge.has_value()) {
    records::write_null(out);
  } else {
    out.push_back('{');
    records::write_string_field(out, "operationId", challenge->operation_id);
    records::write_u64_field(out, "chainId", challenge->chain_id);
    records::write_string_field(out, "token", signer::address_text(challenge->token));
    records::write_u64_field(out, "expiresAt", challenge->expires_at);
    records::write_string_field(out, "digest", signer::hex_prefixed(challenge->digest.bytes));
    write_coins(out, "inputs", challenge->inputs);
    write_coins(out, "outputs", challenge->outputs);
    out.push_back('}');
  }
  out.push_back('}');
  return out;
}

// The product-token profile the service answers for `wallet_address`.
inline records::ProfileV orvex_profile(std::string wallet_address) {
  records::ProfileV profile;
  profile.protocol = 1;
  profile.chain_id = kOrvexChainId;
  profile.token = signer::parse_lowercase_address(kOrvexTokenAddressText).value();
  profile.symbol = "V";
  profile.decimals = 4;
  profile.address = std::move(wallet_address);
  return profile;
}

inline std::string profile_body(const records::ProfileV& profile) {
  std::string out = "{";
  records::write_u64_field(out, "protocol", profile.protocol);
  records::write_u64_field(out, "chainId", profile.chain_id);
  records::write_string_field(out, "token", signer::address_text(profile.token));
  records::write_string_field(out, "symbol", profile.symbol);
  records::write_u64_field(out, "decimals", profile.decimals);
  records::write_string_field(out, "address", profile.address);
  out.push_back('}');
  return out;
}

inline std::string balance_body(std::string_view balance) {
  std::string out = "{";
  records::write_string_field(out, "balance", balance);
  out.push_back('}');
  return out;
}

inline std::string operation_body(const records::OperationV& operation) {
  std::string out;
  records::write_operation_v(operation, out);
  return out;
}

inline std::string history_body(const std::vector<records::OperationV>& operations) {
  std::string out = "{";
  records::begin_member(out, "operations");
  out.push_back('[');
  for (std::size_t i = 0; i < operations.size(); ++i) {
    if (i != 0) out.push_back(',');
    records::write_operation_v(operations[i], out);
  }
  out += "]}";
  return out;
}

// The service's report of the transfer `entry` describes, in `status`; a confirmed one names
// its transaction.
inline records::OperationV reported(const records::Saved& entry, std::string from,
                                    records::OperationStatus status) {
  records::OperationV operation;
  operation.operation_id = entry.id;
  operation.status = status;
  operation.direction = records::OperationDirection::kOutgoing;
  operation.from = std::move(from);
  operation.recipient = entry.recipient;
  operation.amount = entry.amount;
  operation.created_at = entry.created_at;
  operation.updated_at = entry.created_at;
  if (status == records::OperationStatus::kConfirmed) {
    operation.transaction_hash = "0x" + std::string(64, 'e');
  }
  return operation;
}

// The address whose key made `signature` ("0x", r, s and the parity byte, as the wallet writes
// them) over `digest`; none when the text is not such a signature or recovers no key.
[[nodiscard]]
inline std::optional<records::Address> signer_of(const records::Bytes32& digest,
                                                 std::string_view signature) {
  std::array<std::uint8_t, 65> bytes{};
  if (!signer::hex_decode_exact(signature, bytes) || !signature.starts_with("0x")) return std::nullopt;
  records::Bytes32 r;
  records::Bytes32 s;
  std::copy(bytes.begin(), bytes.begin() + 32, r.bytes.begin());
  std::copy(bytes.begin() + 32, bytes.begin() + 64, s.bytes.begin());
  auto key = signer::recover_public_key(digest, r, s, bytes[64]);
  if (!key) return std::nullopt;
  return signer::address_of_public_key(*key);
}

}  // namespace orvex::core::testing

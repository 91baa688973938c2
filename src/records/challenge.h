// The transfer challenge of the product-token route: the coins the service proposes to spend
// and create, and the digest it expects to be signed. Read only; the signer checks every value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/bytes.h"
#include "records/json.h"

namespace orvex::records {

// One coin of a proposed transfer.
struct CoinWire {
  Bytes32 salt;
  Address owner;
  std::string amount;  // base units as decimal text, kept exactly as received

  bool operator==(const CoinWire&) const = default;
};

// The service's proposal for one transfer draft.
struct TransferChallenge {
  std::string operation_id;
  std::uint64_t chain_id = 0;
  Address token;
  std::uint64_t expires_at = 0;  // seconds since the Unix epoch
  Bytes32 digest;
  std::vector<CoinWire> inputs;
  std::vector<CoinWire> outputs;

  bool operator==(const TransferChallenge&) const = default;
};

// Reads a CoinWire: object form (keys salt, owner, amount) or array form (three elements).
// salt is a 32-byte value, owner an address (bytes.h), amount a text; any other type fails.
[[nodiscard]] ReadResult<CoinWire> visit_coin_wire(JsonReader& reader);

// Reads a JSON array of CoinWire in array order; the first failing element fails the list.
// Any value other than an array (null included) fails.
[[nodiscard]] ReadResult<std::vector<CoinWire>> read_coin_wire_list(JsonReader& reader);

// Reads a TransferChallenge: object form with the keys operationId, chainId, token, expiresAt,
// digest, inputs, outputs (any order), or array form with seven elements in that order. All
// seven are required and none may be null; chainId and expiresAt are JSON integers
// 0..2^64-1 (a quoted number fails).
[[nodiscard]] ReadResult<TransferChallenge> visit_transfer_challenge(JsonReader& reader);

// The `challenge` value of a draft poll: null gives none (the draft is not ready yet), any
// other value must be a TransferChallenge.
[[nodiscard]]
ReadResult<std::optional<TransferChallenge>> read_optional_transfer_challenge(JsonReader& reader);

}  // namespace orvex::records

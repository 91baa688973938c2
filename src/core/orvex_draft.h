// The one product-token transfer draft the wallet core holds between preparation and
// confirmation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/bytes.h"
#include "records/challenge.h"
#include "records/common.h"
#include "signer/u256.h"

namespace orvex::core {

// The transfer the user asked for, in the form the product-token signer checks a challenge
// against. Placeholder with the signer's fields until the signer's own signing-context type is
// available; it is then replaced by that type.
struct DraftSigningContext {
  std::string operation_id;
  std::uint64_t chain_id = 0;
  signer::U256 amount;        // base units
  std::uint64_t expiry = 0;   // seconds since the Unix epoch; 0 until a challenge answer arrives
  records::Address token;     // the product-token contract
  records::Address sender;    // the unlocked key's address
  records::Address recipient;
};

struct OrvexDraft {
  // What the user sees and confirms; expiresAt is 0 until a challenge is accepted.
  records::DraftView view;
  // What the signer checks the challenge against and signs.
  DraftSigningContext context;
  // The service's accepted proposal; none until one is accepted.
  std::optional<records::TransferChallenge> challenge;
};

}  // namespace orvex::core

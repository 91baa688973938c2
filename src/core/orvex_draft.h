// The one product-token transfer draft the wallet core holds between preparation and
// confirmation.
#pragma once

#include <optional>

#include "records/challenge.h"
#include "records/common.h"
#include "signer/approval.h"

namespace orvex::core {

struct OrvexDraft {
  // What the user sees and confirms; expiresAt is 0 until a challenge is accepted.
  records::DraftView view;
  // The transfer the user asked for, which the signer checks every challenge against and
  // signs; its expiry is 0 until a challenge answer arrives.
  signer::SigningContextV context;
  // The service's accepted proposal; none until one is accepted.
  std::optional<records::TransferChallenge> challenge;
};

}  // namespace orvex::core

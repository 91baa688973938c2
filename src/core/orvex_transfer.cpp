#include "core/orvex_transfer.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/journal_checks.h"
#include "core/response.h"
#include "core/uuid.h"
#include "core/validation.h"
#include "signer/approval.h"
#include "signer/canonical.h"

namespace orvex::core {

namespace {

CoreError code(WalletErrorCode value) { return CoreError(value); }

std::string ascii_lower(std::string_view text) {
  std::string copy(text);
  for (char& ch : copy) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return copy;
}

// A text written in both cases is meant to carry an EIP-55 checksum; a text in one case only
// carries none and is not tested against it.
bool has_mixed_case_hex_letters(std::string_view text) noexcept {
  const bool lower = std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'f'; });
  const bool upper = std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'F'; });
  return lower && upper;
}

bool history_has_unfinished(const OrvexState& state) noexcept {
  return std::any_of(state.history.begin(), state.history.end(),
                     [](const records::OperationV& operation) { return !records::is_final(operation.status); });
}

// The current second of the wall clock; the clock never reads before the epoch.
struct Now {
  std::int64_t millis;
  std::uint64_t seconds;
};

Now read_now(const WalletCore& core) {
  const std::int64_t millis = std::max<std::int64_t>(core.clock->wall_millis(), 0);
  return Now{millis, static_cast<std::uint64_t>(millis / 1000)};
}

// The challenge's expiry in the view's milliseconds. It lies at most 180 s after a clock that
// saturates at the largest signed 64-bit value, so the product can overflow only there.
std::int64_t expiry_millis(std::uint64_t expires_at) noexcept {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (expires_at > kMax / 1000) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(expires_at * 1000);
}

}  // namespace

CoreResult<Ticket> orvex_ticket(WalletCore& core) {
  if (auto ready = require_session(core); !ready) return std::unexpected(ready.error());
  return make_ticket(core, TicketKind::kOrvexRequest);
}

CoreStatus check_orvex_ticket(WalletCore& core, const Ticket& ticket) {
  if (auto checked = check_ticket(core, ticket); !checked) return checked;
  if (ticket.kind != TicketKind::kOrvexRequest) {
    return std::unexpected(code(WalletErrorCode::kWrongTicket));
  }
  return {};
}

CoreResult<OrvexPreparation> prepare_orvex_draft(WalletCore& core,
                                                 const records::TransferInput& input) {
  if (auto ready = require_session(core); !ready) return std::unexpected(ready.error());
  Ticket ticket = make_ticket(core, TicketKind::kOrvexRequest);
  OrvexState& orvex = core.orvex;

  if (core.storage_blocked) {
    return std::unexpected(code(WalletErrorCode::kStorageBlockedReopenRequired));
  }
  if (input.kind != records::TransferKind::kPrivate || input.group_id.has_value() ||
      !orvex.profile.has_value()) {
    return std::unexpected(code(WalletErrorCode::kInvalidOrvexRequest));
  }
  if (journal_has_unfinished_record(core.journal)) {
    return std::unexpected(code(WalletErrorCode::kLegacyTransferPending));
  }
  // One transfer at a time: a second one could spend coins the service has already proposed
  // for the first, and the user could not tell which of two outcomes belongs to which.
  if (orvex.draft.has_value() || !orvex.pending.empty() || history_has_unfinished(orvex)) {
    return std::unexpected(code(WalletErrorCode::kTransferPending));
  }

  auto amount = parse_decimal_amount(input.amount, kOrvexDecimals);
  if (!amount) return std::unexpected(amount.error());
  auto amount_value = signer::parse_intent_decimal(amount->base_units);
  if (!amount_value) return std::unexpected(CoreError(amount_value.error()));

  const std::string_view trimmed = trim_unicode_white_space(input.recipient);
  std::string recipient = ascii_lower(trimmed);
  auto recipient_bytes = signer::parse_lowercase_address(recipient);
  if (!recipient_bytes) return std::unexpected(code(WalletErrorCode::kInvalidRecipient));
  if (has_mixed_case_hex_letters(trimmed) && !signer::parse_checksummed_address(trimmed)) {
    return std::unexpected(code(WalletErrorCode::kInvalidRecipientChecksum));
  }
  if (*recipient_bytes == core.key->address()) {
    return std::unexpected(code(WalletErrorCode::kSelfTransfer));
  }

  std::string operation_id = new_uuid_text();
  records::DraftView view;
  view.draft_id = operation_id;
  view.kind = records::TransferKind::kPrivate;
  view.asset = std::string(kOrvexAsset);
  view.recipient = recipient;
  view.amount = std::move(amount->normalised);
  view.amount_base_units = amount->base_units;
  view.expires_at = 0;

  signer::SigningContextV context;
  context.operation_id = operation_id;
  context.chain_id = kOrvexChainId;
  context.amount = *amount_value;
  context.expiry = 0;
  context.token = orvex.token_address;
  context.sender = core.key->address();
  context.recipient = *recipient_bytes;

  orvex.draft = OrvexDraft{std::move(view), std::move(context), std::nullopt};

  return OrvexPreparation{
      std::move(ticket),
      records::PrepareRequestV{operation_id, std::move(recipient), std::move(amount->base_units)},
      operation_id,
  };
}

CoreResult<std::optional<records::DraftView>> accept_orvex_draft_response(
    WalletCore& core, const Ticket& ticket, std::string_view operation_id, std::string_view body) {
  if (auto checked = check_orvex_ticket(core, ticket); !checked) {
    return std::unexpected(checked.error());
  }
  auto answer = read_response_body(body, records::parse_challenge_v_json);
  if (!answer) return std::unexpected(answer.error());
  const Now now = read_now(core);

  std::optional<OrvexDraft>& draft = core.orvex.draft;
  if (!draft.has_value() || draft->view.draft_id != operation_id) {
    return std::unexpected(code(WalletErrorCode::kDraftNotFound));
  }
  if (!answer->challenge.has_value()) return std::optional<records::DraftView>{};

  // The check runs on a copy: a refused proposal must leave a ready draft exactly as it was,
  // or the expiry of a proposal nobody accepted would stand beside the accepted one and make
  // the draft impossible to confirm.
  records::TransferChallenge& challenge = *answer->challenge;
  signer::SigningContextV context = draft->context;
  context.expiry = challenge.expires_at;
  if (!signer::build_noto_approval(context, challenge, now.seconds)) {
    return std::unexpected(code(WalletErrorCode::kInvalidOrvexAssembly));
  }

  draft->context.expiry = challenge.expires_at;
  draft->view.expires_at = expiry_millis(challenge.expires_at);
  draft->challenge = std::move(challenge);
  return std::optional<records::DraftView>(draft->view);
}

CoreResult<OrvexConfirmation> confirm_orvex_draft(WalletCore& core, std::string_view draft_id) {
  if (auto ready = require_session(core); !ready) return std::unexpected(ready.error());
  Ticket ticket = make_ticket(core, TicketKind::kOrvexRequest);
  OrvexState& orvex = core.orvex;

  if (core.storage_blocked) {
    return std::unexpected(code(WalletErrorCode::kStorageBlockedReopenRequired));
  }
  if (!orvex.pending.empty()) return std::unexpected(code(WalletErrorCode::kTransferPending));

  // A confirmation is tried once: whatever happens from here, the draft is gone, so a failed
  // attempt can never be retried with a proposal that has aged or been refused.
  std::optional<OrvexDraft> draft = std::move(orvex.draft);
  orvex.draft.reset();
  if (!draft.has_value() || draft->view.draft_id != draft_id || !draft->challenge.has_value()) {
    return std::unexpected(code(WalletErrorCode::kDraftNotFound));
  }

  const Now now = read_now(core);
  if (now.seconds >= draft->context.expiry) {
    return std::unexpected(code(WalletErrorCode::kDraftExpired));
  }
  auto signatures = signer::sign_noto_approval(*core.key, draft->context, *draft->challenge,
                                               now.seconds);
  if (!signatures) return std::unexpected(code(WalletErrorCode::kInvalidOrvexAssembly));
  auto created_at = format_unix_millis_rfc3339(now.millis);
  if (!created_at) return std::unexpected(created_at.error());

  orvex.pending.push_back(records::Saved{
      draft->view.draft_id,
      draft->view.recipient,
      draft->view.amount_base_units,
      std::move(*created_at),
      draft->context.expiry,
  });
  // The signatures leave this function only once the entry is on disk. If the write fails the
  // entry stays listed (the file may hold it after all, if only the final flush failed) and
  // storage is blocked, so nothing more is prepared or confirmed on an uncertain file.
  if (auto written = save_pending_file(core); !written) return std::unexpected(written.error());

  return OrvexConfirmation{
      std::move(ticket),
      records::SubmitRequestV{std::move(signatures->transfer_signature),
                              std::move(signatures->approval_signature)},
  };
}

CoreResult<Ticket> cancel_orvex_draft(WalletCore& core, std::string_view draft_id) {
  if (auto ready = require_session(core); !ready) return std::unexpected(ready.error());
  Ticket ticket = make_ticket(core, TicketKind::kOrvexRequest);
  std::optional<OrvexDraft>& draft = core.orvex.draft;
  if (!draft.has_value() || draft->view.draft_id != draft_id) {
    return std::unexpected(code(WalletErrorCode::kDraftNotFound));
  }
  draft.reset();
  return ticket;
}

}  // namespace orvex::core

/*
 * Builds tickets from the core's current identity and checks them again when an answer returns.
 * require_session and check_ticket apply the idle rule before anything else, so a wallet that has
 * gone idle reports kLocked; end_ticket_session adds a token comparison on top of check_ticket.
 */
#include "core/ticket.h"

#include <utility>

namespace orvex::core {

Ticket make_ticket(const WalletCore& core, TicketKind kind, std::string parameter) {
  // Reaching here without an address or a session means require_session was not passed first;
  // stop_program ends the run instead of returning an error.
  if (!core.wallet_address.has_value()) stop_program(kStopUnlockedAddress);
  if (!core.session.has_value()) stop_program(kStopAuthenticated);
  return Ticket{
      .instance_id = core.instance_id,
      .wallet_address = *core.wallet_address,
      .kind = kind,
      .parameter = std::move(parameter),
      .generation = core.generation,
      .session_token = records::SecretString(core.session->token.view()),
  };
}

bool is_current_ticket(const WalletCore& core, const Ticket& ticket) noexcept {
  return ticket.instance_id == core.instance_id && ticket.generation == core.generation &&
         core.wallet_address.has_value() && ticket.wallet_address == *core.wallet_address;
}

CoreStatus require_session(WalletCore& core) {
  touch_activity(core);
  if (!is_unlocked(core)) return std::unexpected(CoreError(WalletErrorCode::kLocked));
  if (!core.session.has_value()) return std::unexpected(CoreError(WalletErrorCode::kLoginRequired));
  return {};
}

CoreStatus check_ticket(WalletCore& core, const Ticket& ticket) {
  touch_activity(core);
  // Locked is tested before staleness, so a ticket shown to a locked wallet reports kLocked even
  // when it is also stale.
  if (!is_unlocked(core)) return std::unexpected(CoreError(WalletErrorCode::kLocked));
  if (!is_current_ticket(core, ticket)) {
    return std::unexpected(CoreError(WalletErrorCode::kStaleTicket));
  }
  // Supplies the kLoginRequired check, and applies the idle rule once more.
  return require_session(core);
}

CoreResult<Ticket> profile_ticket(WalletCore& core) {
  if (auto ready = require_session(core); !ready) return std::unexpected(ready.error());
  return make_ticket(core, TicketKind::kProfile);
}

CoreStatus end_ticket_session(WalletCore& core, const Ticket& ticket) {
  // Once this succeeds, require_session has found a session, so the dereference of core.session
  // below cannot meet an empty optional.
  if (auto checked = check_ticket(core, ticket); !checked) return checked;
  // Accepting a session does not move the generation, so the log-in ticket that created it is
  // still current; only the token says which session the service rejected.
  if (core.session->token.view() != ticket.session_token.view()) {
    return std::unexpected(CoreError(WalletErrorCode::kStaleTicket));
  }
  end_session(core);
  return {};
}

}  // namespace orvex::core

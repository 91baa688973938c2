// Tickets: how the wallet core answers the service without holding its mutex across a request.
//
// An operation that needs the service hands its caller a Ticket: a copy of what identifies the
// state in which the request was decided (this core's instance id, the wallet address, the
// generation, the session token) plus the request's kind and parameter. The caller sends the
// request with the core unlocked and hands the answer back with the ticket; the accepting
// operation first checks that the ticket still describes the current state. Every end of a
// session raises the generation, so an answer that arrives after a lock, an unlock, a new
// log-in or a session end is refused instead of being applied to a different session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/errors.h"
#include "core/wallet_core.h"
#include "records/secret.h"

namespace orvex::core {

// What a ticket is for. The values are fixed: they are the kind's identity, not an order.
enum class TicketKind : std::uint8_t {
  kOrvexRequest = 0,  // a product-token request (preparation, confirmation, refresh)
  kLogin = 1,         // the log-in exchange; the parameter is the attempt id
  kProfile = 2,       // a request made with the current session; no parameter is read
};

// Move-only, because it carries a session token; dropping it wipes the token.
struct Ticket {
  // Copy of the core's instance id.
  std::string instance_id;
  // Copy of the core's wallet address.
  std::string wallet_address;
  TicketKind kind = TicketKind::kOrvexRequest;
  // The request's own value: the log-in attempt id for kLogin; empty for the other kinds.
  std::string parameter;
  // The core's generation when the ticket was made.
  std::uint64_t generation = 0;
  // Copy of the session's bearer token; for a log-in ticket (no session yet) a copy of the
  // wallet address.
  records::SecretString session_token;

  // The session token for one request, copied straight into wiping storage of its own (the
  // request core takes it over and wipes it; the ticket keeps its copy).
  [[nodiscard]] std::optional<records::SecretString> bearer() const {
    return std::optional<records::SecretString>(std::in_place, session_token.view());
  }
};

// Takes the core, a kind and its parameter; returns a ticket carrying the core's instance id,
// wallet address, generation and session token. For callers that have just passed
// require_session: a missing wallet address stops the program with "unlocked address", a
// missing session with "authenticated". Applies no idle rule and changes nothing.
Ticket make_ticket(const WalletCore& core, TicketKind kind, std::string parameter = {});

// True when the ticket's instance id and generation are the core's and the core has a wallet
// address equal to the ticket's byte for byte. Kind and session token are not compared. Applies
// no idle rule and changes nothing.
[[nodiscard]] bool is_current_ticket(const WalletCore& core, const Ticket& ticket) noexcept;

// The idle rule (touch_activity); then whether the wallet may talk to the service.
// Errors, in this order: kLocked (the key is locked); kLoginRequired (no session).
[[nodiscard]] CoreStatus require_session(WalletCore& core);

// The idle rule; then whether `ticket` still describes the current state.
// Errors, in this order: kLocked; kStaleTicket (not is_current_ticket); kLoginRequired (no
// session). The kind is not checked here: operations that need one kind test it themselves.
[[nodiscard]] CoreStatus check_ticket(WalletCore& core, const Ticket& ticket);

// The idle rule; then a ticket of kind kProfile carrying the current session token (the lock
// command hands it to the background log-out).
// Errors: kLocked; kLoginRequired.
[[nodiscard]] CoreResult<Ticket> profile_ticket(WalletCore& core);

// Ends the session that a request made with `ticket` found rejected by the service, but only
// when it is still the current session: a rejection that belongs to an older session never
// ends a newer one.
// Errors: those of check_ticket (kLocked, kStaleTicket, kLoginRequired); kStaleTicket when the
// core's session token differs from the ticket's (the session then stays).
[[nodiscard]] CoreStatus end_ticket_session(WalletCore& core, const Ticket& ticket);

}  // namespace orvex::core

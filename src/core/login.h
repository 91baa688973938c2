// The log-in exchange with the service and the session it creates.
//
// Three steps under the core mutex, with the service's requests in between made unlocked:
// begin_login opens an attempt and hands out a log-in ticket; answer_challenge checks and signs
// the service's challenge; accept_session checks the service's session answer and stores the
// session. Anything that happens to the core meanwhile (a lock, the idle lock, another log-in)
// advances the generation or replaces the attempt, so the next step answers "STALE_TICKET".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/errors.h"
#include "core/ticket.h"
#include "core/wallet_core.h"
#include "records/login.h"

namespace orvex::core {

// A session token: exactly this many characters of [0-9A-Za-z_-].
inline constexpr std::size_t kSessionTokenLength = 43;
// The longest a session may last from its acceptance, in milliseconds.
inline constexpr std::int64_t kMaxSessionLifetimeMillis = 1'830'000;

// True when `token` has kSessionTokenLength characters, each an ASCII digit or letter, '-' or
// '_'.
[[nodiscard]] bool is_session_token_form(std::string_view token) noexcept;

// Opens a log-in attempt. In this order: the idle rule; kLocked when the key is locked;
// kBackupRequired while no backup has been exported (the session, if any, is untouched); then
// the current session and attempt end (the generation advances) and a new attempt with a fresh
// id starts. Returns a kLogin ticket whose parameter is the attempt id, carrying the new
// generation, with the wallet address in place of the session token.
// Errors: kLocked; kBackupRequired.
[[nodiscard]] CoreResult<Ticket> begin_login(WalletCore& core);

// Takes the log-in ticket and the body of the service's challenge answer. Checks the challenge
// against the wallet's address and the wall clock, signs its message with the unlocked key and
// marks the attempt answered with the challenge's expiration time as its deadline. Returns the
// body of the verification request. Nothing changes unless every step passes.
// Errors, in this order: kLocked; kStaleTicket (not current); kWrongTicket (not kLogin);
// kStaleTicket (no attempt, another attempt, or one already answered); kResponseTooLarge,
// kInvalidResponse (the body); the signer's "invalid SIWE challenge", "SIWE signing failed";
// then its "invalid timestamp" (the challenge's expiration time).
[[nodiscard]]
CoreResult<records::VerifyRequest> answer_challenge(WalletCore& core, const Ticket& ticket,
                                                    std::string_view body);

// Takes the log-in ticket and the body of the service's verification answer; stores the new
// session (an earlier one is wiped first) and drops the attempt. The generation does not move,
// so tickets made since begin_login stay current.
// Errors, in this order: kLocked; kStaleTicket (not current); kWrongTicket (not kLogin);
// kStaleTicket (no attempt, another attempt, one not yet answered, or the wall clock at or past
// its deadline); kResponseTooLarge, kInvalidResponse (the body); the signer's "invalid
// timestamp" (expiresAt); kInvalidSession (the address is not the ticket's byte for byte, the
// token is not of the session-token form, or expiresAt is not after now or more than
// kMaxSessionLifetimeMillis after it). After a failure the session and the attempt are as they
// were, and the received token has been wiped.
[[nodiscard]]
CoreStatus accept_session(WalletCore& core, const Ticket& ticket, std::string_view body);

}  // namespace orvex::core

#include "core/login.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/response.h"
#include "core/uuid.h"
#include "signer/canonical.h"
#include "signer/siwe.h"

namespace orvex::core {

namespace {

std::int64_t saturating_add(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

// The checks answer_challenge and accept_session share: the key is unlocked, the ticket is a
// current log-in ticket, and it belongs to the open attempt in the expected answered state.
[[nodiscard]] CoreStatus check_login_step(WalletCore& core, const Ticket& ticket, bool answered) {
  touch_activity(core);
  if (!is_unlocked(core)) return std::unexpected(CoreError(WalletErrorCode::kLocked));
  if (!is_current_ticket(core, ticket)) {
    return std::unexpected(CoreError(WalletErrorCode::kStaleTicket));
  }
  if (ticket.kind != TicketKind::kLogin) {
    return std::unexpected(CoreError(WalletErrorCode::kWrongTicket));
  }
  if (!core.login_attempt.has_value() || core.login_attempt->id != ticket.parameter ||
      core.login_attempt->answered != answered) {
    return std::unexpected(CoreError(WalletErrorCode::kStaleTicket));
  }
  return {};
}

}  // namespace

bool is_session_token_form(std::string_view token) noexcept {
  return token.size() == kSessionTokenLength &&
         std::all_of(token.begin(), token.end(), [](char ch) {
           return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') ||
                  (ch >= 'a' && ch <= 'z') || ch == '-' || ch == '_';
         });
}

CoreResult<Ticket> begin_login(WalletCore& core) {
  touch_activity(core);
  if (!is_unlocked(core)) return std::unexpected(CoreError(WalletErrorCode::kLocked));
  // The service account is only as recoverable as the key behind it: no log-in until the user
  // holds an encrypted copy of it.
  if (!core.backup_saved) return std::unexpected(CoreError(WalletErrorCode::kBackupRequired));
  if (!core.wallet_address.has_value()) stop_program(kStopUnlockedAddress);

  end_session(core);
  core.login_attempt = LoginAttempt{.id = new_uuid_text(), .deadline = 0, .answered = false};
  return Ticket{
      .instance_id = core.instance_id,
      .wallet_address = *core.wallet_address,
      .kind = TicketKind::kLogin,
      .parameter = core.login_attempt->id,
      .generation = core.generation,
      .session_token = records::SecretString(*core.wallet_address),
  };
}

CoreResult<records::VerifyRequest> answer_challenge(WalletCore& core, const Ticket& ticket,
                                                    std::string_view body) {
  if (auto checked = check_login_step(core, ticket, /*answered=*/false); !checked) {
    return std::unexpected(checked.error());
  }
  auto challenge = read_response_body(body, records::parse_login_challenge_json);
  if (!challenge) return std::unexpected(challenge.error());

  auto signature = signer::sign_siwe_challenge(*core.key, *challenge, core.clock->wall_millis());
  if (!signature) return std::unexpected(CoreError(signature.error()));
  auto deadline = signer::parse_rfc3339_millis(challenge->expiration_time);
  if (!deadline) return std::unexpected(CoreError(deadline.error()));

  core.login_attempt->deadline = *deadline;
  core.login_attempt->answered = true;
  return records::VerifyRequest{
      .challenge_id = std::move(challenge->challenge_id),
      .message = std::move(challenge->message),
      .signature = std::move(*signature),
  };
}

CoreStatus accept_session(WalletCore& core, const Ticket& ticket, std::string_view body) {
  if (auto checked = check_login_step(core, ticket, /*answered=*/true); !checked) return checked;
  const std::int64_t now = core.clock->wall_millis();
  // A verification answer that arrives once the challenge has expired is refused: the service
  // could otherwise hand out a session for a signature the wallet no longer stands behind.
  if (core.login_attempt->deadline <= now) {
    return std::unexpected(CoreError(WalletErrorCode::kStaleTicket));
  }

  // The token lives in wiping storage from the moment it is read, so every early return below
  // wipes it.
  auto answer = read_response_body(body, records::parse_session_response_json);
  if (!answer) return std::unexpected(answer.error());
  auto expires_at = signer::parse_rfc3339_millis(answer->expires_at);
  if (!expires_at) return std::unexpected(CoreError(expires_at.error()));

  const bool valid = answer->address == ticket.wallet_address &&
                     is_session_token_form(answer->token.view()) && *expires_at > now &&
                     *expires_at <= saturating_add(now, kMaxSessionLifetimeMillis);
  if (!valid) return std::unexpected(CoreError(WalletErrorCode::kInvalidSession));

  core.session.reset();  // wipes the earlier token before the new one takes its place
  core.session.emplace(Session{.token = std::move(answer->token), .expires_at = *expires_at});
  core.login_attempt.reset();
  return {};
}

}  // namespace orvex::core

// Shared by the wallet core's tests of tickets and the log-in: the service's log-in answers
// as the bytes it sends, built with the signer's own message function, and a core that is
// unlocked, backed up and (optionally) logged in through the real exchange.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/login.h"
#include "core/orvex_state.h"
#include "core/test_support.h"
#include "core/ticket.h"
#include "core/uuid.h"
#include "records/json.h"
#include "signer/siwe.h"

namespace orvex::core::testing {

inline constexpr std::int64_t kTestWall = 1'700'000'000'000;
// A token of the session-token form.
inline const std::string kTestToken = "abcdefghijklmnopqrstuvwxyz-ABCDEFGHIJ_01234";

// The RFC 3339 text of `millis`; an unwritable instant is a broken test.
inline std::string rfc3339(std::int64_t millis) {
  auto text = format_unix_millis_rfc3339(millis);
  if (!text) throw std::logic_error("test instant out of range");
  return std::move(*text);
}

// The fields of a log-in challenge that a test may want to spoil.
struct ChallengeFields {
  std::string challenge_id = new_uuid_text();
  std::string nonce = "0123456789abcdef0123456789abcdef";
  std::int64_t issued_at = 0;
  std::int64_t expires_at = 0;
};

// The body of POST /v1/auth/challenge for `address`, issued a second before `now` and expiring
// `lifetime_ms` after it, with the message the service composes for these fields.
inline std::string challenge_body(std::string_view address, std::int64_t now,
                                  std::int64_t lifetime_ms = 120'000,
                                  ChallengeFields fields = {}) {
  auto parsed = signer::parse_lowercase_address(address);
  if (!parsed) throw std::logic_error("test address");
  if (fields.issued_at == 0) fields.issued_at = now - 1'000;
  if (fields.expires_at == 0) fields.expires_at = now + lifetime_ms;
  const std::string issued = rfc3339(fields.issued_at);
  const std::string expires = rfc3339(fields.expires_at);
  std::string body = "{";
  records::write_string_field(body, "challengeId", fields.challenge_id);
  records::write_string_field(body, "message",
                              signer::build_siwe_message(*parsed, fields.nonce, issued, expires,
                                                         signer::kProductStatement));
  records::write_string_field(body, "nonce", fields.nonce);
  records::write_string_field(body, "issuedAt", issued);
  records::write_string_field(body, "expirationTime", expires);
  body += "}";
  return body;
}

// The body of POST /v1/auth/verify.
inline std::string session_body(std::string_view token, std::string_view expires_at,
                                std::string_view address) {
  std::string body = "{";
  records::write_string_field(body, "token", token);
  records::write_string_field(body, "expiresAt", expires_at);
  records::write_string_field(body, "address", address);
  body += "}";
  return body;
}

// A core in a fresh folder with the test key unlocked and a backup recorded, ready to log in.
struct ReadyCore {
  ScratchFolder folder;
  std::shared_ptr<FakeClock> clock = make_fake_clock(kTestWall);
  WalletCore core = open_test_core(folder.path(), clock);

  explicit ReadyCore(std::uint8_t key_fill = 0x11) {
    install_test_key(core, test_signer(key_fill));
    core.backup_saved = true;
  }

  const std::string& address() const { return *core.wallet_address; }
  std::int64_t now() const { return clock->wall_millis(); }

  // Runs the whole exchange with a session valid for `lifetime_ms`; returns the log-in ticket.
  Ticket log_in(std::string_view token = kTestToken, std::int64_t lifetime_ms = 1'800'000) {
    auto ticket = begin_login(core);
    if (!ticket) throw std::runtime_error("begin_login: " + std::string(ticket.error().text()));
    auto verify = answer_challenge(core, *ticket, challenge_body(address(), now()));
    if (!verify) throw std::runtime_error("answer: " + std::string(verify.error().text()));
    auto accepted =
        accept_session(core, *ticket, session_body(token, rfc3339(now() + lifetime_ms), address()));
    if (!accepted) throw std::runtime_error("accept: " + std::string(accepted.error().text()));
    return std::move(*ticket);
  }
};

}  // namespace orvex::core::testing

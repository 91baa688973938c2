/*
 * Drives the log-in exchange against a ReadyCore fixture, which supplies an unlocked core with a
 * saved backup, its address and a clock the tests can advance, then probes each refusal. The
 * whole-exchange test checks the ticket, the signature and the stored session in call order. Each
 * table case starts from a fresh ReadyCore, runs begin_login and, where needed, answer_challenge
 * before the step under test. Several tables then check that a refusal left the attempt usable for
 * a good answer. personal_signer recovers the signing address, so the signature is judged by its
 * result rather than its bytes.
 */
#include "core/login.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/session_test_support.h"
#include "core/wallet_view.h"
#include "signer/bytes.h"
#include "signer/ecdsa.h"
#include "signer/siwe.h"

namespace orvex::core {
namespace {

using namespace std::chrono_literals;
using testing::ChallengeFields;
using testing::ReadyCore;
using testing::challenge_body;
using testing::kTestToken;
using testing::rfc3339;
using testing::session_body;

// The address that signed `message` with `signature` ("0x" r s v, v 27 or 28).
[[nodiscard]]
std::optional<std::string> personal_signer(std::string_view message, std::string_view signature) {
  // Expects exactly 65 bytes: r in the first 32, s in the next 32 and v last. Any other length, or
  // a v other than 27 or 28, gives no address.
  auto bytes = signer::hex_decode(signature);
  if (!bytes || bytes->size() != 65 || ((*bytes)[64] != 27 && (*bytes)[64] != 28)) return {};
  signer::Bytes32 r, s;
  std::copy_n(bytes->begin(), 32, r.bytes.begin());
  std::copy_n(bytes->begin() + 32, 32, s.bytes.begin());
  // Subtracting 27 turns v into the recovery id 0 or 1 that recover_public_key takes. The hash
  // covers the exact message text, so a signature over any other text would not recover the
  // wallet's address.
  auto key = signer::recover_public_key(signer::personal_message_hash(message), r, s,
                                        static_cast<std::uint8_t>((*bytes)[64] - 27));
  if (!key) return {};
  return signer::address_text(signer::address_of_public_key(*key));
}

TEST(Login, WholeExchangeCreatesTheSession) {
  ReadyCore ready;
  WalletCore& core = ready.core;
  // Captured before begin_login so the advance it makes can be measured.
  const std::uint64_t generation = core.generation;

  auto ticket = begin_login(core);
  ASSERT_TRUE(ticket) << ticket.error();
  EXPECT_EQ(ticket->kind, TicketKind::kLogin);
  // begin_login ends any session and attempt, which advances the generation by exactly one, and
  // the ticket carries the new value.
  EXPECT_EQ(ticket->generation, generation + 1);
  EXPECT_EQ(core.generation, generation + 1);
  ASSERT_TRUE(core.login_attempt.has_value());
  EXPECT_EQ(ticket->parameter, core.login_attempt->id);
  EXPECT_TRUE(signer::is_canonical_operation_id(ticket->parameter));
  // No session yet: the token field carries the address.
  EXPECT_EQ(ticket->session_token.view(), ready.address());

  ChallengeFields fields;
  // 120'000 is the challenge's lifetime in milliseconds. Its expiration time becomes the attempt's
  // deadline, now + 120'000, checked below.
  const std::string body = challenge_body(ready.address(), ready.now(), 120'000, fields);
  auto verify = answer_challenge(core, *ticket, body);
  ASSERT_TRUE(verify) << verify.error();
  auto challenge = records::parse_login_challenge_json(body);
  ASSERT_TRUE(challenge);
  EXPECT_EQ(verify->challenge_id, fields.challenge_id);
  EXPECT_EQ(verify->message, challenge->message);
  // Recovering the signer from message and signature shows that the wallet's key signed exactly
  // the message the service sent.
  EXPECT_EQ(personal_signer(verify->message, verify->signature), ready.address());
  EXPECT_TRUE(core.login_attempt->answered);
  EXPECT_EQ(core.login_attempt->deadline, ready.now() + 120'000);

  // 1'000'000 ms is under kMaxSessionLifetimeMillis (1'830'000), so this expiry passes the
  // lifetime bound.
  const std::int64_t expires = ready.now() + 1'000'000;
  ASSERT_TRUE(accept_session(core, *ticket, session_body(kTestToken, rfc3339(expires),
                                                         ready.address())));
  ASSERT_TRUE(core.session.has_value());
  EXPECT_EQ(core.session->token.view(), kTestToken);
  EXPECT_EQ(core.session->expires_at, expires);
  EXPECT_FALSE(core.login_attempt.has_value());
  // Accepting does not move the generation: what was made since begin_login stays current.
  EXPECT_EQ(core.generation, generation + 1);
  // The snapshot reads the stored session, so a successful accept shows as authenticated with the
  // same expiry.
  const records::WalletView view = status_snapshot(core);
  EXPECT_TRUE(view.authenticated);
  EXPECT_EQ(view.session_expires_at, expires);
}

TEST(BeginLogin, LockedWallet) {
  ReadyCore ready;
  // The wallet is locked first, so begin_login stops at its lock check before any attempt exists.
  lock_wallet(ready.core);
  auto ticket = begin_login(ready.core);
  ASSERT_FALSE(ticket);
  EXPECT_EQ(ticket.error(), WalletErrorCode::kLocked);
  EXPECT_FALSE(ready.core.login_attempt.has_value());
}

TEST(BeginLogin, BackupRequiredLeavesTheSessionAlone) {
  ReadyCore ready;
  ready.log_in();
  // Clearing backup_saved after a log-in shows that the backup check comes before end_session: the
  // session and the generation survive the refusal.
  ready.core.backup_saved = false;
  const std::uint64_t generation = ready.core.generation;
  auto ticket = begin_login(ready.core);
  ASSERT_FALSE(ticket);
  EXPECT_EQ(ticket.error(), WalletErrorCode::kBackupRequired);
  EXPECT_TRUE(ready.core.session.has_value());
  EXPECT_EQ(ready.core.generation, generation);
}

// The refusals of the exchange's order. Each case runs the steps up to the point it breaks and
// names the step that must refuse; the attempt must then be as the refusal found it.
TEST(Login, SequenceRefusals) {
  // Each case returns the status of the step that must refuse. Setup steps inside run use EXPECT,
  // so a broken setup is reported without stopping the other cases.
  struct Case {
    const char* name;
    std::function<CoreStatus(ReadyCore&)> run;
    CoreError expected;
  };
  // Keeps only success or the error from answer_challenge, so both steps fit the same case
  // signature.
  const auto answer = [](ReadyCore& r, const Ticket& t) -> CoreStatus {
    auto verify = answer_challenge(r.core, t, challenge_body(r.address(), r.now()));
    if (!verify) return std::unexpected(verify.error());
    return {};
  };
  // The 60'000 ms expiry lies inside the allowed lifetime, so any refusal from accept comes from
  // the sequence rather than from the answer.
  const auto accept = [](ReadyCore& r, const Ticket& t) {
    return accept_session(r.core, t,
                          session_body(kTestToken, rfc3339(r.now() + 60'000), r.address()));
  };
  const Case cases[] = {
      {"SecondBeginStalesTheFirstAnswer",
       [&](ReadyCore& r) {
         auto first = begin_login(r.core);
         auto second = begin_login(r.core);
         EXPECT_TRUE(first && second);
         // The second begin_login advanced the generation, so the first ticket fails the
         // current-ticket check before its attempt id is looked at.
         return answer(r, *first);
       },
       WalletErrorCode::kStaleTicket},
      {"SecondBeginStalesTheFirstAccept",
       [&](ReadyCore& r) {
         auto first = begin_login(r.core);
         EXPECT_TRUE(answer(r, *first));
         EXPECT_TRUE(begin_login(r.core));
         // The first ticket was answered, but the new attempt and the new generation make it stale
         // for accept too.
         return accept(r, *first);
       },
       WalletErrorCode::kStaleTicket},
      {"RepeatedAnswer",
       [&](ReadyCore& r) {
         auto ticket = begin_login(r.core);
         EXPECT_TRUE(answer(r, *ticket));
         // The attempt is now answered, and answer_challenge requires an unanswered one.
         return answer(r, *ticket);
       },
       WalletErrorCode::kStaleTicket},
      {"AcceptBeforeAnswer",
       [&](ReadyCore& r) {
         auto ticket = begin_login(r.core);
         // The attempt is still unanswered, and accept_session requires an answered one.
         return accept(r, *ticket);
       },
       WalletErrorCode::kStaleTicket},
      {"AcceptTwice",
       [&](ReadyCore& r) {
         auto ticket = begin_login(r.core);
         EXPECT_TRUE(answer(r, *ticket));
         EXPECT_TRUE(accept(r, *ticket));
         // The first accept dropped the attempt but kept the generation, so the ticket is still
         // current yet has no attempt to match.
         return accept(r, *ticket);
       },
       WalletErrorCode::kStaleTicket},
      {"AcceptAtTheChallengeDeadline",
       [&](ReadyCore& r) {
         auto ticket = begin_login(r.core);
         EXPECT_TRUE(answer(r, *ticket));  // the challenge expires 120 s from now
         // Advancing exactly 120 s makes the deadline equal to now, and accept refuses a deadline
         // at or before now.
         r.clock->advance(120s);
         return accept(r, *ticket);
       },
       WalletErrorCode::kStaleTicket},
      {"AnswerWithAnotherKind",
       [&](ReadyCore& r) {
         auto ticket = begin_login(r.core);
         // Only the kind changes, so the ticket stays current and the kind check is the one that
         // refuses.
         ticket->kind = TicketKind::kProfile;
         return answer(r, *ticket);
       },
       WalletErrorCode::kWrongTicket},
      {"AcceptWithAnotherKind",
       [&](ReadyCore& r) {
         auto ticket = begin_login(r.core);
         EXPECT_TRUE(answer(r, *ticket));
         ticket->kind = TicketKind::kOrvexRequest;
         return accept(r, *ticket);
       },
       WalletErrorCode::kWrongTicket},
      {"AnswerForAnotherAttempt",
       [&](ReadyCore& r) {
         auto ticket = begin_login(r.core);
         // A fresh id belongs to no attempt, so the attempt-id match fails and reports
         // kStaleTicket.
         ticket->parameter = new_uuid_text();
         return answer(r, *ticket);
       },
       WalletErrorCode::kStaleTicket},
      {"AnswerAfterLock",
       [&](ReadyCore& r) {
         auto ticket = begin_login(r.core);
         // The lock check runs first in both steps, so the lock shows as kLocked rather than as a
         // stale ticket.
         lock_wallet(r.core);
         return answer(r, *ticket);
       },
       WalletErrorCode::kLocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture per case keeps one case's attempt, session and clock from reaching the next.
    ReadyCore ready;
    auto result = c.run(ready);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
  }
}

TEST(Login, AcceptJustBeforeTheChallengeDeadline) {
  ReadyCore ready;
  auto ticket = begin_login(ready.core);
  ASSERT_TRUE(answer_challenge(ready.core, *ticket, challenge_body(ready.address(), ready.now())));
  // 119'999 ms leaves the deadline 1 ms after now, the last moment accept_session takes;
  // AcceptAtTheChallengeDeadline covers the next millisecond.
  ready.clock->advance(119'999ms);
  EXPECT_TRUE(accept_session(ready.core, *ticket,
                             session_body(kTestToken, rfc3339(ready.now() + 60'000),
                                          ready.address())));
}

// A challenge the signer refuses changes nothing: the same attempt can still be answered.
TEST(AnswerChallenge, RefusedBodiesLeaveTheAttemptOpen) {
  struct Case {
    const char* name;
    std::function<std::string(const ReadyCore&)> body;
    CoreError expected;
  };
  // The signer's challenge check refuses the first two cases; reading the body refuses the last
  // two before the signer runs.
  const Case cases[] = {
      {"OtherAddress",
       [](const ReadyCore& r) { return challenge_body(testing::test_address(0x22), r.now()); },
       signer::SignerError::kInvalidSiweChallenge},
      {"Expired",
       [](const ReadyCore& r) {
         // The challenge expired 1 ms before now, so the signer refuses it as a challenge, not as
         // a timestamp.
         return challenge_body(r.address(), r.now(), 0,
                               {.issued_at = r.now() - 10'000, .expires_at = r.now() - 1});
       },
       signer::SignerError::kInvalidSiweChallenge},
      {"NotAChallenge", [](const ReadyCore&) { return std::string(R"({"challengeId":"x"})"); },
       WalletErrorCode::kInvalidResponse},
      {"TooLarge",
       [](const ReadyCore& r) {
         std::string body = challenge_body(r.address(), r.now());
         // One byte over kMaxResponseBytes, padded with spaces, so only the size is wrong.
         body.resize(kMaxResponseBytes + 1, ' ');
         return body;
       },
       WalletErrorCode::kResponseTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadyCore ready;
    auto ticket = begin_login(ready.core);
    auto refused = answer_challenge(ready.core, *ticket, c.body(ready));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.expected);
    // answer_challenge writes answered and deadline only after reading, signing and parsing all
    // succeed, so a refusal leaves both at begin_login's values.
    EXPECT_FALSE(ready.core.login_attempt->answered);
    EXPECT_EQ(ready.core.login_attempt->deadline, 0);
    // The same ticket then succeeds, showing that the refused body changed neither the generation
    // nor the attempt.
    EXPECT_TRUE(answer_challenge(ready.core, *ticket, challenge_body(ready.address(), ready.now())));
  }
}

// The session answer's own rules. A refused answer leaves the answered attempt in place, so
// a good answer is still accepted afterwards.
TEST(AcceptSession, AnswerRules) {
  struct Case {
    const char* name;
    std::function<std::string(const ReadyCore&)> body;
    std::optional<CoreError> expected;  // none: accepted
  };
  // Builds a body for the fixture's address and an expiry of now + lifetime; checksummed swaps the
  // address for its mixed-case text.
  const auto with = [](std::string token, std::int64_t lifetime, bool checksummed = false) {
    return [=](const ReadyCore& r) {
      std::string address = r.address();
      if (checksummed) {
        // The checksummed text names the same account but differs from the ticket's address byte
        // for byte, which is how accept_session compares them, so ChecksummedAddress is refused.
        address = signer::checksummed_address_text(*signer::parse_lowercase_address(address));
      }
      return session_body(token, rfc3339(r.now() + lifetime), address);
    };
  };
  const CoreError invalid = WalletErrorCode::kInvalidSession;
  // The lifetime cases probe the bound now < expiresAt <= now + 1'830'000 at both ends. The token
  // cases break the 43-character [0-9A-Za-z_-] form either by length or by one character.
  const Case cases[] = {
      {"LongestLifetime", with(kTestToken, 1'830'000), std::nullopt},
      {"OneMillisecondLonger", with(kTestToken, 1'830'001), invalid},
      {"ExpiresNow", with(kTestToken, 0), invalid},
      {"AlreadyExpired", with(kTestToken, -1), invalid},
      {"ChecksummedAddress", with(kTestToken, 60'000, true), invalid},
      {"Token42", with(kTestToken.substr(1), 60'000), invalid},
      {"Token44", with(kTestToken + "A", 60'000), invalid},
      {"TokenWithEquals", with(kTestToken.substr(1) + "=", 60'000), invalid},
      {"TokenWithPlus", with("+" + kTestToken.substr(1), 60'000), invalid},
      {"OtherAddress",
       [](const ReadyCore& r) {
         // A well-formed address other than the wallet's, refused as kInvalidSession after the
         // body reads cleanly.
         return session_body(kTestToken, rfc3339(r.now() + 60'000), testing::test_address(0x22));
       },
       invalid},
      {"UnreadableExpiry",
       [](const ReadyCore& r) { return session_body(kTestToken, "tomorrow", r.address()); },
       signer::SignerError::kInvalidTimestamp},
      {"MissingField",
       [](const ReadyCore&) { return std::string(R"({"token":"x","address":"y"})"); },
       WalletErrorCode::kInvalidResponse},
      {"TooLarge",
       [](const ReadyCore& r) {
         std::string body = session_body(kTestToken, rfc3339(r.now() + 60'000), r.address());
         body.resize(kMaxResponseBytes + 1, ' ');
         return body;
       },
       WalletErrorCode::kResponseTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadyCore ready;
    auto ticket = begin_login(ready.core);
    ASSERT_TRUE(
        answer_challenge(ready.core, *ticket, challenge_body(ready.address(), ready.now())));
    auto result = accept_session(ready.core, *ticket, c.body(ready));
    if (!c.expected) {
      ASSERT_TRUE(result) << result.error();
      // Only LongestLifetime is accepted, so the stored expiry is the largest allowed, now +
      // 1'830'000.
      EXPECT_EQ(ready.core.session->expires_at, ready.now() + 1'830'000);
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), *c.expected);
    // Validity is checked before core.session is touched, so no session appears after any refusal.
    EXPECT_FALSE(ready.core.session.has_value());
    ASSERT_TRUE(ready.core.login_attempt.has_value());
    EXPECT_TRUE(ready.core.login_attempt->answered);
    // The answered attempt survived, so a good answer with the same ticket is still accepted.
    EXPECT_TRUE(accept_session(ready.core, *ticket,
                               session_body(kTestToken, rfc3339(ready.now() + 60'000),
                                            ready.address())));
  }
}

TEST(SessionToken, Form) {
  EXPECT_TRUE(is_session_token_form(kTestToken));
  // A token of underscores alone passes: the form checks only the length and the character set.
  EXPECT_TRUE(is_session_token_form(std::string(43, '_')));
  EXPECT_FALSE(is_session_token_form(std::string(43, '.')));
  // 42 letters plus one non-ASCII byte make 43 bytes; the length matches, but that byte falls
  // outside every allowed range.
  EXPECT_FALSE(is_session_token_form(std::string(42, 'a') + "\xC3"));
  // Fails on length, so no character is ever looked at.
  EXPECT_FALSE(is_session_token_form(""));
}

}  // namespace
}  // namespace orvex::core

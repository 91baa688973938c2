#include "core/ticket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "core/key_lifecycle.h"
#include "core/login.h"
#include "core/session_test_support.h"

namespace orvex::core {
namespace {

using namespace std::chrono_literals;
using testing::ReadyCore;
using testing::challenge_body;
using testing::kTestToken;
using testing::rfc3339;
using testing::session_body;

// Shorter than the idle limit, so that the session can expire while the wallet stays unlocked.
constexpr std::int64_t kSessionLifetime = 200'000;

TEST(MakeTicket, CopiesWhatIdentifiesTheState) {
  ReadyCore ready;
  ready.log_in();
  const Ticket ticket = make_ticket(ready.core, TicketKind::kOrvexRequest, "operation");
  EXPECT_EQ(ticket.instance_id, ready.core.instance_id);
  EXPECT_EQ(ticket.wallet_address, ready.address());
  EXPECT_EQ(ticket.kind, TicketKind::kOrvexRequest);
  EXPECT_EQ(ticket.parameter, "operation");
  EXPECT_EQ(ticket.generation, ready.core.generation);
  EXPECT_EQ(ticket.session_token.view(), kTestToken);
  EXPECT_TRUE(is_current_ticket(ready.core, ticket));
}

TEST(MakeTicketDeathTest, StopsWithoutASession) {
  ReadyCore ready;
  EXPECT_DEATH(make_ticket(ready.core, TicketKind::kProfile), "authenticated");
}

TEST(RequireSession, LockedComesBeforeLoginRequired) {
  ReadyCore ready;
  EXPECT_EQ(require_session(ready.core).error(), WalletErrorCode::kLoginRequired);
  EXPECT_EQ(profile_ticket(ready.core).error(), WalletErrorCode::kLoginRequired);
  ready.log_in();
  EXPECT_TRUE(require_session(ready.core));
  lock_wallet(ready.core);
  EXPECT_EQ(require_session(ready.core).error(), WalletErrorCode::kLocked);
  EXPECT_EQ(profile_ticket(ready.core).error(), WalletErrorCode::kLocked);
}

TEST(ProfileTicket, CarriesTheSessionTokenAndAppliesTheIdleRule) {
  ReadyCore ready;
  ready.log_in();
  auto ticket = profile_ticket(ready.core);
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket->kind, TicketKind::kProfile);
  EXPECT_EQ(ticket->session_token.view(), kTestToken);
  // An idle wallet locks on this very call, so the lock command starts no log-out for it.
  ready.clock->advance(300s);
  EXPECT_EQ(profile_ticket(ready.core).error(), WalletErrorCode::kLocked);
}

TEST(CheckTicket, ComparesInstanceGenerationAndAddress) {
  struct Case {
    const char* name;
    void (*spoil)(Ticket&);
  };
  const Case cases[] = {
      {"OtherInstance", [](Ticket& t) { t.instance_id = new_uuid_text(); }},
      {"OlderGeneration", [](Ticket& t) { t.generation -= 1; }},
      {"OtherAddress", [](Ticket& t) { t.wallet_address = testing::test_address(0x22); }},
      {"ChecksummedAddress",
       [](Ticket& t) {
         t.wallet_address =
             signer::checksummed_address_text(*signer::parse_lowercase_address(t.wallet_address));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadyCore ready;
    ready.log_in();
    auto ticket = profile_ticket(ready.core);
    ASSERT_TRUE(check_ticket(ready.core, *ticket));
    c.spoil(*ticket);
    EXPECT_EQ(check_ticket(ready.core, *ticket).error(), WalletErrorCode::kStaleTicket);
  }
}

TEST(EndTicketSession, EndsTheCurrentSession) {
  ReadyCore ready;
  ready.log_in();
  ready.core.orvex.balance = "5";
  const std::uint64_t generation = ready.core.generation;
  auto ticket = profile_ticket(ready.core);
  ASSERT_TRUE(end_ticket_session(ready.core, *ticket));
  EXPECT_FALSE(ready.core.session.has_value());
  EXPECT_FALSE(ready.core.orvex.balance.has_value());
  EXPECT_EQ(ready.core.generation, generation + 1);
  EXPECT_TRUE(is_unlocked(ready.core));
}

// A rejection that belongs to an older session never ends a newer one: neither a ticket of the
// replaced session nor the new session's own log-in ticket (which shares its generation but
// carries no token) may end it.
TEST(EndTicketSession, OlderTokenLeavesTheNewSessionAlive) {
  ReadyCore ready;
  ready.log_in();
  auto old_ticket = profile_ticket(ready.core);
  const std::string new_token = "ZYXWVUTSRQPONMLKJIHGFEDCBA_9876543210-abcde";
  const Ticket login_ticket = ready.log_in(new_token);
  ASSERT_TRUE(is_current_ticket(ready.core, login_ticket));

  EXPECT_EQ(end_ticket_session(ready.core, *old_ticket).error(), WalletErrorCode::kStaleTicket);
  EXPECT_EQ(end_ticket_session(ready.core, login_ticket).error(), WalletErrorCode::kStaleTicket);
  ASSERT_TRUE(ready.core.session.has_value());
  EXPECT_EQ(ready.core.session->token.view(), new_token);
}

// ---- A ticket made before any end of a session is never accepted again ----

using TicketOperation = std::function<CoreStatus(ReadyCore&, const Ticket&)>;

// Every operation that takes a ticket, each given answers it would otherwise accept, so that
// only the ticket's staleness can refuse them.
std::vector<std::pair<const char*, TicketOperation>> ticket_operations() {
  return {
      {"check_ticket", [](ReadyCore& r, const Ticket& t) { return check_ticket(r.core, t); }},
      {"end_ticket_session",
       [](ReadyCore& r, const Ticket& t) { return end_ticket_session(r.core, t); }},
      {"answer_challenge",
       [](ReadyCore& r, const Ticket& t) -> CoreStatus {
         auto verify = answer_challenge(r.core, t, challenge_body(r.address(), r.now()));
         if (!verify) return std::unexpected(verify.error());
         return {};
       }},
      {"accept_session",
       [](ReadyCore& r, const Ticket& t) {
         return accept_session(r.core, t,
                               session_body(kTestToken, rfc3339(r.now() + 60'000), r.address()));
       }},
  };
}

struct StaleEvent {
  const char* name;
  bool locks;         // the wallet is locked afterwards
  bool needs_session;  // only happens while a session exists
  void (*apply)(ReadyCore&);
};

const StaleEvent kStaleEvents[] = {
    {"Lock", true, false, [](ReadyCore& r) { lock_wallet(r.core); }},
    {"UnlockStart", true, false,
     [](ReadyCore& r) {
       testing::write_file(r.folder / "wallet.json", "{}");  // read, never decrypted here
       EXPECT_TRUE(begin_unlock(r.core));
     }},
    {"LoginStart", false, false, [](ReadyCore& r) { EXPECT_TRUE(begin_login(r.core)); }},
    {"SessionExpiry", false, true,
     [](ReadyCore& r) {
       r.clock->advance(std::chrono::milliseconds(kSessionLifetime));
       touch_activity(r.core);
       EXPECT_FALSE(r.core.session.has_value());
     }},
    {"TicketSessionEnd", false, true,
     [](ReadyCore& r) {
       auto other = profile_ticket(r.core);
       EXPECT_TRUE(other && end_ticket_session(r.core, *other));
     }},
};

// After the event every operation refuses the earlier ticket: "LOCKED" while the wallet is
// locked, and once it is unlocked again "STALE_TICKET" (before any check of kind, attempt or
// session).
void expect_refused_after(const StaleEvent& event, ReadyCore& ready, const Ticket& ticket) {
  event.apply(ready);
  if (event.locks) {
    for (const auto& [name, operation] : ticket_operations()) {
      SCOPED_TRACE(name);
      auto result = operation(ready, ticket);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), WalletErrorCode::kLocked);
    }
    testing::install_test_key(ready.core, testing::test_signer());
  }
  for (const auto& [name, operation] : ticket_operations()) {
    SCOPED_TRACE(name);
    auto result = operation(ready, ticket);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), WalletErrorCode::kStaleTicket);
  }
}

TEST(StaleTickets, SessionTicketAfterEachEnd) {
  for (const StaleEvent& event : kStaleEvents) {
    SCOPED_TRACE(event.name);
    ReadyCore ready;
    ready.log_in(kTestToken, kSessionLifetime);
    auto ticket = profile_ticket(ready.core);
    ASSERT_TRUE(check_ticket(ready.core, *ticket));
    expect_refused_after(event, ready, *ticket);
  }
}

TEST(StaleTickets, OpenLoginTicketAfterEachEnd) {
  for (const StaleEvent& event : kStaleEvents) {
    if (event.needs_session) continue;  // a log-in in progress has no session to end
    SCOPED_TRACE(event.name);
    ReadyCore ready;
    auto ticket = begin_login(ready.core);
    ASSERT_TRUE(ticket);
    expect_refused_after(event, ready, *ticket);
  }
}

TEST(StaleTickets, AnsweredLoginTicketAfterEachEnd) {
  for (const StaleEvent& event : kStaleEvents) {
    if (event.needs_session) continue;
    SCOPED_TRACE(event.name);
    ReadyCore ready;
    auto ticket = begin_login(ready.core);
    ASSERT_TRUE(
        answer_challenge(ready.core, *ticket, challenge_body(ready.address(), ready.now())));
    expect_refused_after(event, ready, *ticket);
  }
}

}  // namespace
}  // namespace orvex::core

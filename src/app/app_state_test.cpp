// The shared state's guards: the update gate and its edges, the poisoning wallet-core mutex,
// the snapshot rule, the generation-checked steps and the service-rejection intercept.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/testing/headless_host.h"
#include "core/key_lifecycle.h"
#include "core/test_support.h"
#include "signer/hash.h"

namespace orvex::app {
namespace {

using testing::HeadlessHost;

// The largest 64-bit value; an exclusive hold leaves the gate counter at exactly this value.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// From kMax - 2 one shared count still succeeds and lands on kMax - 1. From there, and from kMax,
// a shared acquire returns UPDATE_IN_PROGRESS and leaves the counter unchanged.
TEST(UpdateGate, SharedCountsStopBelowTheExclusiveValue) {
  auto gate = std::make_shared<UpdateGate>();
  gate->counter.store(kMax - 2);  // 2^64 - 3: one more count may still be taken
  auto last = acquire_update_shared(gate);
  ASSERT_TRUE(last);
  EXPECT_EQ(gate->counter.load(), kMax - 1);
  // 2^64 - 2 and 2^64 - 1 both refuse and change nothing.
  EXPECT_EQ(acquire_update_shared(gate).error().text(), "UPDATE_IN_PROGRESS");
  EXPECT_EQ(gate->counter.load(), kMax - 1);
  // Releasing gives back exactly one count, from kMax - 1 to kMax - 2, which shows the refused
  // acquire took nothing.
  last->release();
  EXPECT_EQ(gate->counter.load(), kMax - 2);
  // kMax, the value an exclusive hold sets, also refuses a shared count without changing it.
  gate->counter.store(kMax);
  EXPECT_EQ(acquire_update_shared(gate).error().text(), "UPDATE_IN_PROGRESS");
  EXPECT_EQ(gate->counter.load(), kMax);
}

// An exclusive acquire succeeds only at counter 0. A shared guard moved out of its scope keeps its
// count until the object holding it is destroyed, even when that happens on another thread.
TEST(UpdateGate, ExclusiveOnlyWhenFreeAndSharedCountsOutliveTheirTaker) {
  auto gate = std::make_shared<UpdateGate>();
  std::optional<UpdateSharedGuard> handed;
  {
    auto count = acquire_update_shared(gate);
    ASSERT_TRUE(count);
    handed.emplace(std::move(*count));  // handed over: the taker's scope ends, the count stays
  }
  EXPECT_EQ(gate->counter.load(), 1u);
  // With one shared count out, the exclusive acquire fails with UPDATE_BUSY and leaves the counter
  // at 1 rather than partly claiming it.
  EXPECT_EQ(acquire_update_exclusive(gate).error().text(), "UPDATE_BUSY");
  EXPECT_EQ(gate->counter.load(), 1u);
  // Released on another thread, as a task that inherited it does.
  std::thread([&] { handed.reset(); }).join();
  EXPECT_EQ(gate->counter.load(), 0u);
  {
    // From 0, the exclusive hold sets the counter to kMax; while it is held both kinds of acquire
    // fail, and leaving the scope returns the counter to 0.
    auto exclusive = acquire_update_exclusive(gate);
    ASSERT_TRUE(exclusive);
    EXPECT_EQ(gate->counter.load(), kMax);
    EXPECT_FALSE(acquire_update_shared(gate));
    EXPECT_FALSE(acquire_update_exclusive(gate));
  }
  EXPECT_EQ(gate->counter.load(), 0u);
}

// Four threads each take and drop 2000 shared counts while a fifth takes 2000 exclusive holds.
// Seeing kMax under a shared count, or anything but kMax under an exclusive hold, is counted as a
// clash.
TEST(UpdateGate, ConcurrentCountsBalanceAndNeverMeetAnExclusiveHold) {
  auto gate = std::make_shared<UpdateGate>();
  std::atomic<int> exclusive_while_shared{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        auto count = acquire_update_shared(gate);
        // The shared guard lives only for this iteration, so each count is released before the
        // next acquire.
        if (count && gate->counter.load() == kMax) ++exclusive_while_shared;
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 2000; ++i) {
      if (auto exclusive = acquire_update_exclusive(gate)) {
        if (gate->counter.load() != kMax) ++exclusive_while_shared;
      }
    }
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(exclusive_while_shared.load(), 0);
  // With every guard gone, the counts must balance exactly back to 0.
  EXPECT_EQ(gate->counter.load(), 0u);
}

// Once a holder throws out of with_core, the mutex stays poisoned: each core command answers
// CORE_UNAVAILABLE, yet the dispatcher keeps serving calls.
TEST(CoreMutex, AnExceptionEscapingAHolderPoisonsForGoodButTheProcessGoesOn) {
  HeadlessHost harness;
  // This first call succeeds, so the later failures come from the poisoning alone.
  ASSERT_TRUE(harness.call("wallet_state").ok());
  EXPECT_THROW(harness.with_core([](CoreState&) { throw std::runtime_error("holder failed"); }),
               std::runtime_error);
  EXPECT_TRUE(harness.host().core_mutex.poisoned());

  // Read before the commands run, so that the single bump by wallet_lock can be checked.
  const auto generation = harness.host().action_generation.load();
  for (const char* command : {"wallet_state", "wallet_lock", "wallet_activity", "wallet_copy_address"}) {
    SCOPED_TRACE(command);
    auto reply = harness.call(command);
    EXPECT_EQ(reply.code(), "CORE_UNAVAILABLE");
  }
  // Given a well-formed operationId, so the refusal it gets is the poisoning one rather than an
  // argument error.
  EXPECT_EQ(harness.call("wallet_open_explorer", R"({"operationId":"x"})").code(), "CORE_UNAVAILABLE");
  // wallet_lock advanced the generation before it found the mutex poisoned.
  EXPECT_EQ(harness.host().action_generation.load(), generation + 1);
  // The emitter (as the one-second ticker uses it) emits nothing.
  emit_wallet_state(harness.events, harness.host());
  EXPECT_EQ(harness.events.count(), 0u);
  // Every gate count was given back.
  EXPECT_EQ(harness.host().update_gate->counter.load(), 0u);
}

// Poisoning follows an exception that leaves a holder, not any exception seen while the lock is
// held.
TEST(CoreMutex, AHolderThatReturnsNormallyDoesNotPoison) {
  HeadlessHost harness;
  try {
    // An exception thrown and caught inside the hold is not one escaping it.
    harness.with_core([](CoreState&) {
      try {
        throw std::runtime_error("handled");
      } catch (const std::runtime_error&) {
      }
    });
  } catch (...) {
    FAIL();
  }
  EXPECT_FALSE(harness.host().core_mutex.poisoned());
  // A guard taken while another exception is already in flight is not poisoned by it.
  try {
    throw std::runtime_error("outer");
  } catch (...) {
    // Takes and drops the core lock from a destructor that runs while the inner exception is
    // unwinding, inside the handler of the outer one. No exception escapes the guard's own hold,
    // so the guard must stay unpoisoned.
    struct Unwinder {
      AppState* host;
      ~Unwinder() { (void)lock_core(*host); }
    };
    try {
      Unwinder u{&harness.host()};
      throw std::runtime_error("inner");
    } catch (...) {
    }
  }
  EXPECT_FALSE(harness.host().core_mutex.poisoned());
}

// Four threads each take 50 snapshots directly while the main thread takes 50 through the
// dispatcher. Each caller must see increasing revisions, and all of them together must be unique.
TEST(Snapshot, RevisionsAreUniqueAndConsecutiveUnderConcurrentCallers) {
  HeadlessHost harness;
  constexpr int kThreads = 4;
  constexpr int kEach = 50;
  std::vector<std::vector<std::uint64_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto snapshot = wallet_state_snapshot(harness.host());
        ASSERT_TRUE(snapshot);
        seen[t].push_back(snapshot->revision);
      }
    });
  }
  // The main thread calls through the dispatcher meanwhile.
  std::vector<std::uint64_t> dispatched;
  for (int i = 0; i < kEach; ++i) dispatched.push_back(harness.call("wallet_state").value().at("revision"));
  for (auto& t : threads) t.join();

  std::set<std::uint64_t> all(dispatched.begin(), dispatched.end());
  EXPECT_TRUE(std::is_sorted(dispatched.begin(), dispatched.end()));
  for (const auto& list : seen) {
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    all.insert(list.begin(), list.end());
  }
  // (4 + 1) * 50 = 250 snapshots. A set of 250 distinct values whose smallest is 1 and largest is
  // 250 can only be exactly 1 through 250.
  const std::size_t total = (kThreads + 1) * kEach;
  ASSERT_EQ(all.size(), total);  // no revision handed out twice
  EXPECT_EQ(*all.begin(), 1u);
  EXPECT_EQ(*all.rbegin(), total);  // and none skipped
}

// lastSyncAt and syncError are shown only while the session is authenticated. Locking clears them
// from the core state itself, not only from the reply.
TEST(Snapshot, SyncValuesSurviveOnlyWhileAuthenticated) {
  auto clock = core::testing::make_fake_clock();
  HeadlessHost harness(testing::with_clock(clock));
  const auto now = clock->wall_millis();
  harness.with_core([&](CoreState& s) {
    core::testing::install_test_key(s.core, core::testing::test_signer());
    // The session ends 600000 ms after the fake clock's current time, so it stays valid throughout
    // the test.
    core::testing::start_test_session(s.core, now + 600'000);
    s.last_sync_at = 123;
    s.sync_error = "API_UNAVAILABLE";
  });
  auto authenticated = harness.call("wallet_state").value();
  EXPECT_EQ(authenticated.at("wallet").at("authenticated"), true);
  EXPECT_EQ(authenticated.at("lastSyncAt"), 123);
  EXPECT_EQ(authenticated.at("syncError"), "API_UNAVAILABLE");

  // wallet_lock replies with the resulting state, and both sync values come back null.
  auto locked = harness.call("wallet_lock").value();
  EXPECT_TRUE(locked.at("lastSyncAt").is_null());
  EXPECT_TRUE(locked.at("syncError").is_null());
  // The clearing is permanent: a new session shows null until a refresh stores a value.
  harness.with_core([&](CoreState& s) {
    EXPECT_FALSE(s.last_sync_at);
    EXPECT_FALSE(s.sync_error);
    core::testing::install_test_key(s.core, core::testing::test_signer());
    core::testing::start_test_session(s.core, now + 600'000);
  });
  auto again = harness.call("wallet_state").value();
  EXPECT_EQ(again.at("wallet").at("authenticated"), true);
  EXPECT_TRUE(again.at("lastSyncAt").is_null());
  ASSERT_TRUE(harness.runtime().wait_idle());
}

// The unlock runs in two steps, and each step checks the action generation. When the window is
// destroyed between them, the finish step refuses with STALE_ACTION, leaves the wallet locked and
// wipes the decrypted key it was given.
TEST(GuardedSteps, AStaleGenerationTouchesNothingAndWipesTheUnlockKey) {
  HeadlessHost harness;
  const records::SecretString password_text("correct horse battery");
  harness.with_core([&](CoreState& s) {
    ASSERT_TRUE(core::create_wallet(s.core, records::SecretString(password_text.view())));
    core::lock_wallet(s.core);
  });
  // As wallet_unlock does: bump, record, begin.
  const std::uint64_t g = harness.host().action_generation.fetch_add(1) + 1;
  auto handle = begin_unlock_guarded(harness.host(), g);
  ASSERT_TRUE(handle) << handle.error();
  // Decryption runs between the two guarded steps, on the handle the begin step returned.
  core::UnlockResult result = core::decrypt_for_unlock(std::move(*handle), records::SecretString(password_text.view()));
  ASSERT_TRUE(result.outcome.has_value());

  // The window closes between the two steps.
  harness.backend().on_window_event("main", WindowEvent::kDestroyed);
  auto finished = finish_unlock_guarded(harness.host(), g, std::move(result));
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().text(), "STALE_ACTION");
  // The decrypted key was wiped: it signs nothing.
  ASSERT_TRUE(result.outcome.has_value());
  EXPECT_FALSE(result.outcome->sign_digest(signer::keccak256(std::string_view("x"))).has_value());
  auto state = harness.call("wallet_state").value();
  EXPECT_EQ(state.at("wallet").at("locked"), true);
  EXPECT_EQ(state.at("wallet").at("hasWallet"), true);

  // Stale before the first step as well.
  EXPECT_EQ(begin_unlock_guarded(harness.host(), g).error().text(), "STALE_ACTION");
  EXPECT_EQ(begin_login_guarded(harness.host(), g).error().text(), "STALE_ACTION");
}

// Close requests, focus and other window events leave the generation alone; only kDestroyed
// advances it, by one.
TEST(GuardedSteps, OnlyTheDestroyedEventSupersedes) {
  HeadlessHost harness;
  const auto before = harness.host().action_generation.load();
  for (auto event : {WindowEvent::kCloseRequested, WindowEvent::kFocused, WindowEvent::kOther}) {
    harness.backend().on_window_event("main", event);
  }
  EXPECT_EQ(harness.host().action_generation.load(), before);
  // It acts even while an update installation holds the gate, and emits nothing.
  harness.host().update_gate->counter.store(kGateExclusive);
  harness.backend().on_window_event("main", WindowEvent::kDestroyed);
  EXPECT_EQ(harness.host().action_generation.load(), before + 1);
  EXPECT_EQ(harness.events.count(), 0u);
  harness.host().update_gate->counter.store(0);
}

// Any 401 ends the session whatever its error code, while a 403 ends it only with
// kWalletUnregistered. A 403 with another code, the unregistered code with status 400, and status
// 0 all leave the session. Every case returns the error's own code text.
TEST(InterceptUnregistered, EndsTheCurrentSessionOnlyFor401AndUnregistered403) {
  struct Case {
    api::ApiError error;
    bool ends;
  };
  using api::ApiErrorCode;
  const Case cases[] = {
      {{ApiErrorCode::kSessionExpired, 401}, true},
      {{ApiErrorCode::kRateLimited, 401}, true},  // 401 whatever the code
      {{ApiErrorCode::kWalletUnregistered, 403}, true},
      {{ApiErrorCode::kAccessDenied, 403}, false},
      {{ApiErrorCode::kWalletUnregistered, 400}, false},
      {{ApiErrorCode::kApiUnavailable, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.status);
    auto clock = core::testing::make_fake_clock();
    // A fresh harness per case, so each case starts from its own logged-in session.
    HeadlessHost harness(testing::with_clock(clock));
    std::optional<core::Ticket> ticket;
    harness.with_core([&](CoreState& s) {
      core::testing::install_test_key(s.core, core::testing::test_signer());
      core::testing::start_test_session(s.core, clock->wall_millis() + 600'000);
      // The ticket records the session that the request was made under.
      ticket.emplace(core::make_ticket(s.core, core::TicketKind::kProfile));
    });
    AppError code = intercept_unregistered(harness.host(), *ticket, c.error);
    EXPECT_EQ(code.text(), c.error.code_text());
    harness.with_core([&](CoreState& s) { EXPECT_EQ(s.core.session.has_value(), !c.ends); });
  }
}

// A rejection acts only on the session its ticket was made under: once the token has been
// replaced, a 401 for the old ticket leaves the current session in place.
TEST(InterceptUnregistered, ARejectionOfAnOlderSessionLeavesTheNewOne) {
  auto clock = core::testing::make_fake_clock();
  HeadlessHost harness(testing::with_clock(clock));
  std::optional<core::Ticket> old_ticket;
  harness.with_core([&](CoreState& s) {
    core::testing::install_test_key(s.core, core::testing::test_signer());
    core::testing::start_test_session(s.core, clock->wall_millis() + 600'000);
    old_ticket.emplace(core::make_ticket(s.core, core::TicketKind::kProfile));
    // A new session with another token replaces it.
    s.core.session->token.assign(std::string(43, 'b'));
  });
  (void)intercept_unregistered(harness.host(), *old_ticket, {api::ApiErrorCode::kSessionExpired, 401});
  harness.with_core([&](CoreState& s) { EXPECT_TRUE(s.core.session.has_value()); });
}

}  // namespace
}  // namespace orvex::app

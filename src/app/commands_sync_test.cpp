// The commands answered inside the dispatcher, on the headless host, and the exactly-once
// answer of calls that run as tasks.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/logout_task.h"
#include "app/refresh.h"
#include "app/timers.h"
#include "app/testing/headless_host.h"
#include "config/permissions.h"
#include "core/orvex_test_support.h"
#include "core/test_support.h"
#include "tls_test_server.h"

namespace orvex::app {
namespace {

using testing::HeadlessHost;
using testing::parse_reply;
using orvex::testing::TlsTestServer;

constexpr std::string_view kConfirmedId = "11111111-2222-4333-8444-555555555555";
const std::string kHash = "0x" + std::string(64, 'a');

// A wallet unlocked (key 0x11..) and logged in with the token of 43 'a', on a fake clock.
void log_in(HeadlessHost& harness, const std::shared_ptr<core::testing::FakeClock>& clock) {
  harness.with_core([&](CoreState& s) {
    core::testing::install_test_key(s.core, core::testing::test_signer());
    core::testing::start_test_session(s.core, clock->wall_millis() + 600'000);
  });
}

// The product-token view made ready, with the given history.
void set_history(HeadlessHost& harness, std::vector<records::OperationV> history) {
  harness.with_core([&](CoreState& s) {
    s.core.orvex.profile = core::testing::orvex_profile(*s.core.wallet_address);
    s.core.orvex.balance = "10000";
    s.core.orvex.history = std::move(history);
  });
}

records::OperationV operation(std::string_view id, records::OperationStatus status,
                              std::optional<std::string> hash) {
  records::OperationV op;
  op.operation_id = std::string(id);
  op.status = status;
  op.from = core::testing::test_address();
  op.recipient = core::testing::test_address(0x22);
  op.amount = "10000";
  op.created_at = "2026-01-01T00:00:00Z";
  op.updated_at = "2026-01-01T00:00:00Z";
  op.transaction_hash = std::move(hash);
  return op;
}

std::uint64_t revision_now(HeadlessHost& harness) {
  std::uint64_t revision = 0;
  harness.with_core([&](CoreState& s) { revision = s.revision; });
  return revision;
}

// Calls a command that builds one snapshot on its way, whatever it answers. Every snapshot
// built takes the next revision, so the revision moves on by exactly one.
testing::Reply call_building_one_snapshot(HeadlessHost& harness, std::string_view command,
                                          std::string_view args = "{}") {
  const std::uint64_t before = revision_now(harness);
  testing::Reply reply = harness.call(command, args);
  EXPECT_EQ(revision_now(harness), before + 1) << command << " answered " << reply.text;
  return reply;
}

TEST(WalletCommands, EveryWalletCommandButStateRefusesWhileAnInstallationHoldsTheGate) {
  auto clock = core::testing::make_fake_clock();
  HeadlessHost harness(testing::with_clock(clock));
  log_in(harness, clock);
  harness.host().update_gate->counter.store(kGateExclusive);
  const auto generation = harness.host().action_generation.load();
  const auto revision = revision_now(harness);
  struct Case {
    const char* command;
    const char* args;
    // "" for the shell's argument error, which comes before the gate is even asked.
    const char* code = "UPDATE_IN_PROGRESS";
  };
  const std::string input = R"({"input":{"kind":"private","recipient":")" + core::testing::test_address(0x22) +
                            R"(","amount":"1"}})";
  for (const Case& c : {Case{"wallet_lock", "{}"}, Case{"wallet_activity", "{}"},
                        Case{"wallet_copy_address", "{}"}, Case{"wallet_open_explorer", R"({"operationId":"x"})"},
                        Case{"wallet_confirm", R"({"draftId":"x"})"}, Case{"wallet_refresh", "{}"},
                        Case{"wallet_prepare", input.c_str()}, Case{"wallet_cancel_draft", R"({"draftId":"x"})"},
                        Case{"wallet_open_explorer", R"({"operationId":7})", ""},
                        Case{"wallet_confirm", "{}", ""}, Case{"wallet_cancel_draft", R"({"draftId":null})", ""},
                        Case{"wallet_prepare", R"({"input":["private",null,"0x22"]})", ""}}) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    const auto reply = harness.call(c.command, c.args);
    ASSERT_FALSE(reply.ok()) << reply.text;
    if (*c.code == '\0') {
      EXPECT_TRUE(reply.error().is_string()) << reply.text;
    } else {
      EXPECT_EQ(reply.code(), c.code);
    }
  }
  // Nothing changed: still unlocked, no snapshot built, no generation bump, no event.
  EXPECT_EQ(harness.host().action_generation.load(), generation);
  EXPECT_EQ(revision_now(harness), revision);
  EXPECT_EQ(harness.events.count(), 0u);
  EXPECT_EQ(harness.host().update_gate->counter.load(), kGateExclusive);
  auto state = harness.call("wallet_state");
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(state.value().at("wallet").at("locked"), false);
}

TEST(WalletLock, OnALockedWalletAnswersAFreshSnapshotEmitsItAndStartsNoLogOut) {
  HeadlessHost harness;
  const auto revision = revision_now(harness);
  auto reply = call_building_one_snapshot(harness, "wallet_lock");
  ASSERT_TRUE(reply.ok()) << reply.text;
  EXPECT_EQ(reply.value().at("revision"), revision + 1);
  auto events = harness.events.events_named("wallet-state");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(events[0].payload), reply.value());
  EXPECT_EQ(harness.runtime().live_tasks(), 0u);
  EXPECT_EQ(harness.host().update_gate->counter.load(), 0u);
  EXPECT_EQ(harness.host().action_generation.load(), 1u);
  // An emission failure is ignored.
  harness.events.set_failing(true);
  EXPECT_TRUE(harness.call("wallet_lock").ok());
}

TEST(WalletLock, WhileLoggedInEmitsBeforeReplyingAndLogsOutWithTheOldToken) {
  auto& server = TlsTestServer::instance();
  (void)server.report();
  server.script(nlohmann::json::array({{{"status", 200}, {"body", "{}"}}}));
  auto clock = core::testing::make_fake_clock();
  HeadlessHost harness({.base_url = server.url(), .ca_file = server.ca_file(), .clock = clock, .timers = nullptr, .threads = 3});
  log_in(harness, clock);

  // Record emissions and the reply in one sequence.
  std::mutex mutex;
  std::vector<std::string> sequence;
  struct SequenceSink final : platform::EventSink {
    std::mutex* mutex;
    std::vector<std::string>* sequence;
    bool emit(std::string_view event, std::string_view) override {
      std::lock_guard lock(*mutex);
      sequence->push_back("event " + std::string(event));
      return true;
    }
    void release_typed_text() override {
      std::lock_guard lock(*mutex);
      sequence->push_back("release typed text");
    }
  } sink;
  sink.mutex = &mutex;
  sink.sequence = &sequence;
  Backend backend(Shell{harness.runtime(), sink, harness.clipboard, harness.links, harness.dialogs},
                  config::wallet_permissions());
  backend.manage(harness.shared_host());
  PageMessage message{"main", "orvex://localhost", true,
                      records::SecretString(R"({"command":"wallet_lock","args":{}})")};
  std::string reply_text;
  backend.handle_page_message(std::move(message), [&](std::string reply) {
    std::lock_guard lock(mutex);
    sequence.push_back("reply");
    reply_text = std::move(reply);
  });
  // The page shows the locked wallet before the view lets go of what was typed in it.
  ASSERT_EQ(sequence, (std::vector<std::string>{"event wallet-state", "release typed text", "reply"}));
  auto reply = parse_reply(reply_text);
  EXPECT_EQ(reply.value().at("wallet").at("locked"), true);
  EXPECT_EQ(reply.value().at("wallet").at("authenticated"), false);

  ASSERT_TRUE(server.await_requests(1));
  ASSERT_TRUE(harness.runtime().wait_idle());
  auto report = server.report();
  ASSERT_EQ(report.at("requests").size(), 1u);
  const auto& request = report.at("requests")[0];
  EXPECT_EQ(request.at("method"), "POST");
  EXPECT_EQ(request.at("path"), "/v1/auth/logout");
  EXPECT_EQ(orvex::testing::from_hex(request.at("body_hex").get<std::string>()), "{}");
  bool bearer = false;
  for (const auto& header : request.at("headers")) {
    if (header[0] == "authorization") bearer = header[1] == "Bearer " + std::string(43, 'a');
  }
  EXPECT_TRUE(bearer);
  EXPECT_EQ(harness.host().update_gate->counter.load(), 0u);
  // The wallet core forgot the session before the log-out was sent.
  harness.with_core([](CoreState& s) { EXPECT_FALSE(s.core.session); });
}

// The connection that carried the log-out (and the session's token) is closed once the log-out
// is done: the next request, whatever it is, has to connect anew.
TEST(WalletLock, TheLogOutClosesTheConnectionsThatCarriedTheSession) {
  auto& server = TlsTestServer::instance();
  (void)server.report();
  server.script(nlohmann::json::array({{{"status", 200}, {"body", "{}"}}}));
  auto clock = core::testing::make_fake_clock();
  HeadlessHost harness({.base_url = server.url(), .ca_file = server.ca_file(), .clock = clock, .timers = nullptr, .threads = 3});
  log_in(harness, clock);
  ASSERT_TRUE(harness.call("wallet_lock").ok());
  ASSERT_TRUE(server.await_requests(1));
  ASSERT_TRUE(harness.runtime().wait_idle());
  EXPECT_EQ(server.report().at("connections").at("good"), 1);

  server.script(nlohmann::json::array({{{"status", 200}, {"body", "next"}}}));
  asio::io_context context;
  std::optional<api::ApiResult> next;
  asio::co_spawn(context, api::api_get(*harness.host().api, "/v1/orvex/profile"),
                 [&](std::exception_ptr, api::ApiResult result) { next = std::move(result); });
  context.run();
  ASSERT_TRUE(next.has_value() && next->has_value());
  EXPECT_EQ(server.report().at("connections").at("good"), 1);
}

// A session that the idle rule ends is not logged out, but the ticker's next turn closes the
// kept connections that carried its token: the next request, whatever it is, connects anew.
TEST(StateTicker, ASessionEndedByTheIdleRuleClosesTheConnectionsThatCarriedIt) {
  auto& server = TlsTestServer::instance();
  (void)server.report();
  server.script(nlohmann::json::array({{{"status", 200}, {"body", "one"}}, {{"status", 200}, {"body", "two"}}}));
  auto clock = core::testing::make_fake_clock();
  // Owned by the harness's runtime alone, so the ticker still asleep is dropped with it.
  auto owned_timers = std::make_shared<VirtualTimers>();
  VirtualTimers* const timers = owned_timers.get();
  HeadlessHost harness({.base_url = server.url(), .ca_file = server.ca_file(), .clock = clock,
                     .timers = std::move(owned_timers), .threads = 3});
  log_in(harness, clock);
  asio::co_spawn(harness.runtime().executor(), state_ticker_task(harness.backend().app(), harness.shared_host()),
                 asio::detached);
  ASSERT_TRUE(timers->wait_for_sleepers(1));
  const auto request = [&] {
    asio::io_context context;
    std::optional<api::ApiResult> answer;
    asio::co_spawn(context, api::api_get(*harness.host().api, "/v1/orvex/profile"),
                   [&](std::exception_ptr, api::ApiResult result) { answer = std::move(result); });
    context.run();
    return answer.has_value() && answer->has_value();
  };
  const auto tick = [&] {
    timers->advance(std::chrono::seconds(1));
    return timers->wait_for_sleepers(1);  // the turn is over once the ticker sleeps again
  };

  ASSERT_TRUE(request());
  ASSERT_TRUE(tick());
  // Still logged in: the ticker leaves the connection open and the next request reuses it.
  ASSERT_TRUE(request());
  EXPECT_EQ(server.report().at("connections").at("good"), 1);
  EXPECT_EQ(harness.events.typed_text_releases(), 0u);

  clock->advance(core::kIdleLimit);
  ASSERT_TRUE(tick());
  harness.with_core([](CoreState& s) {
    EXPECT_FALSE(s.core.key);
    EXPECT_FALSE(s.core.session);
  });
  // The idle rule locked the wallet: the web view lets go of what was typed, once; the turns
  // after it, on a wallet that stays locked, do not ask again.
  EXPECT_EQ(harness.events.typed_text_releases(), 1u);
  ASSERT_TRUE(tick());
  EXPECT_EQ(harness.events.typed_text_releases(), 1u);
  server.script(nlohmann::json::array({{{"status", 200}, {"body", "three"}}}));
  ASSERT_TRUE(request());
  // A report counts what arrived since the previous one: one new connection, and no log-out.
  auto report = server.report();
  EXPECT_EQ(report.at("connections").at("good"), 1);
  ASSERT_EQ(report.at("requests").size(), 1u);
  EXPECT_EQ(report.at("requests")[0].at("path"), "/v1/orvex/profile");
}

// A loopback TCP listener that accepts one connection and holds it open until told, so a
// request can be kept in flight for as long as a test needs.
class HeldListener {
 public:
  HeldListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 4) != 0) {
      throw std::runtime_error("listen failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~HeldListener() {
    if (client_ >= 0) ::close(client_);
    ::close(fd_);
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // Blocks until the client connects (an event, not a timed wait).
  void accept_one() { client_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }
  // Hangs up: the client's request fails at once.
  void hang_up() {
    ::close(client_);
    client_ = -1;
  }

 private:
  int fd_ = -1;
  int client_ = -1;
  std::uint16_t port_ = 0;
};

TEST(WalletLock, TheLogOutHoldsTheGateCountUntilItsRequestEnds) {
  HeldListener listener;
  auto clock = core::testing::make_fake_clock();
  HeadlessHost harness({.base_url = listener.url(), .ca_file = "", .clock = clock, .timers = nullptr, .threads = 3});
  log_in(harness, clock);
  ASSERT_TRUE(harness.call("wallet_lock").ok());
  listener.accept_one();
  // The request is in flight: an installation is refused.
  EXPECT_EQ(acquire_update_exclusive(harness.host().update_gate).error().text(), "UPDATE_BUSY");
  EXPECT_EQ(harness.host().update_gate->counter.load(), 1u);
  listener.hang_up();
  ASSERT_TRUE(harness.runtime().wait_idle());
  // The failure was dropped, the count released.
  EXPECT_EQ(harness.host().update_gate->counter.load(), 0u);
  EXPECT_TRUE(acquire_update_exclusive(harness.host().update_gate).has_value());
  EXPECT_EQ(harness.runtime().abnormal_ends(), 0u);
}

TEST(WalletActivity, LockedWalletAnswersLockedAndNoCallBuildsASnapshot) {
  auto clock = core::testing::make_fake_clock();
  HeadlessHost harness(testing::with_clock(clock));
  const auto revision = revision_now(harness);
  EXPECT_EQ(harness.call("wallet_activity").code(), "LOCKED");
  log_in(harness, clock);
  clock->advance(std::chrono::seconds(200));
  auto reply = harness.call("wallet_activity");
  ASSERT_TRUE(reply.ok());
  EXPECT_TRUE(reply.value().is_null());
  harness.with_core([&](CoreState& s) {
    EXPECT_EQ(s.core.last_activity_wall, clock->wall_millis());
    EXPECT_EQ(s.core.last_activity_monotonic, clock->elapsed());
  });
  // 200 s more: still unlocked because the activity reset the idle time.
  clock->advance(std::chrono::seconds(200));
  EXPECT_TRUE(harness.call("wallet_activity").ok());
  EXPECT_EQ(revision_now(harness), revision);
  EXPECT_EQ(harness.events.count(), 0u);
  EXPECT_EQ(harness.host().update_gate->counter.load(), 0u);
}

TEST(WalletCopyAddress, CopiesAKnownAddressEvenWhileLocked) {
  auto clock = core::testing::make_fake_clock();
  HeadlessHost harness(testing::with_clock(clock));
  // The snapshot is built (and its revision taken) before the address is looked at.
  EXPECT_EQ(call_building_one_snapshot(harness, "wallet_copy_address").code(), "NO_WALLET");

  log_in(harness, clock);
  ASSERT_TRUE(harness.call("wallet_lock").ok());  // locked: only the address is known
  ASSERT_TRUE(harness.runtime().wait_idle());
  auto reply = call_building_one_snapshot(harness, "wallet_copy_address");
  ASSERT_TRUE(reply.ok()) << reply.text;
  EXPECT_TRUE(reply.value().is_null());
  EXPECT_EQ(harness.clipboard.texts(), std::vector<std::string>{core::testing::test_address()});

  harness.clipboard.set_failing(true);
  EXPECT_EQ(call_building_one_snapshot(harness, "wallet_copy_address").code(), "CLIPBOARD_FAILED");
  EXPECT_EQ(harness.host().update_gate->counter.load(), 0u);
}

TEST(WalletOpenExplorer, OpensOnlyAConfirmedOperationsWellFormedHash) {
  using records::OperationStatus;
  struct Case {
    const char* name;
    std::optional<std::string> hash;
    OperationStatus status;
    bool opens;
  };
  const Case cases[] = {
      {"lower-case hash", kHash, OperationStatus::kConfirmed, true},
      {"mixed-case digits", "0x" + std::string(32, 'A') + std::string(32, 'f'), OperationStatus::kConfirmed, true},
      {"upper-case X", "0X" + std::string(64, 'a'), OperationStatus::kConfirmed, false},
      {"65 characters", "0x" + std::string(63, 'a'), OperationStatus::kConfirmed, false},
      {"67 characters", "0x" + std::string(65, 'a'), OperationStatus::kConfirmed, false},
      {"not hexadecimal", "0x" + std::string(63, 'a') + "g", OperationStatus::kConfirmed, false},
      {"no hash", std::nullopt, OperationStatus::kConfirmed, false},
      {"not confirmed", kHash, OperationStatus::kSubmitted, false},
      {"failed", kHash, OperationStatus::kFailed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = core::testing::make_fake_clock();
    HeadlessHost harness(testing::with_clock(clock));
    log_in(harness, clock);
    set_history(harness, {operation(kConfirmedId, c.status, c.hash)});
    auto reply = call_building_one_snapshot(harness, "wallet_open_explorer",
                                            R"({"operationId":")" + std::string(kConfirmedId) + "\"}");
    if (c.opens) {
      ASSERT_TRUE(reply.ok()) << reply.text;
      EXPECT_TRUE(reply.value().is_null());
      EXPECT_EQ(harness.links.urls(),
                std::vector<std::string>{"https://explorer.orvex.quandrel.ru/tx/" + *c.hash});
    } else {
      EXPECT_EQ(reply.code(), "EXPLORER_UNAVAILABLE");
      EXPECT_TRUE(harness.links.urls().empty());
    }
    EXPECT_EQ(harness.host().update_gate->counter.load(), 0u);
  }
}

TEST(WalletOpenExplorer, RefusesWithoutAReadySessionOrTheOperationAndWhenTheOpenerFails) {
  auto clock = core::testing::make_fake_clock();
  HeadlessHost harness(testing::with_clock(clock));
  // Every call builds one snapshot, whatever it answers.
  const auto open_explorer = [&](std::string_view operation_id) {
    return call_building_one_snapshot(harness, "wallet_open_explorer",
                                      R"({"operationId":")" + std::string(operation_id) + "\"}");
  };
  EXPECT_EQ(open_explorer(kConfirmedId).code(), "EXPLORER_UNAVAILABLE");  // locked
  log_in(harness, clock);
  EXPECT_EQ(open_explorer(kConfirmedId).code(), "EXPLORER_UNAVAILABLE");  // not ready
  // Only the first entry with the id counts; ids match byte for byte.
  set_history(harness, {operation(kConfirmedId, records::OperationStatus::kSubmitted, kHash),
                     operation(kConfirmedId, records::OperationStatus::kConfirmed, kHash)});
  EXPECT_EQ(open_explorer(kConfirmedId).code(), "EXPLORER_UNAVAILABLE");
  set_history(harness, {operation(kConfirmedId, records::OperationStatus::kConfirmed, kHash)});
  std::string upper(kConfirmedId);
  upper[0] = 'A';
  EXPECT_EQ(open_explorer(upper).code(), "EXPLORER_UNAVAILABLE");
  harness.links.set_failing(true);
  EXPECT_EQ(open_explorer(kConfirmedId).code(), "EXPLORER_UNAVAILABLE");
  EXPECT_EQ(harness.links.urls().size(), 1u);  // asked once, and it failed
  harness.links.set_failing(false);
  EXPECT_TRUE(open_explorer(kConfirmedId).ok());
}

// Updater commands whose tasks the test controls: check succeeds after a virtual wait,
// install throws (a task ending abnormally).
class ScriptedUpdater final : public UpdaterCommands {
 public:
  CommandResult state() override { return std::string("{\"status\":\"idle\"}"); }
  asio::awaitable<CommandResult> check(Shell& app) override {
    co_await app.runtime.timers().sleep_for(std::chrono::milliseconds(10));
    co_return std::string("{\"checked\":true}");
  }
  asio::awaitable<CommandResult> install(Shell&, std::shared_ptr<AppState>) override {
    throw std::runtime_error("installation failed unexpectedly");
    co_return std::string("null");
  }
};

TEST(Dispatch, EveryCallIsAnsweredExactlyOnceWhenManyRunAtOnce) {
  auto timers = std::make_shared<VirtualTimers>();
  HeadlessHost harness(testing::with_timers(timers));
  harness.backend().manage_updater(std::make_shared<ScriptedUpdater>());
  const auto revision = revision_now(harness);
  std::vector<std::pair<std::string, std::shared_ptr<testing::PendingReply>>> calls;
  for (int i = 0; i < 40; ++i) {
    for (const char* command : {"wallet_state", "updater_check", "updater_install", "wallet_lock",
                                "updater_state", "wallet_bogus_name"}) {
      calls.emplace_back(command, harness.call_async(command));
    }
  }
  // The checks are all asleep on virtual time; wake them.
  ASSERT_TRUE(timers->wait_for_sleepers(40));
  timers->advance(std::chrono::milliseconds(10));
  ASSERT_TRUE(harness.runtime().wait_idle());
  std::size_t snapshot_calls = 0;
  std::vector<std::uint64_t> revisions;
  for (const auto& [command, pending] : calls) {
    SCOPED_TRACE(command);
    auto answers = pending->answers();
    ASSERT_EQ(answers.size(), 1u);
    auto reply = parse_reply(answers[0]);
    if (command == "updater_install") {
      EXPECT_EQ(reply.error(), "command ended abnormally");
    } else if (command == "wallet_bogus_name") {
      EXPECT_EQ(reply.error(), "unknown command");
    } else {
      EXPECT_TRUE(reply.ok()) << reply.text;
    }
    if (command == "wallet_state" || command == "wallet_lock") {
      ++snapshot_calls;
      if (reply.ok()) revisions.push_back(reply.value().at("revision").get<std::uint64_t>());
    }
  }
  EXPECT_EQ(harness.runtime().abnormal_ends(), 40u);
  // Each wallet_state and wallet_lock answered a snapshot of its own, and no other call built
  // one: the revisions are the next ones after the start, each taken once, none skipped.
  std::sort(revisions.begin(), revisions.end());
  std::vector<std::uint64_t> expected(snapshot_calls);
  std::iota(expected.begin(), expected.end(), revision + 1);
  EXPECT_EQ(revisions, expected);
  EXPECT_EQ(revision_now(harness), revision + snapshot_calls);
}

}  // namespace
}  // namespace orvex::app

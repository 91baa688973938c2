// The key and session commands on the headless host against the reference service, each
// scenario a short script as the page would run it: create, back up, log in, refresh, lock,
// unlock, import; the service's faults; and the races that the action generation settles.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "api/paths.h"
#include "api/request_test_support.h"
#include "app/refresh.h"
#include "app/testing/headless_host.h"
#include "app/timers.h"
#include "core/orvex_transfer.h"
#include "records/product.h"
#include "reference_service.h"
#include "storage/files_test_support.h"

namespace orvex::app {
namespace {

using api::testing::run;
using nlohmann::json;
using testing::HeadlessHost;
using testing::HeadlessOptions;
using testing::Reply;

const std::string kPassword = "correct horse battery staple";

std::string password_args(const std::string& password) {
  return json{{"password", password}}.dump();
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

HeadlessOptions options_for(const orvex::testing::ReferenceService& service) {
  HeadlessOptions options;
  options.base_url = service.base_url();
  options.ca_file = service.ca_file();
  return options;
}

// The "wallet-state" payloads emitted so far, parsed.
std::vector<json> wallet_states(const HeadlessHost& harness) {
  std::vector<json> states;
  for (const auto& event : harness.events.events_named("wallet-state")) {
    states.push_back(json::parse(event.payload));
  }
  return states;
}

// Answers the open dialog with `answer` once it is open, then waits for the command's reply.
Reply answer_dialog(HeadlessHost& harness, const std::shared_ptr<testing::PendingReply>& pending,
                    platform::FileDialogAnswer answer) {
  if (!harness.dialogs.wait_for_open()) throw std::runtime_error("no dialog opened");
  if (!harness.dialogs.answer(std::move(answer))) throw std::runtime_error("no dialog to answer");
  return testing::parse_reply(pending->wait());
}

platform::FileDialogAnswer chosen(std::filesystem::path path) {
  return {.outcome = platform::FileDialogOutcome::kChosen, .path = std::move(path)};
}

// Waits for files of one folder to be created, moved in or read, through inotify: the event
// tells the test exactly when a command has reached its key-file step.
class FolderWatch {
 public:
  FolderWatch(const std::filesystem::path& folder, std::uint32_t mask)
      : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), mask) < 0) {
      throw std::runtime_error("inotify is not available");
    }
  }
  ~FolderWatch() { ::close(fd_); }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Waits until an event of the mask names `name`; false after `limit`.
  bool wait_for(std::string_view name, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{.fd = fd_, .events = POLLIN, .revents = 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      alignas(inotify_event) char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; n > 0 && at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::string_view(event->name) == name) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_;
};

// Occupies every thread of the harness's blocking pool until released, so that a key-file job
// queued meanwhile cannot run before the test has acted.
class BlockingPoolHold {
 public:
  BlockingPoolHold(Runtime& runtime, int threads) : started_(threads) {
    for (int i = 0; i < threads; ++i) {
      runtime.spawn([](Runtime& rt, std::latch& started, std::latch& release) -> asio::awaitable<void> {
        (void)co_await rt.run_blocking([&] {
          started.count_down();
          release.wait();
          return 0;
        });
      }(runtime, started_, release_));
    }
    started_.wait();
  }
  ~BlockingPoolHold() { release(); }
  void release() {
    if (!released_) release_.count_down();
    released_ = true;
  }

 private:
  std::latch started_;
  std::latch release_{1};
  bool released_ = false;
};

// A wallet on the headless host, created, backed up to `backups` and, when asked, logged in
// with the service's access code and funded.
struct Wallet {
  explicit Wallet(orvex::testing::ReferenceService& service, HeadlessOptions options)
      : harness(std::move(options)) {
    const Reply created = harness.call("wallet_create", password_args(kPassword));
    if (!created.ok()) throw std::runtime_error("create: " + created.text);
    address = created.value().at("wallet").at("address").get<std::string>();
    const Reply exported = answer_dialog(harness, harness.call_async("wallet_export"),
                                         chosen(backups.path() / "Orvex-wallet.json"));
    if (!exported.ok()) throw std::runtime_error("export: " + exported.text);
    (void)service;
  }
  explicit Wallet(orvex::testing::ReferenceService& service) : Wallet(service, options_for(service)) {}

  Reply log_in(const orvex::testing::ReferenceService& service) {
    return harness.call("wallet_login", json{{"accessCode", service.access_code()}}.dump());
  }

  storage::testing::ScratchFolder backups;
  HeadlessHost harness;
  std::string address;
};

// ---- create, back up, log in, refresh, lock, unlock, log in again ----

TEST(WalletSession, CreateBackUpLogInRefreshLockUnlockAndLogInWithoutCode) {
  orvex::testing::ReferenceService service;
  HeadlessHost harness(options_for(service));
  storage::testing::ScratchFolder backups;

  const Reply created = harness.call("wallet_create", password_args(kPassword));
  ASSERT_TRUE(created.ok()) << created.text;
  const json& wallet = created.value().at("wallet");
  EXPECT_TRUE(wallet.at("hasWallet").get<bool>());
  EXPECT_FALSE(wallet.at("locked").get<bool>());
  EXPECT_TRUE(wallet.at("backupRequired").get<bool>());
  const std::string address = wallet.at("address").get<std::string>();
  // The reply's snapshot is built by the key-file job, the event's after it.
  ASSERT_FALSE(wallet_states(harness).empty());
  EXPECT_EQ(wallet_states(harness).back().at("revision").get<std::uint64_t>(),
            created.value().at("revision").get<std::uint64_t>() + 1);

  // No backup yet: the log-in is refused before anything reaches the service.
  service.clear_requests();
  EXPECT_EQ(harness.call("wallet_login", json{{"accessCode", service.access_code()}}.dump()).code(),
            "BACKUP_REQUIRED");
  EXPECT_TRUE(service.requests().empty());

  // The backup screen's export to a file the user names.
  const std::size_t events_before_export = harness.events.count();
  auto pending = harness.call_async("wallet_export");
  ASSERT_TRUE(harness.dialogs.wait_for_open());
  const auto request = harness.dialogs.open_request();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->kind, platform::FileDialogKind::kSaveFile);
  EXPECT_EQ(request->title, "Сохранить зашифрованную копию");
  EXPECT_EQ(request->proposed_name, "Orvex-wallet.json");
  EXPECT_EQ(request->filter_name, "Копия кошелька");
  EXPECT_EQ(request->extension, "json");
  const auto backup = backups.path() / "my-backup.json";
  ASSERT_TRUE(harness.dialogs.answer(chosen(backup)));
  const Reply exported = testing::parse_reply(pending->wait());
  ASSERT_TRUE(exported.ok()) << exported.text;
  EXPECT_FALSE(exported.value().at("wallet").at("backupRequired").get<bool>());
  EXPECT_EQ(read_file(backup), read_file(harness.folder() / "wallet.json"));
  // The export answers its state and emits nothing itself (the ticker is not running here).
  EXPECT_EQ(harness.events.count(), events_before_export);

  // Log in with the organisation's code as people paste it: spaces around, upper case.
  service.fund(address, {"125000", "5000"});
  service.clear_requests();
  const Reply logged_in =
      harness.call("wallet_login", json{{"accessCode", "  " + upper(service.access_code()) + "\u00a0"}}.dump());
  ASSERT_TRUE(logged_in.ok()) << logged_in.text;
  const json& session = logged_in.value();
  EXPECT_TRUE(session.at("wallet").at("authenticated").get<bool>());
  EXPECT_TRUE(session.at("lastSyncAt").is_number());
  EXPECT_TRUE(session.at("syncError").is_null());
  // The log-in's refresh brought the profile, balance and (empty) history.
  EXPECT_TRUE(session.at("wallet").at("orvex").at("ready").get<bool>());
  EXPECT_EQ(session.at("wallet").at("orvex").at("balance"), "130000");
  EXPECT_TRUE(session.at("wallet").at("orvex").at("operations").empty());
  const json sent = service.requests();
  ASSERT_GE(sent.size(), 5u);
  EXPECT_EQ(sent[0].at("path"), "/v1/auth/challenge");
  EXPECT_EQ(sent[0].at("body"),
            R"({"accessCode":")" + service.access_code() + R"(","address":")" + address + R"("})");
  EXPECT_EQ(sent[1].at("path"), "/v1/auth/verify");
  EXPECT_EQ(sent[2].at("path"), "/v1/orvex/profile");
  EXPECT_EQ(sent[3].at("path"), "/v1/orvex/balance");
  EXPECT_EQ(sent[4].at("path"), "/v1/orvex/history");
  // The event after the refresh came before the reply's snapshot.
  EXPECT_LT(wallet_states(harness).back().at("revision").get<std::uint64_t>(),
            session.at("revision").get<std::uint64_t>());
  EXPECT_TRUE(wallet_states(harness).back().at("wallet").at("authenticated").get<bool>());

  // A refresh on demand sees what the service holds now.
  service.fund(address, {"1"});
  const Reply refreshed = harness.call("wallet_refresh");
  ASSERT_TRUE(refreshed.ok()) << refreshed.text;
  EXPECT_EQ(refreshed.value().at("wallet").at("orvex").at("balance"), "130001");
  EXPECT_GE(refreshed.value().at("lastSyncAt").get<std::uint64_t>(),
            session.at("lastSyncAt").get<std::uint64_t>());

  const std::size_t before_lock = service.requests().size();
  const Reply locked = harness.call("wallet_lock");
  ASSERT_TRUE(locked.ok()) << locked.text;
  EXPECT_TRUE(locked.value().at("wallet").at("locked").get<bool>());
  EXPECT_TRUE(locked.value().at("lastSyncAt").is_null());
  // The old session is ended at the service in the background; wait for it so that it cannot
  // be mistaken for a request of the next log-in.
  ASSERT_EQ(service.await_requests(1, "/v1/auth/logout", before_lock).size(), 1u);

  // A wrong password answers the signer's text and leaves the wallet locked.
  const Reply wrong = harness.call("wallet_unlock", password_args("not the password at all"));
  EXPECT_EQ(wrong.code(), "invalid keystore or password");
  EXPECT_TRUE(wallet_states(harness).back().at("wallet").at("locked").get<bool>());

  const Reply unlocked = harness.call("wallet_unlock", password_args(kPassword));
  ASSERT_TRUE(unlocked.ok()) << unlocked.text;
  EXPECT_FALSE(unlocked.value().at("wallet").at("locked").get<bool>());
  EXPECT_FALSE(unlocked.value().at("wallet").at("authenticated").get<bool>());
  EXPECT_EQ(wallet_states(harness).back().at("revision").get<std::uint64_t>(),
            unlocked.value().at("revision").get<std::uint64_t>() + 1);

  // Registered by the first log-in: no code needed now, and none is sent.
  const std::size_t since = service.requests().size();
  const Reply again = harness.call("wallet_login");
  ASSERT_TRUE(again.ok()) << again.text;
  EXPECT_TRUE(again.value().at("wallet").at("authenticated").get<bool>());
  const json challenge = service.requests(since).at(0);
  EXPECT_EQ(challenge.at("path"), "/v1/auth/challenge");
  EXPECT_EQ(challenge.at("body"), R"({"address":")" + address + R"("})");
}

// ---- import ----

TEST(WalletSession, ImportRestoresABackupOnlyWithItsPasswordAndACancelChangesNothing) {
  orvex::testing::ReferenceService service;
  Wallet original(service);
  const auto backup = original.backups.path() / "Orvex-wallet.json";

  HeadlessHost harness(options_for(service));
  const Reply fresh = harness.call("wallet_state");
  ASSERT_TRUE(fresh.ok());
  EXPECT_FALSE(fresh.value().at("wallet").at("hasWallet").get<bool>());

  // Cancelled: no event, no file.
  const std::size_t events_before = harness.events.count();
  auto pending = harness.call_async("wallet_import", password_args(kPassword));
  ASSERT_TRUE(harness.dialogs.wait_for_open());
  const auto request = harness.dialogs.open_request();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->kind, platform::FileDialogKind::kOpenFile);
  EXPECT_EQ(request->title, "Восстановить кошелёк из зашифрованной копии");
  EXPECT_EQ(request->filter_name, "Копия кошелька");
  EXPECT_EQ(request->extension, "json");
  ASSERT_TRUE(harness.dialogs.answer({.outcome = platform::FileDialogOutcome::kCancelled, .path = {}}));
  EXPECT_EQ(testing::parse_reply(pending->wait()).code(), "DIALOG_CANCELLED");

  // A dialog that never answers, and a choice that is no local file.
  pending = harness.call_async("wallet_import", password_args(kPassword));
  ASSERT_TRUE(harness.dialogs.wait_for_open());
  ASSERT_TRUE(harness.dialogs.drop());
  EXPECT_EQ(testing::parse_reply(pending->wait()).code(), "DIALOG_FAILED");
  EXPECT_EQ(answer_dialog(harness, harness.call_async("wallet_import", password_args(kPassword)),
                          chosen({}))
                .code(),
            "INVALID_BACKUP_PATH");
  EXPECT_EQ(harness.events.count(), events_before);
  EXPECT_FALSE(std::filesystem::exists(harness.folder() / "wallet.json"));

  // The wrong password: the signer's text, nothing written, and the state is announced.
  const Reply wrong = answer_dialog(
      harness, harness.call_async("wallet_import", password_args("a different password")), chosen(backup));
  EXPECT_EQ(wrong.code(), "invalid keystore or password");
  EXPECT_FALSE(std::filesystem::exists(harness.folder() / "wallet.json"));
  EXPECT_EQ(harness.events.count(), events_before + 1);
  EXPECT_FALSE(wallet_states(harness).back().at("wallet").at("hasWallet").get<bool>());

  const Reply imported = answer_dialog(
      harness, harness.call_async("wallet_import", password_args(kPassword)), chosen(backup));
  ASSERT_TRUE(imported.ok()) << imported.text;
  const json& wallet = imported.value().at("wallet");
  EXPECT_EQ(wallet.at("address"), original.address);
  EXPECT_FALSE(wallet.at("locked").get<bool>());
  // The user holds the backup they just imported.
  EXPECT_FALSE(wallet.at("backupRequired").get<bool>());
  EXPECT_EQ(read_file(harness.folder() / "wallet.json"), read_file(backup));
  EXPECT_EQ(wallet_states(harness).back().at("revision").get<std::uint64_t>(),
            imported.value().at("revision").get<std::uint64_t>() + 1);

  // A second import or creation over an existing wallet is refused, and still announced.
  const std::size_t events_now = harness.events.count();
  EXPECT_EQ(harness.call("wallet_create", password_args(kPassword)).code(), "WALLET_EXISTS");
  EXPECT_EQ(harness.events.count(), events_now + 1);

  // The restored wallet logs in like the original.
  ASSERT_TRUE(harness.call("wallet_login", json{{"accessCode", service.access_code()}}.dump()).ok());
}

// ---- the service's faults ----

TEST(WalletSession, ARefreshThatFailsIsRecordedTheWalletStaysUsableAndTheNextPassRecovers) {
  orvex::testing::ReferenceService service;
  Wallet w(service);
  service.fund(w.address, {"700"});
  const Reply logged_in = w.log_in(service);
  ASSERT_TRUE(logged_in.ok()) << logged_in.text;
  const auto first_sync = logged_in.value().at("lastSyncAt").get<std::uint64_t>();

  struct Fault {
    const char* what;
    const char* path;
    json fault;
  };
  const Fault faults[] = {
      {"service unavailable", "/v1/orvex/profile", {{"kind", "status"}, {"status", 503}, {"body", "down"}}},
      {"connection cut mid-answer", "/v1/orvex/history", {{"kind", "cut"}, {"bytes", 400}}},
      {"error without a known code", "/v1/orvex/balance", {{"kind", "status"}, {"status", 418}, {"body", "{}"}}},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    // What the service holds changes, but a failed pass applies nothing of it.
    service.fund(w.address, {"1"});
    service.script_fault(f.path, f.fault);
    const Reply failed = w.harness.call("wallet_refresh");
    const std::string expected = f.fault.at("kind") == "status" && f.fault.at("status") == 418
                                     ? "API_REJECTED"
                                     : "API_UNAVAILABLE";
    EXPECT_EQ(failed.code(), expected);
    const json state = wallet_states(w.harness).back();
    EXPECT_EQ(state.at("syncError"), expected);
    EXPECT_EQ(state.at("lastSyncAt").get<std::uint64_t>(), first_sync);
    EXPECT_TRUE(state.at("wallet").at("authenticated").get<bool>());
    EXPECT_EQ(state.at("wallet").at("orvex").at("balance"), "700");
  }

  // The next pass starts from the beginning and takes everything in.
  const Reply recovered = w.harness.call("wallet_refresh");
  ASSERT_TRUE(recovered.ok()) << recovered.text;
  EXPECT_TRUE(recovered.value().at("syncError").is_null());
  EXPECT_GE(recovered.value().at("lastSyncAt").get<std::uint64_t>(), first_sync);
  EXPECT_EQ(recovered.value().at("wallet").at("orvex").at("balance"), "703");
}

TEST(WalletSession, ARefusedSessionInTheMiddleOfARefreshEndsTheLogIn) {
  orvex::testing::ReferenceService service;
  Wallet w(service);
  ASSERT_TRUE(w.log_in(service).ok());

  struct Fault {
    const char* what;
    json fault;
    const char* code;
  };
  const Fault faults[] = {
      {"401", {{"kind", "unauthorized"}}, "SESSION_EXPIRED"},
      {"403 WALLET_UNREGISTERED", {{"kind", "unregistered"}}, "WALLET_UNREGISTERED"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    ASSERT_TRUE(w.log_in(service).ok());
    const std::size_t since = service.requests().size();
    service.script_fault("/v1/orvex/balance", f.fault);
    EXPECT_EQ(w.harness.call("wallet_refresh").code(), f.code);
    // The pass ended at the balance: the history was never asked for.
    const json sent = service.requests(since);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].at("path"), "/v1/orvex/balance");
    const json state = wallet_states(w.harness).back();
    EXPECT_FALSE(state.at("wallet").at("authenticated").get<bool>());
    EXPECT_FALSE(state.at("wallet").at("locked").get<bool>());
    // Without a session the sync values are gone.
    EXPECT_TRUE(state.at("syncError").is_null());
    // Nothing more is sent until the user logs in again.
    EXPECT_EQ(w.harness.call("wallet_refresh").code(), "LOGIN_REQUIRED");
    EXPECT_EQ(service.requests(since).size(), 2u);
  }
}

TEST(WalletSession, LogInRefusalsLeaveTheWalletUnlockedWithoutASession) {
  orvex::testing::ReferenceService service;
  Wallet w(service);
  // Every log-in's answer, a refusal as much as a success, comes after the web view was asked
  // to let go of the typed code.
  const auto log_in = [&](const std::string& args) {
    const std::size_t releases = w.harness.events.typed_text_releases();
    Reply reply = w.harness.call("wallet_login", args);
    EXPECT_EQ(w.harness.events.typed_text_releases(), releases + 1) << args << " answered " << reply.text;
    return reply;
  };

  // Not registered and no code: the service refuses with its own code.
  EXPECT_EQ(log_in("{}").code(), "WALLET_UNREGISTERED");
  // A code of the wrong form never leaves the machine.
  const std::size_t since = service.requests().size();
  for (const std::string& code : {std::string(31, 'a'), std::string(33, 'a'), std::string(31, 'a') + "g"}) {
    EXPECT_EQ(log_in(json{{"accessCode", code}}.dump()).code(), "INVALID_ACCESS_CODE") << code;
  }
  EXPECT_EQ(service.requests(since).size(), 0u);
  // A well-formed code the organisation never issued: the service's refusal.
  EXPECT_EQ(log_in(json{{"accessCode", std::string(32, 'f')}}.dump()).code(), "INVALID_ACCESS_CODE");
  EXPECT_EQ(service.requests(since).size(), 1u);

  const Reply state = w.harness.call("wallet_state");
  EXPECT_FALSE(state.value().at("wallet").at("locked").get<bool>());
  EXPECT_FALSE(state.value().at("wallet").at("authenticated").get<bool>());
  ASSERT_TRUE(log_in(json{{"accessCode", service.access_code()}}.dump()).ok());
}

TEST(WalletSession, AnAnswerPastTheTimeOutFailsThePassAndTheNextOneRecovers) {
  orvex::testing::ReferenceService service;
  Wallet w(service);
  ASSERT_TRUE(w.log_in(service).ok());
  service.script_fault("/v1/orvex/history", {{"kind", "hang"}});
  // The client gives up after its 30 s request time-out.
  const Reply failed = testing::parse_reply(w.harness.call_async("wallet_refresh")->wait(std::chrono::seconds(90)));
  EXPECT_EQ(failed.code(), "API_UNAVAILABLE");
  EXPECT_EQ(wallet_states(w.harness).back().at("syncError"), "API_UNAVAILABLE");
  EXPECT_TRUE(wallet_states(w.harness).back().at("wallet").at("authenticated").get<bool>());
  const Reply recovered = w.harness.call("wallet_refresh");
  ASSERT_TRUE(recovered.ok()) << recovered.text;
  EXPECT_TRUE(recovered.value().at("syncError").is_null());
}

// ---- a history that contradicts a pending transfer ----

// A transfer prepared, confirmed (its pending entry on disk) and submitted through the wallet
// core and the API client, as the transfer commands do it.
void send_transfer(HeadlessHost& harness, const std::string& recipient, const std::string& amount) {
  const api::ApiClient& client = *harness.host().api;
  std::optional<core::OrvexPreparation> prepared;
  harness.with_core([&](CoreState& state) {
    auto made = core::prepare_orvex_draft(
        state.core, {records::TransferKind::kPrivate, std::nullopt, recipient, amount});
    if (!made) throw std::runtime_error("prepare: " + std::string(made.error().text()));
    prepared = std::move(*made);
  });
  const auto token = [&] { return records::SecretString(prepared->ticket.session_token.view()); };
  std::string body;
  records::write_prepare_request_v(prepared->request, body);
  api::ApiRequest prepare{records::SecretString(body), api::HttpMethod::kPost, client,
                          std::string(api::kPreparePath), token()};
  if (!run(api::api_request(std::move(prepare)))) throw std::runtime_error("prepare request");
  bool ready = false;
  for (int poll = 0; poll < 5 && !ready; ++poll) {
    auto draft = run(api::api_get(client, api::draft_path(prepared->operation_id), token()));
    if (!draft) throw std::runtime_error("draft poll");
    harness.with_core([&](CoreState& state) {
      auto accepted = core::accept_orvex_draft_response(state.core, prepared->ticket,
                                                        prepared->operation_id, draft->view());
      if (!accepted) throw std::runtime_error("draft: " + std::string(accepted.error().text()));
      ready = accepted->has_value();
    });
  }
  if (!ready) throw std::runtime_error("the draft never became ready");
  std::optional<core::OrvexConfirmation> confirmed;
  harness.with_core([&](CoreState& state) {
    auto made = core::confirm_orvex_draft(state.core, prepared->operation_id);
    if (!made) throw std::runtime_error("confirm: " + std::string(made.error().text()));
    confirmed = std::move(*made);
  });
  body.clear();
  records::write_submit_request_v(confirmed->request, body);
  api::ApiRequest submit{records::SecretString(body), api::HttpMethod::kPost, client,
                         api::submit_draft_path(prepared->operation_id), token()};
  if (!run(api::api_request(std::move(submit)))) throw std::runtime_error("submit request");
}

TEST(WalletSession, AHistoryThatContradictsAPendingTransferIsRefusedWholeAndTheNextPassRecovers) {
  orvex::testing::ReferenceService service;
  Wallet w(service);
  service.fund(w.address, {"50000"});
  // The operation stays queued until the test moves it.
  service.set_schedule({{"draftPolls", 0}, {"manual", true}});
  ASSERT_TRUE(w.log_in(service).ok());
  const std::string recipient = "0x" + std::string(38, '4') + "21";
  send_transfer(w.harness, recipient, "1.5");
  const std::string pending_file = read_file(w.harness.folder() / "orvex-pending.json");

  const Reply before = w.harness.call("wallet_refresh");
  ASSERT_TRUE(before.ok()) << before.text;
  const json operations = before.value().at("wallet").at("orvex").at("operations");
  ASSERT_EQ(operations.size(), 1u);
  EXPECT_EQ(operations[0].at("amount"), "15000");

  for (const char* field : {"amount", "recipient"}) {
    SCOPED_TRACE(field);
    service.script_fault("/v1/orvex/history", {{"kind", "contradict"}, {"field", field}});
    EXPECT_EQ(w.harness.call("wallet_refresh").code(), "ORVEX_OPERATION_MISMATCH");
    // Nothing of the pass was applied: the operations and the pending file are as they were.
    const json state = wallet_states(w.harness).back();
    EXPECT_EQ(state.at("syncError"), "ORVEX_OPERATION_MISMATCH");
    EXPECT_EQ(state.at("wallet").at("orvex").at("operations"), operations);
    EXPECT_TRUE(state.at("wallet").at("authenticated").get<bool>());
    EXPECT_EQ(read_file(w.harness.folder() / "orvex-pending.json"), pending_file);
  }
  const Reply after = w.harness.call("wallet_refresh");
  ASSERT_TRUE(after.ok()) << after.text;
  EXPECT_TRUE(after.value().at("syncError").is_null());
}

// ---- races settled by the action generation ----

TEST(WalletSession, ALockDuringTheUnlocksDecryptionWinsAndTheKeyIsDropped) {
  orvex::testing::ReferenceService service;
  Wallet w(service);
  ASSERT_TRUE(w.harness.call("wallet_lock").ok());

  // The unlock reads the key file under the mutex, then decrypts on the blocking pool; with the
  // pool held, the lock lands between the two.
  FolderWatch watch(w.harness.folder(), IN_CLOSE_NOWRITE);
  BlockingPoolHold pool(w.harness.runtime(), 2);
  const std::size_t events_before = w.harness.events.count();
  auto unlock = w.harness.call_async("wallet_unlock", password_args(kPassword));
  ASSERT_TRUE(watch.wait_for("wallet.json"));
  ASSERT_TRUE(w.harness.call("wallet_lock").ok());
  pool.release();

  EXPECT_EQ(testing::parse_reply(unlock->wait()).code(), "STALE_ACTION");
  // The unlock still announces the (locked) state; the lock announced its own.
  EXPECT_EQ(w.harness.events.count(), events_before + 2);
  EXPECT_TRUE(wallet_states(w.harness).back().at("wallet").at("locked").get<bool>());
  EXPECT_TRUE(w.harness.call("wallet_state").value().at("wallet").at("locked").get<bool>());
  // The key file is as it was: the same password still opens it.
  EXPECT_TRUE(w.harness.call("wallet_unlock", password_args(kPassword)).ok());
}

TEST(WalletSession, ALockDuringTheLogInsChallengeStopsTheLogIn) {
  orvex::testing::ReferenceService service;
  Wallet w(service);
  const std::size_t since = service.requests().size();
  // The challenge's answer comes late enough for the lock to land while it is outstanding; the
  // service logs the request on arrival.
  service.script_fault("/v1/auth/challenge", {{"kind", "delay"}, {"ms", 3000}});
  auto login = w.harness.call_async("wallet_login", json{{"accessCode", service.access_code()}}.dump());
  ASSERT_EQ(service.await_requests(1, "/v1/auth/challenge", since).size(), 1u);
  const Reply locked = w.harness.call("wallet_lock");
  ASSERT_TRUE(locked.ok()) << locked.text;

  EXPECT_EQ(testing::parse_reply(login->wait()).code(), "LOCKED");
  // Nothing after the challenge was sent, and the wallet stays locked without a session.
  for (const json& request : service.requests(since)) {
    EXPECT_EQ(request.at("path"), "/v1/auth/challenge");
  }
  const json state = w.harness.call("wallet_state").value();
  EXPECT_TRUE(state.at("wallet").at("locked").get<bool>());
  EXPECT_FALSE(state.at("wallet").at("authenticated").get<bool>());
}

TEST(WalletSession, ALockDuringARefreshSendsNothingMoreWithTheEndedSessionsToken) {
  orvex::testing::ReferenceService service;
  Wallet w(service);
  ASSERT_TRUE(w.log_in(service).ok());
  const std::size_t since = service.requests().size();
  // The profile's answer comes late enough for the lock to land while it is outstanding, and the
  // lock's log-out later still, so that the service would still take the token; the service
  // logs each request on arrival.
  service.script_fault("/v1/orvex/profile", {{"kind", "delay"}, {"ms", 1500}});
  service.script_fault("/v1/auth/logout", {{"kind", "delay"}, {"ms", 3000}});
  auto refresh = w.harness.call_async("wallet_refresh");
  ASSERT_EQ(service.await_requests(1, "/v1/orvex/profile", since).size(), 1u);
  const Reply locked = w.harness.call("wallet_lock");
  ASSERT_TRUE(locked.ok()) << locked.text;

  EXPECT_EQ(testing::parse_reply(refresh->wait()).code(), "LOCKED");
  // After the profile only the lock's log-out went out: the pass asked for no balance and no
  // history with the token of the session the lock ended.
  ASSERT_EQ(service.await_requests(1, "/v1/auth/logout", since).size(), 1u);
  for (const json& request : service.requests(since)) {
    const std::string path = request.at("path");
    EXPECT_TRUE(path == "/v1/orvex/profile" || path == "/v1/auth/logout") << path;
  }
}

TEST(WalletSession, TheWindowClosingDuringCreationLeavesTheFileAndALockedWallet) {
  orvex::testing::ReferenceService service;
  HeadlessHost harness(options_for(service));
  // The key file appears in the middle of the creation's key-file step, which still reads it
  // back and opens it (a slow key derivation) before it installs the key.
  FolderWatch watch(harness.folder(), IN_CREATE | IN_MOVED_TO);
  auto create = harness.call_async("wallet_create", password_args(kPassword));
  ASSERT_TRUE(watch.wait_for("wallet.json"));
  // Waits for the creation's hold of the wallet-core mutex, then locks.
  harness.backend().on_window_event("main", WindowEvent::kDestroyed);

  EXPECT_EQ(testing::parse_reply(create->wait()).code(), "STALE_ACTION");
  EXPECT_TRUE(std::filesystem::exists(harness.folder() / "wallet.json"));
  const json state = harness.call("wallet_state").value();
  EXPECT_TRUE(state.at("wallet").at("hasWallet").get<bool>());
  EXPECT_TRUE(state.at("wallet").at("locked").get<bool>());
  // The file written stays, and the password the user gave opens it.
  const Reply unlocked = harness.call("wallet_unlock", password_args(kPassword));
  ASSERT_TRUE(unlocked.ok()) << unlocked.text;
  EXPECT_EQ(unlocked.value().at("wallet").at("address"), state.at("wallet").at("address"));
}

// ---- background tasks on virtual time ----

TEST(WalletSession, TickerEverySecondRefreshEveryFourSecondsOnlyWhileLoggedInAndFree) {
  orvex::testing::ReferenceService service;
  // Owned by the harness's runtime alone, so that sleepers still queued are dropped while the
  // runtime that would resume them still exists.
  auto owned_timers = std::make_shared<VirtualTimers>();
  VirtualTimers* const timers = owned_timers.get();
  HeadlessOptions options = options_for(service);
  options.timers = std::move(owned_timers);
  Wallet w(service, std::move(options));
  start_background_tasks(w.harness.backend().app(), w.harness.shared_host());
  ASSERT_TRUE(timers->wait_for_sleepers(2));

  const auto refreshes_since = [&](std::size_t since) {
    std::size_t n = 0;
    for (const json& request : service.requests(since)) n += request.at("path") == "/v1/orvex/profile";
    return n;
  };
  // One virtual second; answers how many events it brought, each newer than every event before
  // (the two tasks' events of one second may reach the page in either order, so only events of
  // different seconds are compared).
  std::uint64_t newest = 0;
  const auto tick = [&] {
    const std::size_t before = w.harness.events.count();
    timers->advance(std::chrono::seconds(1));
    if (!timers->wait_for_sleepers(2)) throw std::runtime_error("the tasks did not go back to sleep");
    const std::vector<json> states = wallet_states(w.harness);
    std::uint64_t newest_now = newest;
    for (std::size_t i = before; i < states.size(); ++i) {
      const auto revision = states[i].at("revision").get<std::uint64_t>();
      EXPECT_GT(revision, newest);
      newest_now = std::max(newest_now, revision);
    }
    newest = newest_now;
    return states.size() - before;
  };

  // Not logged in: the ticker alone, no request at the 4-second turn.
  std::size_t since = service.requests().size();
  for (int second = 1; second <= 4; ++second) EXPECT_EQ(tick(), 1u) << second;
  EXPECT_EQ(service.requests(since).size(), 0u);

  ASSERT_TRUE(w.log_in(service).ok());
  since = service.requests().size();
  for (int second = 5; second <= 7; ++second) EXPECT_EQ(tick(), 1u) << second;
  EXPECT_EQ(refreshes_since(since), 0u);
  // Second 8: the refresh's turn; its event comes with the ticker's.
  EXPECT_EQ(tick(), 2u);
  EXPECT_EQ(refreshes_since(since), 1u);

  // A user action holds the network lock at the next turn: the task skips it, it never queues.
  {
    auto busy = w.harness.host().network_lock.try_acquire();
    ASSERT_TRUE(busy.has_value());
    for (int second = 9; second <= 12; ++second) EXPECT_EQ(tick(), 1u) << second;
    EXPECT_EQ(refreshes_since(since), 1u);
  }
  // The skipped turn waits a full four seconds again.
  for (int second = 13; second <= 15; ++second) EXPECT_EQ(tick(), 1u) << second;
  EXPECT_EQ(tick(), 2u);
  EXPECT_EQ(refreshes_since(since), 2u);

  // Locked: no more refreshes.
  ASSERT_TRUE(w.harness.call("wallet_lock").ok());
  since = service.requests().size();
  for (int second = 17; second <= 24; ++second) EXPECT_EQ(tick(), 1u) << second;
  EXPECT_EQ(refreshes_since(since), 0u);

}

}  // namespace
}  // namespace orvex::app

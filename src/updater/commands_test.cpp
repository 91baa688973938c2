// The updater commands through the back end's entry point, against the reference service's
// feed and packages (loopback TLS), with packages signed at test time. The program replaced is
// a file in a scratch folder; the restart's exec is recorded instead of run (the end-to-end
// test runs the real one in a child process).
#include "updater/commands.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/testing/headless_host.h"
#include "config/assets.h"
#include "reference_service.h"
#include "storage/files_test_support.h"
#include "updater/feed.h"
#include "storage/posix_sys.h"
#include "updater/install.h"
#include "updater/minisign_test_support.h"

namespace orvex::updater {
namespace {

namespace fs = std::filesystem;
using app::testing::HeadlessHost;
using nlohmann::json;
using orvex::testing::ReferenceService;
using storage::testing::read_file;
using storage::testing::ScratchFolder;
using storage::testing::write_file;

constexpr std::string_view kFeedPath = "/desktop-updates/orvex/latest.json";

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The restart is recorded, never run: this test process must not be replaced.
struct RecordedExec {
  static inline std::string path;
  static inline std::vector<std::string> arguments;
  static inline int calls = 0;
  static int execv(const char* file, char* const argv[]) {
    ++calls;
    path = file;
    arguments.clear();
    for (char* const* arg = argv; *arg != nullptr; ++arg) arguments.emplace_back(*arg);
    errno = ENOEXEC;
    return -1;
  }
};

ReferenceService& service() {
  static ReferenceService instance;
  return instance;
}

class UpdaterCommandsTest : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  fs::path exe = scratch / "apps/orvex/orvex-wallet";
  fs::path temp = scratch / "tmp";
  testing::TestSigningKey key = testing::make_test_key();
  std::shared_ptr<UpdaterState> state;
  std::unique_ptr<HeadlessHost> harness;
  storage::posix::SysCalls calls = storage::posix::real_sys_calls();

  void SetUp() override {
    service().reset();
    RecordedExec::calls = 0;
    calls.execv = &RecordedExec::execv;
    storage::posix::set_sys_calls(&calls);
    fs::create_directories(exe.parent_path());
    fs::create_directories(temp);
    write_file(exe, "old program", 0755);
    start(exe);
  }
  void TearDown() override {
    harness.reset();
    storage::posix::set_sys_calls(nullptr);
  }

  void start(const fs::path& program) {
    app::testing::HeadlessOptions options;
    options.base_url = service().base_url();
    options.ca_file = service().ca_file();
    harness = std::make_unique<HeadlessHost>(options);
    auto context = config::build_app_context(config::embedded_asset_table());
    ASSERT_TRUE(context.has_value());
    context->service_settings["updater"]["endpoints"] =
        nlohmann::ordered_json::array({service().base_url() + std::string(kFeedPath)});
    context->service_settings["updater"]["pubkey"] = testing::public_key_setting(key);
    auto shared = std::make_shared<const config::AppContext>(std::move(*context));
    state = std::make_shared<UpdaterState>(*shared, harness->events);
    harness->backend().manage_updater(std::make_shared<UpdaterCommandSet>(
        state, UpdaterSetup{.context = shared,
                            .transport = {service().ca_file()},
                            .executable = program,
                            .temp_folder = temp}));
  }

  // Publishes `package` and a feed offering it as `version`.
  std::string publish(std::string_view version, std::string_view package,
                      std::string signature = {}, json changes = json::object()) {
    const std::string path = service().add_package("orvex-wallet-" + std::string(version), package);
    if (signature.empty()) signature = testing::sign_for_feed(key, package, version);
    json feed = {{"version", version},
                 {"notes", "Faster sync"},
                 {"pub_date", "2026-12-01T10:00:00Z"},
                 {"platforms",
                  {{std::string(kUpdateTarget), {{"url", service().base_url() + path}, {"signature", signature}}},
                   {"windows-x86_64", {{"url", "https://elsewhere/x.exe"}, {"signature", "c2ln"}}}}},
                 {"channel", "stable"}};
    feed.merge_patch(changes);
    service().set_feed(feed);
    return path;
  }

  json snapshot() { return json::parse(harness->call("updater_state").value().dump()); }
  std::vector<json> updater_events() {
    std::vector<json> out;
    for (const auto& event : harness->events.events_named("updater-state")) out.push_back(json::parse(event.payload));
    return out;
  }
  std::vector<std::string> backups() {
    std::vector<std::string> out;
    for (const auto& name : entries(exe.parent_path())) {
      if (name.starts_with(kBackupPrefix)) out.push_back(name);
    }
    return out;
  }
};

TEST_F(UpdaterCommandsTest, ANewerVersionIsOfferedDownloadedAndMovedInThenRestarted) {
  const std::string package = std::string("\x7f" "ELF", 4) + std::string(300'000, 'n');
  publish("0.4.0", package);
  auto checked = harness->call("updater_check");
  ASSERT_TRUE(checked.ok()) << checked.text;
  EXPECT_EQ(checked.text,
            R"({"ok":true,"value":{"status":"available","currentVersion":"0.3.0","channel":"stable","version":"0.4.0","notes":"Faster sync"}})");
  const auto generation = harness->host().action_generation.load();

  auto installed = harness->call("updater_install");
  // The recorded exec fails like an unstartable program: the old program goes back in place.
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.code(), "UPDATE_INSTALL_FAILED");
  ASSERT_EQ(RecordedExec::calls, 1);
  EXPECT_EQ(RecordedExec::path, fs::canonical(exe).string());
  EXPECT_EQ(RecordedExec::arguments, *running_arguments());  // the same arguments again
  EXPECT_EQ(read_file(exe), "old program");

  const auto folders = backups();
  ASSERT_EQ(folders.size(), 1u);
  const fs::path backup = exe.parent_path() / folders[0];
  EXPECT_EQ(entries(backup), (std::vector<std::string>{"orvex-wallet", "recovery.json"}));
  EXPECT_EQ(read_file(backup / "orvex-wallet"), "old program");
  EXPECT_EQ(read_file(backup / "recovery.json"),
            "{\n  \"bundle\": \"" + fs::canonical(exe).string() +
                "\",\n  \"offeredVersion\": \"0.4.0\",\n  \"phase\": \"installFailed\",\n"
                "  \"previousVersion\": \"0.3.0\"\n}");
  // Nothing else was left beside the program.
  EXPECT_EQ(entries(exe.parent_path()), (std::vector<std::string>{folders[0], "orvex-wallet"}));

  // The path through the statuses, with the download's progress.
  std::vector<std::string> statuses;
  std::uint64_t downloaded = 0;
  for (const auto& event : updater_events()) {
    const std::string status = event["status"];
    if (statuses.empty() || statuses.back() != status) statuses.push_back(status);
    if (event.contains("downloaded")) downloaded = event["downloaded"];
    if (event.contains("total")) {
      EXPECT_EQ(event["total"], package.size());
    }
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{"checking", "available", "downloading", "installing", "error"}));
  EXPECT_EQ(downloaded, package.size());
  // The wallet was locked and work in flight superseded; the gate is free again.
  EXPECT_EQ(harness->host().action_generation.load(), generation + 1);
  EXPECT_FALSE(harness->events.events_named("wallet-state").empty());
  EXPECT_EQ(harness->host().update_gate->counter.load(), 0u);
  const auto after = snapshot();
  EXPECT_EQ(after["status"], "error");
  EXPECT_EQ(after["error"], "UPDATE_INSTALL_FAILED");
  EXPECT_EQ(after["version"], "0.4.0");  // still on offer: the installation can be repeated

  // A second attempt makes a second backup folder.
  auto again = harness->call("updater_install");
  EXPECT_EQ(again.code(), "UPDATE_INSTALL_FAILED");
  EXPECT_EQ(backups().size(), 2u);
}

// A restart that fails: the old program goes back from the backup and the recovery file says
// "installFailed"; or, when putting it back fails too, the new program stays, the recovery file
// says "installed", and the state asks for a restore by hand instead of inviting an attempt that
// the held gate could only refuse.
TEST_F(UpdaterCommandsTest, AFailedRestartLeavesTheStateAndRecoveryFileTrue) {
  struct Case {
    bool rollback_works;
    std::string phase;
    std::string program_afterwards;
    std::string code;
  } const cases[] = {
      {true, "installFailed", "old program", "UPDATE_INSTALL_FAILED"},
      {false, "installed", "new program", "UPDATE_ROLLBACK_FAILED"},
  };
  static bool exec_failed = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // A fresh program folder, state and back end for each case.
    fs::remove_all(exe.parent_path());
    fs::create_directories(exe.parent_path());
    write_file(exe, "old program", 0755);
    service().reset();
    start(exe);
    exec_failed = false;
    calls.execv = [](const char*, char* const[]) { return exec_failed = true, errno = ENOEXEC, -1; };
    calls.renameat = c.rollback_works ? storage::posix::real_sys_calls().renameat
                                      : [](int from_dir, const char* from, int to_dir, const char* to) {
                                          return exec_failed ? (errno = EIO, -1)
                                                             : storage::posix::real_sys_calls().renameat(
                                                                   from_dir, from, to_dir, to);
                                        };
    publish("0.4.0", "new program");
    ASSERT_TRUE(harness->call("updater_check").ok());
    EXPECT_EQ(harness->call("updater_install").code(), c.code);
    ASSERT_TRUE(exec_failed);

    EXPECT_EQ(read_file(exe), c.program_afterwards);
    const auto folders = backups();
    ASSERT_EQ(folders.size(), 1u);
    const fs::path backup = exe.parent_path() / folders[0];
    EXPECT_EQ(read_file(backup / "orvex-wallet"), "old program");
    EXPECT_EQ(read_file(backup / "recovery.json"),
              "{\n  \"bundle\": \"" + fs::canonical(exe).string() +
                  "\",\n  \"offeredVersion\": \"0.4.0\",\n  \"phase\": \"" + c.phase +
                  "\",\n  \"previousVersion\": \"0.3.0\"\n}");
    const auto now = snapshot();
    EXPECT_EQ(now["status"], "error");
    EXPECT_EQ(now["error"], c.code);

    const auto events_before = harness->events.count();
    if (c.rollback_works) {
      // The old program runs from its place again: the gate is free and the offer still held.
      EXPECT_EQ(harness->host().update_gate->counter.load(), 0u);
      EXPECT_EQ(harness->call("updater_install").code(), "UPDATE_INSTALL_FAILED");
      EXPECT_EQ(backups().size(), 2u);
      EXPECT_GT(harness->events.count(), events_before);
    } else {
      // No wallet work starts against a program that is no longer on disk, and neither a check
      // nor an installation runs: both answer with the code that says what to do, and change
      // and publish nothing.
      EXPECT_EQ(harness->host().update_gate->counter.load(), ~std::uint64_t{0});
      EXPECT_EQ(harness->call("updater_install").code(), "UPDATE_ROLLBACK_FAILED");
      EXPECT_EQ(harness->call("updater_check").code(), "UPDATE_ROLLBACK_FAILED");
      EXPECT_EQ(harness->events.count(), events_before);
      EXPECT_EQ(snapshot(), now);
      EXPECT_EQ(backups().size(), 1u);
      EXPECT_EQ(service().await_requests(1, kFeedPath).size(), 1u);  // the feed was read once
    }
  }
}

// An install step that ends abnormally before the new program is in place: the status does not
// stay "installing", the gate and the busy permit are free, the backup stays.
TEST_F(UpdaterCommandsTest, AnAbnormalEndOfTheInstallStepIsRecorded) {
  publish("0.4.0", "new program");
  ASSERT_TRUE(harness->call("updater_check").ok());
  // Only the move of the new program over the old one breaks (the wallet's own files move too).
  calls.renameat = [](int from_dir, const char* from, int to_dir, const char* to) -> int {
    if (std::string_view(to) == "orvex-wallet") throw std::runtime_error("install step broke");
    return storage::posix::real_sys_calls().renameat(from_dir, from, to_dir, to);
  };
  auto reply = harness->call("updater_install");
  EXPECT_EQ(reply.code(), "NATIVE_TASK_FAILED");
  const auto now = snapshot();
  EXPECT_EQ(now["status"], "error");
  EXPECT_EQ(now["error"], "NATIVE_TASK_FAILED");
  EXPECT_EQ(harness->host().update_gate->counter.load(), 0u);
  EXPECT_EQ(read_file(exe), "old program");
  const auto folders = backups();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_NE(read_file(exe.parent_path() / folders[0] / "recovery.json").find("\"backupReady\""),
            std::string::npos);
  // Neither the busy permit nor the gate was left behind: the next attempt runs to the restart.
  calls.renameat = storage::posix::real_sys_calls().renameat;
  EXPECT_EQ(harness->call("updater_install").code(), "UPDATE_INSTALL_FAILED");
  EXPECT_EQ(RecordedExec::calls, 1);
}

TEST_F(UpdaterCommandsTest, CheckOutcomesOfTheFeed) {
  struct Case {
    const char* what;
    std::string version;
    json changes;
    std::string expected;  // a status, or an error code
  } const cases[] = {
      {"channel in other letter case", "0.4.0", {{"channel", "Stable"}}, "UPDATE_CHANNEL_MISMATCH"},
      {"other channel", "0.4.0", {{"channel", "beta"}}, "UPDATE_CHANNEL_MISMATCH"},
      {"no channel", "0.4.0", {{"channel", nullptr}}, "UPDATE_CHANNEL_MISMATCH"},
      {"http URL", "0.4.0", {{"platforms", {{"linux-x86_64", {{"url", "http://127.0.0.1/p"}}}}}}, "UPDATE_CHANNEL_MISMATCH"},
      {"equal version", "0.3.0", json::object(), "upToDate"},
      {"older version", "0.2.9", json::object(), "upToDate"},
      {"no entry for this target", "0.4.0", {{"platforms", {{"linux-x86_64", nullptr}}}}, "upToDate"},
      {"version that does not parse", "v0.4.0", json::object(), "UPDATE_CHECK_FAILED"},
  };
  for (const Case& c : cases) {
    publish(c.version, "package", {}, c.changes);
    auto reply = harness->call("updater_check");
    const auto now = snapshot();
    if (c.expected.starts_with("UPDATE_")) {
      EXPECT_EQ(reply.code(), c.expected) << c.what;
      EXPECT_EQ(now["status"], "error") << c.what;
      EXPECT_EQ(now["error"], c.expected) << c.what;
    } else {
      ASSERT_TRUE(reply.ok()) << c.what << reply.text;
      EXPECT_EQ(reply.value()["status"], c.expected) << c.what;
      EXPECT_FALSE(reply.value().contains("version")) << c.what;
    }
    // Nothing is on offer after any of these.
    EXPECT_EQ(harness->call("updater_install").code(), "UPDATE_NOT_AVAILABLE") << c.what;
  }
  service().set_feed_answer(500, "{}");
  EXPECT_EQ(harness->call("updater_check").code(), "UPDATE_CHECK_FAILED");
}

TEST_F(UpdaterCommandsTest, RefusedPackagesLeaveTheProgramAndTheWalletAsTheyWere) {
  const std::string package(100'000, 'p');
  const auto other = testing::make_test_key();
  std::string tampered = testing::sign_file_text(key, package, "version:0.4.0");
  tampered.replace(tampered.find("version:0.4.0"), 13, "version:0.4.1");
  struct Case {
    const char* what;
    std::string version;
    std::string signature;
  } const cases[] = {
      {"bad signature", "0.4.0", testing::sign_for_feed(key, package + "x", "0.4.0")},
      {"signed for another version", "0.4.0", testing::sign_for_feed(key, package, "0.4.1")},
      {"another key id", "0.4.0", testing::sign_for_feed(other, package, "0.4.0")},
      {"trusted comment tampered", "0.4.1", encode_base64(tampered)},
  };
  const auto generation = harness->host().action_generation.load();
  for (const Case& c : cases) {
    publish(c.version, package, c.signature);
    ASSERT_TRUE(harness->call("updater_check").ok()) << c.what;
    auto reply = harness->call("updater_install");
    EXPECT_EQ(reply.code(), "UPDATE_DOWNLOAD_FAILED") << c.what;
    const auto now = snapshot();
    EXPECT_EQ(now["status"], "error") << c.what;
    EXPECT_EQ(now["downloaded"], package.size()) << c.what;  // what was received is shown
  }
  // A download cut half way.
  publish("0.4.0", package);
  ASSERT_TRUE(harness->call("updater_check").ok());
  service().script_fault("/desktop-updates/orvex/packages/*", {{"kind", "cut"}, {"bytes", 100'000}});
  EXPECT_EQ(harness->call("updater_install").code(), "UPDATE_DOWNLOAD_FAILED");
  EXPECT_LE(snapshot()["downloaded"].get<std::uint64_t>(), 50'000u);

  EXPECT_EQ(read_file(exe), "old program");
  EXPECT_EQ(entries(exe.parent_path()), std::vector<std::string>{"orvex-wallet"});  // no temporary file
  EXPECT_EQ(RecordedExec::calls, 0);
  // The wallet was never locked and its commands work again.
  EXPECT_EQ(harness->host().action_generation.load(), generation);
  EXPECT_EQ(harness->host().update_gate->counter.load(), 0u);
  EXPECT_TRUE(harness->call("wallet_state").ok());
}

TEST_F(UpdaterCommandsTest, WalletWorkHoldsTheInstallationOff) {
  publish("0.4.0", "new program");
  ASSERT_TRUE(harness->call("updater_check").ok());

  // A refresh holds a count of the gate.
  {
    auto count = app::acquire_update_shared(harness->host().update_gate);
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(harness->call("updater_install").code(), "UPDATE_BUSY");
    EXPECT_EQ(snapshot()["error"], "UPDATE_BUSY");
    EXPECT_EQ(harness->host().update_gate->counter.load(), 1u);
  }
  // A transfer whose outcome is not final.
  harness->with_core([](app::CoreState& s) {
    s.core.orvex.pending.push_back(records::Saved{.id = "op", .recipient = "r", .amount = "1",
                                                  .created_at = "t", .expires_at = 0});
  });
  EXPECT_EQ(harness->call("updater_install").code(), "UPDATE_PENDING_OPERATIONS");
  EXPECT_EQ(harness->host().update_gate->counter.load(), 0u);  // free again at once
  EXPECT_TRUE(harness->call("wallet_state").ok());
  harness->with_core([](app::CoreState& s) { s.core.orvex.pending.clear(); });

  // Nothing downloaded so far; now the installation goes through to the restart.
  EXPECT_TRUE(service().requests(0).dump().find("/packages/") == std::string::npos);
  EXPECT_EQ(harness->call("updater_install").code(), "UPDATE_INSTALL_FAILED");
  EXPECT_EQ(RecordedExec::calls, 1);
}

TEST_F(UpdaterCommandsTest, TwoChecksAtOnce) {
  publish("0.4.0", "new program");
  service().script_fault(std::string(kFeedPath), {{"kind", "delay"}, {"ms", 3000}});
  const auto before = harness->events.count();
  auto first = harness->call_async("updater_check");
  service().await_requests(1, kFeedPath);  // the first check is waiting for its answer
  const auto events_while_checking = harness->events.count();
  auto second = harness->call("updater_check");
  EXPECT_EQ(second.code(), "UPDATE_BUSY");
  EXPECT_EQ(harness->call("updater_install").code(), "UPDATE_BUSY");
  EXPECT_EQ(harness->events.count(), events_while_checking);  // the refusals published nothing
  auto reply = app::testing::parse_reply(first->wait());
  ASSERT_TRUE(reply.ok()) << reply.text;
  EXPECT_EQ(reply.value()["status"], "available");
  EXPECT_GT(harness->events.count(), before);
}

TEST_F(UpdaterCommandsTest, NothingOnOfferAndTheLocationRules) {
  const auto before = harness->events.count();
  EXPECT_EQ(harness->call("updater_install").code(), "UPDATE_NOT_AVAILABLE");
  EXPECT_EQ(snapshot()["status"], "idle");
  EXPECT_EQ(harness->events.count(), before);

  const char* const places[] = {"home/Downloads/orvex-wallet", "home/dOwNlOaDs/orvex-wallet",
                                "apps/Temp/orvex-wallet", "tmp/orvex/orvex-wallet"};
  for (const char* place : places) {
    const fs::path program = scratch / place;
    fs::create_directories(program.parent_path());
    write_file(program, "old program", 0755);
    start(program);
    publish("0.4.0", "new program");
    ASSERT_TRUE(harness->call("updater_check").ok()) << place;
    EXPECT_EQ(harness->call("updater_install").code(), "UPDATE_LOCATION_INVALID") << place;
    EXPECT_EQ(snapshot()["error"], "UPDATE_LOCATION_INVALID") << place;
    EXPECT_EQ(read_file(program), "old program");
  }
  EXPECT_EQ(service().requests(0).dump().find("/packages/"), std::string::npos);  // nothing fetched
}

}  // namespace
}  // namespace orvex::updater

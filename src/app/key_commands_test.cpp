// The key-file commands on the headless host without a service (none of them talks to one):
// what an update installation, a locked wallet and a superseding command do to them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/testing/headless_host.h"
#include "storage/files_test_support.h"

namespace orvex::app {
namespace {

using nlohmann::json;
using testing::HeadlessHost;
using testing::parse_reply;

const std::string kPassword = "correct horse battery staple";
// The arguments object `{"password": ...}` used by the commands that take a password: create,
// import and unlock.
const std::string kPasswordArgs = json{{"password", kPassword}}.dump();

// The answer the fake dialog gives when the user picks `path`.
platform::FileDialogAnswer chosen(std::filesystem::path path) {
  return {.outcome = platform::FileDialogOutcome::kChosen, .path = std::move(path)};
}

TEST(KeyCommands, AnUpdateInstallationHoldingTheGateRefusesThemAllAndNothingMoves) {
  HeadlessHost harness;
  // Storing the exclusive value in the gate's counter stands in for a running update installation.
  harness.host().update_gate->counter.store(kGateExclusive);
  // Recorded so the test can show that no refused command superseded anything by advancing the
  // generation.
  const std::uint64_t generation = harness.host().action_generation.load();
  struct Call {
    const char* command;
    std::string args;
  };
  // The six key-file commands; create, import and unlock get the password, the others an empty
  // arguments object.
  const Call calls[] = {{"wallet_create", kPasswordArgs}, {"wallet_import", kPasswordArgs},
                        {"wallet_export", "{}"},          {"wallet_unlock", kPasswordArgs},
                        {"wallet_login", "{}"},           {"wallet_refresh", "{}"}};
  for (const Call& c : calls) {
    EXPECT_EQ(harness.call(c.command, c.args).code(), "UPDATE_IN_PROGRESS") << c.command;
  }
  EXPECT_EQ(harness.host().action_generation.load(), generation);
  EXPECT_EQ(harness.events.count(), 0u);
  EXPECT_TRUE(harness.dialogs.requests().empty());
  // No key file was written, so create never reached its body.
  EXPECT_FALSE(std::filesystem::exists(harness.folder() / "wallet.json"));
  // Every count taken was given back: the installation still holds the gate alone.
  EXPECT_EQ(harness.host().update_gate->counter.load(), kGateExclusive);
}

// The unlocked-wallet check comes before the save dialog: export is refused both with no wallet
// and with a created but locked one, and no dialog request is recorded either time.
TEST(KeyCommands, ExportIsRefusedWithoutADialogWhileThereIsNoUnlockedWallet) {
  HeadlessHost harness;
  EXPECT_EQ(harness.call("wallet_export").code(), "WALLET_LOCKED");
  ASSERT_TRUE(harness.call("wallet_create", kPasswordArgs).ok());
  ASSERT_TRUE(harness.call("wallet_lock").ok());
  EXPECT_EQ(harness.call("wallet_export").code(), "WALLET_LOCKED");
  EXPECT_TRUE(harness.dialogs.requests().empty());
}

TEST(KeyCommands, ALockAndUnlockWhileTheSaveDialogIsOpenMakeTheExportStale) {
  HeadlessHost harness;
  storage::testing::ScratchFolder backups;
  ASSERT_TRUE(harness.call("wallet_create", kPasswordArgs).ok());

  auto exported = harness.call_async("wallet_export");
  // Waiting for the dialog to open makes sure the lock and unlock below happen while the export
  // task is suspended on it.
  ASSERT_TRUE(harness.dialogs.wait_for_open());
  ASSERT_TRUE(harness.call("wallet_lock").ok());
  ASSERT_TRUE(harness.call("wallet_unlock", kPasswordArgs).ok());
  ASSERT_TRUE(harness.dialogs.answer(chosen(backups.path() / "backup.json")));

  // Unlocked again, but not the wallet the user chose to save: nothing is written.
  EXPECT_EQ(parse_reply(exported->wait()).code(), "STALE_ACTION");
  EXPECT_FALSE(std::filesystem::exists(backups.path() / "backup.json"));
  // The stale export wrote nothing, so the wallet still needs a backup.
  EXPECT_TRUE(harness.call("wallet_state").value().at("wallet").at("backupRequired").get<bool>());

  // Cancelled: nothing either; then a real export marks the backup saved.
  exported = harness.call_async("wallet_export");
  ASSERT_TRUE(harness.dialogs.wait_for_open());
  ASSERT_TRUE(harness.dialogs.answer({.outcome = platform::FileDialogOutcome::kCancelled, .path = {}}));
  // A cancelled save dialog ends the export with DIALOG_CANCELLED and writes nothing.
  EXPECT_EQ(parse_reply(exported->wait()).code(), "DIALOG_CANCELLED");
  exported = harness.call_async("wallet_export");
  ASSERT_TRUE(harness.dialogs.wait_for_open());
  ASSERT_TRUE(harness.dialogs.answer(chosen(backups.path() / "backup.json")));
  const auto reply = parse_reply(exported->wait());
  ASSERT_TRUE(reply.ok()) << reply.text;
  // Only a completed export answers with a snapshot whose wallet no longer needs a backup.
  EXPECT_FALSE(reply.value().at("wallet").at("backupRequired").get<bool>());
  EXPECT_TRUE(std::filesystem::exists(backups.path() / "backup.json"));
}

TEST(KeyCommands, ALockWhileTheImportDialogIsOpenStopsTheImport) {
  // A separate host creates a wallet and exports it, giving the second host a real backup file to
  // import.
  HeadlessHost source;
  storage::testing::ScratchFolder backups;
  ASSERT_TRUE(source.call("wallet_create", kPasswordArgs).ok());
  auto exported = source.call_async("wallet_export");
  ASSERT_TRUE(source.dialogs.wait_for_open());
  ASSERT_TRUE(source.dialogs.answer(chosen(backups.path() / "backup.json")));
  ASSERT_TRUE(parse_reply(exported->wait()).ok());

  HeadlessHost harness;
  auto imported = harness.call_async("wallet_import", kPasswordArgs);
  ASSERT_TRUE(harness.dialogs.wait_for_open());
  ASSERT_TRUE(harness.call("wallet_lock").ok());
  // Counted after the lock so that only the import's own announcement is measured.
  const std::size_t events_before = harness.events.count();
  ASSERT_TRUE(harness.dialogs.answer(chosen(backups.path() / "backup.json")));

  EXPECT_EQ(parse_reply(imported->wait()).code(), "STALE_ACTION");
  EXPECT_FALSE(std::filesystem::exists(harness.folder() / "wallet.json"));
  // The key-file step ran (and refused), so the state is announced.
  EXPECT_EQ(harness.events.count(), events_before + 1);
  // The refused import installed no wallet.
  EXPECT_FALSE(harness.call("wallet_state").value().at("wallet").at("hasWallet").get<bool>());
}

}  // namespace
}  // namespace orvex::app

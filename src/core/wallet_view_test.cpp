/*
 * Tests status_snapshot: its JSON for a fresh folder, the backup-required rule, idle locking and
 * session expiry caused by the snapshot itself, the legacy-pending flag for each journal status,
 * and the storage-blocked flag surviving a lock. Each case opens its own core in a scratch folder
 * with a fake clock.
 */
#include "core/wallet_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/session_test_support.h"
#include "records/interface.h"

namespace orvex::core {
namespace {

using namespace std::chrono_literals;
using testing::ReadyCore;

TEST(StatusSnapshot, FreshFolder) {
  testing::ScratchFolder folder;
  WalletCore core = testing::open_test_core(folder.path(), testing::make_fake_clock());
  const records::WalletView view = status_snapshot(core);
  std::string json;
  records::write_status_snapshot(view, json);
  // A fresh core has no wallet and is locked. The chain id comes from the signer's constant, so
  // changing that constant changes this text.
  EXPECT_EQ(json,
            R"({"hasWallet":false,"backupRequired":false,"address":null,"locked":true,)"
            R"("authenticated":false,"sessionExpiresAt":null,)"
            R"("network":{"chainId":"263031","name":"Orvex","nativeSymbol":"V","nativeDecimals":4},)"
            R"("profile":null,"balances":null,"operations":[],"storageBlocked":false,)"
            R"("orvex":{"enabled":true,"ready":false,"balance":null,"operations":[],)"
            R"("legacyPending":false}})");
}

TEST(StatusSnapshot, BackupRequiredOnlyWithAWallet) {
  struct Case {
    bool wallet_exists, backup_saved, backup_required;
  };
  // Backup is required only for wallet_exists true with backup_saved false; a missing wallet
  // without a backup still reports false.
  const Case cases[] = {{false, false, false}, {true, false, true}, {true, true, false}};
  for (const Case& c : cases) {
    // A new folder per case keeps the cases from sharing files.
    testing::ScratchFolder folder;
    WalletCore core = testing::open_test_core(folder.path(), testing::make_fake_clock());
    core.wallet_exists = c.wallet_exists;
    core.backup_saved = c.backup_saved;
    const records::WalletView view = status_snapshot(core);
    EXPECT_EQ(view.has_wallet, c.wallet_exists);
    EXPECT_EQ(view.backup_required, c.backup_required)
        << c.wallet_exists << " " << c.backup_saved;
  }
}

TEST(StatusSnapshot, LoggedInThenIdle) {
  ReadyCore ready;
  // The session is much longer than the 300 s wait below, so it is the idle lock, not the expiry,
  // that ends it there.
  ready.log_in(testing::kTestToken, 1'000'000);
  records::WalletView view = status_snapshot(ready.core);
  EXPECT_FALSE(view.locked);
  EXPECT_TRUE(view.authenticated);
  EXPECT_EQ(view.session_expires_at, ready.now() + 1'000'000);
  EXPECT_EQ(view.address, ready.address());

  // Building the view is what locks an idle wallet: no other call happens in between.
  ready.clock->advance(300s);
  view = status_snapshot(ready.core);
  EXPECT_TRUE(view.locked);
  EXPECT_FALSE(view.authenticated);
  EXPECT_FALSE(view.session_expires_at.has_value());
  EXPECT_EQ(view.address, ready.address());  // still shown while locked
}

TEST(StatusSnapshot, ExpiredSessionWhileUnlocked) {
  ReadyCore ready;
  ready.log_in(testing::kTestToken, 60'000);
  // Advancing the clock by 60 s reaches the end of the 60,000 session while the wallet stays
  // unlocked, so expiry alone clears authenticated and the expiry time.
  ready.clock->advance(60s);
  const records::WalletView view = status_snapshot(ready.core);
  EXPECT_FALSE(view.locked);
  EXPECT_FALSE(view.authenticated);
  EXPECT_FALSE(view.session_expires_at.has_value());
}

TEST(StatusSnapshot, LegacyPendingWhileAJournalRecordIsNotFinal) {
  using records::OperationStatus;
  struct Case {
    std::vector<OperationStatus> statuses;
    bool pending;
  };
  // Among the statuses tried, only kConfirmed and kFailed count as final. One non-final record
  // among final ones is enough to set the flag, and an empty journal never sets it.
  const Case cases[] = {
      {{}, false},
      {{OperationStatus::kConfirmed, OperationStatus::kFailed}, false},
      {{OperationStatus::kConfirmed, OperationStatus::kUnknown}, true},
      {{OperationStatus::kSaved}, true},
      {{OperationStatus::kQueued}, true},
      {{OperationStatus::kSubmitted}, true},
  };
  for (const Case& c : cases) {
    testing::ScratchFolder folder;
    WalletCore core = testing::open_test_core(folder.path(), testing::make_fake_clock());
    for (OperationStatus status : c.statuses) {
      records::Record record;
      record.status = status;
      core.journal.push_back(record);
    }
    // The flag does not depend on the lock or the session.
    EXPECT_EQ(status_snapshot(core).orvex.legacy_pending, c.pending) << c.statuses.size();
  }
}

TEST(StatusSnapshot, StorageBlockedAfterAFailedPendingWrite) {
  ReadyCore ready;
  // A folder where the pending file belongs makes its replacement fail.
  std::filesystem::create_directory(ready.folder / std::string(kPendingFileName));
  // Before any write the flag is clear. The failed save sets it, and locking the wallet leaves it
  // set.
  EXPECT_FALSE(status_snapshot(ready.core).storage_blocked);
  ASSERT_FALSE(save_pending_file(ready.core));
  EXPECT_TRUE(status_snapshot(ready.core).storage_blocked);
  lock_wallet(ready.core);
  EXPECT_TRUE(status_snapshot(ready.core).storage_blocked);
}

}  // namespace
}  // namespace orvex::core

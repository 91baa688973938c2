// One transfer through the whole wallet core, from an empty folder to the moment the service
// reports it final, with every service answer given as the bytes the service would send and
// the wallet core reopened from its files after each step that follows the confirmation.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "core/key_lifecycle.h"
#include "core/login.h"
#include "core/orvex_refresh.h"
#include "core/orvex_test_support.h"
#include "core/orvex_transfer.h"
#include "core/session_test_support.h"
#include "core/test_support.h"
#include "records/product.h"

namespace orvex::core {
namespace {

using namespace std::chrono_literals;
using records::OperationStatus;

const char* const kPassword = "a password of some length";

class WholeCore {
 public:
  WholeCore() : clock_(testing::make_fake_clock(testing::kTestWall)) { reopen(); }

  WalletCore& core() { return *core_; }
  std::shared_ptr<testing::FakeClock>& clock() { return clock_; }
  const std::filesystem::path& folder() const { return folder_.path(); }
  const std::filesystem::path& backups() const { return backups_.path(); }

  // Drops the core, as the end of the process does, and opens the folder again.
  void reopen() {
    core_.reset();
    core_.emplace(testing::open_test_core(folder_.path(), clock_));
  }

  // The two-step unlock with the wallet's password; a failure is a failed scenario.
  void unlock() {
    auto handle = begin_unlock(core());
    if (!handle) throw std::runtime_error("unlock: " + std::string(handle.error().text()));
    UnlockResult result = decrypt_for_unlock(std::move(*handle), records::SecretString(kPassword));
    if (auto done = finish_unlock(core(), std::move(result)); !done) {
      throw std::runtime_error("unlock: " + std::string(done.error().text()));
    }
  }

  // The log-in exchange, answered by the service for the wallet's address.
  void log_in() {
    const std::string address = *core().wallet_address;
    const std::int64_t now = clock_->wall_millis();
    auto ticket = begin_login(core());
    if (!ticket) throw std::runtime_error("log-in: " + std::string(ticket.error().text()));
    auto verify = answer_challenge(core(), *ticket, testing::challenge_body(address, now));
    if (!verify) throw std::runtime_error("log-in: " + std::string(verify.error().text()));
    auto accepted = accept_session(
        core(), *ticket,
        testing::session_body(testing::kTestToken, testing::rfc3339(now + 1'800'000), address));
    if (!accepted) throw std::runtime_error("log-in: " + std::string(accepted.error().text()));
  }

  // One refresh pass as the shell runs it: a ticket, the pending ids, one poll per id answered
  // from `polls`, then profile, balance and history.
  CoreStatus refresh(const std::vector<records::OperationV>& history,
                     const std::map<std::string, records::OperationV>& polls = {}) {
    auto ticket = orvex_ticket(core());
    if (!ticket) return std::unexpected(ticket.error());
    std::vector<records::OperationV> polled;
    for (const std::string& id : pending_orvex_ids(core(), *ticket)) {
      auto found = polls.find(id);
      if (found == polls.end()) continue;  // the poll failed: that operation waits
      auto operation =
          accept_orvex_operation(core(), *ticket, id, testing::operation_body(found->second));
      if (!operation) return std::unexpected(operation.error());
      polled.push_back(std::move(*operation));
    }
    return accept_orvex_refresh(
        core(), *ticket, testing::profile_body(testing::orvex_profile(*core().wallet_address)),
        testing::balance_body("50000"), testing::history_body(history), polled, {});
  }

  // The pending list as "orvex-pending.json" holds it.
  std::vector<records::Saved> pending_on_disk() const {
    auto file = records::parse_journal_v_json(testing::read_file(folder_ / kPendingFileName));
    if (!file) throw std::runtime_error("pending file unreadable");
    return file->pending;
  }

 private:
  testing::ScratchFolder folder_;
  testing::ScratchFolder backups_;
  std::shared_ptr<testing::FakeClock> clock_;
  std::optional<WalletCore> core_;
};

TEST(WalletCoreScenario, ATransferFromANewWalletUntilTheServiceReportsItFinal) {
  WholeCore w;
  const std::string recipient = testing::test_address(0x22);

  // A new wallet, its backup, the log-in and the first refresh.
  auto created = create_wallet(w.core(), records::SecretString(kPassword));
  ASSERT_TRUE(created) << created.error();
  const std::string address = *created;
  EXPECT_EQ(begin_login(w.core()).error(), WalletErrorCode::kBackupRequired);
  ASSERT_TRUE(export_backup(w.core(), w.backups() / "Orvex-wallet.json"));
  w.log_in();
  EXPECT_EQ(prepare_orvex_draft(w.core(), {records::TransferKind::kPrivate, std::nullopt, recipient, "1"})
                .error(),
            WalletErrorCode::kInvalidOrvexRequest);  // nothing is known of V before a refresh
  ASSERT_TRUE(w.refresh({}));

  // Preparation, the service's proposal (first not ready, then ready) and the confirmation.
  auto prepared = prepare_orvex_draft(
      w.core(), {records::TransferKind::kPrivate, std::nullopt, " " + recipient + "\n", "1.2345"});
  ASSERT_TRUE(prepared) << prepared.error();
  auto poll = accept_orvex_draft_response(w.core(), prepared->ticket, prepared->operation_id,
                                          testing::draft_poll_body(std::nullopt));
  ASSERT_TRUE(poll && !poll->has_value());
  w.clock()->advance(2s);
  const std::uint64_t expires = static_cast<std::uint64_t>(w.clock()->wall_millis() / 1000) + 120;
  const records::TransferChallenge proposal =
      testing::propose(*w.core().orvex.draft, expires, 30'000);
  poll = accept_orvex_draft_response(w.core(), prepared->ticket, prepared->operation_id,
                                     testing::draft_poll_body(proposal));
  ASSERT_TRUE(poll) << poll.error();
  ASSERT_TRUE(poll->has_value());
  w.clock()->advance(5s);
  auto confirmed = confirm_orvex_draft(w.core(), prepared->operation_id);
  ASSERT_TRUE(confirmed) << confirmed.error();
  ASSERT_TRUE(check_orvex_ticket(w.core(), confirmed->ticket));
  EXPECT_EQ(testing::signer_of(proposal.digest, confirmed->request.signature),
            w.core().key->address());

  ASSERT_EQ(w.core().orvex.pending.size(), 1u);
  const records::Saved entry = w.core().orvex.pending[0];
  EXPECT_EQ(entry.id, prepared->operation_id);
  EXPECT_EQ(entry.recipient, recipient);
  EXPECT_EQ(entry.amount, "12345");
  EXPECT_EQ(entry.expires_at, expires);
  const std::vector<records::Saved> on_disk{entry};
  EXPECT_EQ(w.pending_on_disk(), on_disk);

  // The process ends right after the confirmation: the transfer is still followed.
  w.reopen();
  EXPECT_EQ(w.core().orvex.pending, on_disk);
  EXPECT_EQ(*w.core().wallet_address, address);
  EXPECT_TRUE(has_unfinished_operations(w.core()));

  // A refresh in which the service does not list the transfer yet and its poll says it is on
  // its way: it stays pending, and is shown first.
  w.unlock();
  w.log_in();
  const records::OperationV submitted = testing::reported(entry, address, OperationStatus::kSubmitted);
  ASSERT_TRUE(w.refresh({}, {{entry.id, submitted}}));
  EXPECT_EQ(w.core().orvex.pending, on_disk);
  EXPECT_EQ(w.pending_on_disk(), on_disk);
  const records::OrvexView view = build_orvex_view(w.core().orvex, address, false);
  ASSERT_FALSE(view.operations.empty());
  EXPECT_EQ(view.operations[0].operation_id, entry.id);
  EXPECT_EQ(prepare_orvex_draft(w.core(), {records::TransferKind::kPrivate, std::nullopt, recipient, "1"})
                .error(),
            WalletErrorCode::kTransferPending);

  w.reopen();
  EXPECT_EQ(w.core().orvex.pending, on_disk);

  // A refresh whose poll fails leaves it pending too.
  w.unlock();
  w.log_in();
  ASSERT_TRUE(w.refresh({}));
  w.reopen();
  EXPECT_EQ(w.core().orvex.pending, on_disk);

  // The poll reports it confirmed before the history lists it: the entry goes, the file is
  // rewritten empty, and the next reopen has nothing pending.
  w.unlock();
  w.log_in();
  const records::OperationV done = testing::reported(entry, address, OperationStatus::kConfirmed);
  ASSERT_TRUE(w.refresh({}, {{entry.id, done}}));
  EXPECT_TRUE(w.core().orvex.pending.empty());
  EXPECT_TRUE(w.pending_on_disk().empty());
  EXPECT_EQ(w.core().orvex.history, std::vector<records::OperationV>{done});
  EXPECT_FALSE(has_unfinished_operations(w.core()));

  w.reopen();
  EXPECT_TRUE(w.core().orvex.pending.empty());
  EXPECT_FALSE(has_unfinished_operations(w.core()));

  // And a new transfer can be prepared.
  w.unlock();
  w.log_in();
  ASSERT_TRUE(w.refresh({done}));
  EXPECT_TRUE(prepare_orvex_draft(w.core(),
                                  {records::TransferKind::kPrivate, std::nullopt, recipient, "1"}));
}

}  // namespace
}  // namespace orvex::core

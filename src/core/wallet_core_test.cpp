/*
 * Tests the wallet core's state record: the two-clock idle rule, locking and session ends, opening
 * from the application-data folder, and the two files the core writes. Each test opens a core in a
 * scratch folder on a fake clock whose elapsed and wall readings are set by hand. It then arranges
 * the key, session, login attempt or product-token data directly in WalletCore fields and calls
 * one operation. Opening tests first write files with chosen content and permissions, then check
 * either the resulting fields or the exact error. Tests that reopen drop the first core in an
 * inner scope, because an open core holds the folder's lock.
 */
#include "core/wallet_core.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "core/journal_checks.h"
#include "core/journal_test_support.h"
#include "core/test_support.h"
#include "records/product.h"
#include "signer/canonical.h"

namespace orvex::core {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::ScratchFolder;
using testing::install_test_key;
using testing::make_fake_clock;
using testing::open_test_core;
using testing::start_test_session;
using testing::test_address;
using testing::test_signer;
using testing::write_file;

// Starting wall time in milliseconds for the fake clock. Only differences from it matter to the
// idle rule and to session expiry.
constexpr std::int64_t kStartWall = 1'700'000'000'000;

// A pending transfer with a lowercase canonical id. The id parameter lets a test substitute a
// noncanonical one.
records::Saved pending_entry(std::string id = "3f2b8c1e-9a4d-4b6e-8f1a-2c3d4e5f6a7b") {
  return records::Saved{std::move(id), test_address(0x22), "12345", "2023-11-14T22:13:20.123Z",
                        1'700'000'180};
}

// Builds the same compact form save_metadata writes, so a saved file can be compared byte for
// byte.
std::string metadata_json(std::string_view address, bool backup_saved) {
  return std::string(R"({"address":")") + std::string(address) + R"(","backup_saved":)" +
         (backup_saved ? "true" : "false") + "}";
}

// Version and chain id are taken as text, so a test can write values the open refuses, such as
// version 2 or a chain id with a leading zero.
std::string empty_journal_json(std::string_view owner, std::string_view version = "1",
                               std::string_view chain_id = "263031") {
  return std::string(R"({"version":)") + std::string(version) + R"(,"chainId":")" +
         std::string(chain_id) + R"(","owner":")" + std::string(owner) + R"(","records":[]})";
}

// ---- The idle rule ----

struct IdleCase {
  const char* name;
  // Gaps since the activity stamps on the elapsed counter and on the wall clock; either may be
  // negative.
  Elapsed monotonic_gap;
  std::int64_t wall_gap;
  bool locks;
};

class IdleRule : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IdleRule, LocksExactlyWhenEitherClockShowsTheLimit) {
  const IdleCase& c = GetParam();
  ScratchFolder folder;
  auto clock = make_fake_clock(kStartWall);
  // Starting elapsed time at 1000 s leaves room below it for the negative gap of
  // "CounterBelowStamp".
  clock->set_elapsed(1000s);
  WalletCore core = open_test_core(folder.path(), clock);
  install_test_key(core, test_signer());
  // The expiry lies 10,000,000 ms ahead, far beyond every wall gap in the table, so only a lock
  // can end this session.
  start_test_session(core, kStartWall + 10'000'000);
  core.login_attempt = LoginAttempt{"attempt", 0, false};
  const std::uint64_t generation = core.generation;

  clock->set_elapsed(1000s + c.monotonic_gap);
  clock->set_wall_millis(kStartWall + c.wall_gap);
  touch_activity(core);

  // A lock runs end_session, so key, session, login attempt and generation change together.
  // Without a lock, none of them changes.
  EXPECT_EQ(!is_unlocked(core), c.locks);
  EXPECT_EQ(!core.session.has_value(), c.locks);
  EXPECT_EQ(!core.login_attempt.has_value(), c.locks);
  EXPECT_EQ(core.generation, generation + (c.locks ? 1 : 0));
  // The address stays known while locked: the view shows it and the next unlock checks it.
  EXPECT_EQ(core.wallet_address, test_address());
}

// An elapsed gap of 300 s locks even with no wall gap, because the rule is ≥ kIdleLimit. A wall
// gap of 300,000 ms is above 299,999 and locks after only 10 s elapsed. 299,900 ms elapsed with a
// 299,999 ms wall gap stays unlocked. A wall clock set back, one far behind, or an elapsed counter
// below its stamp never locks.
INSTANTIATE_TEST_SUITE_P(
    Table, IdleRule,
    ::testing::Values(
        IdleCase{"MonotonicLimit", 300s, 300'000, true},
        IdleCase{"MonotonicLimitAloneLocks", 300s, 0, true},
        IdleCase{"JustBelowBoth", 299'900ms, 299'999, false},
        IdleCase{"MachineSlept", 10s, 300'000, true},
        IdleCase{"WallClockSetBack", 299'900ms, -3'600'000, false},
        IdleCase{"WallClockFarBehind", 1s, std::numeric_limits<std::int64_t>::min() / 2, false},
        IdleCase{"CounterBelowStamp", -5s, 1'000, false},
        IdleCase{"Fresh", 0s, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Here max − 5 minus (min + 5) overflows int64. saturating_sub sees a negative b and returns the
// int64 maximum, which is above kIdleWallLimitMillis, so the wallet locks.
TEST(IdleRule, WallGapSaturatesInsteadOfWrapping) {
  ScratchFolder folder;
  auto clock = make_fake_clock(kStartWall);
  WalletCore core = open_test_core(folder.path(), clock);
  install_test_key(core, test_signer());
  // A stamp far in the past and a clock far ahead: the true gap exceeds 64 bits and must still
  // count as a long gap, not wrap to a negative one.
  core.last_activity_wall = std::numeric_limits<std::int64_t>::min() + 5;
  clock->set_wall_millis(std::numeric_limits<std::int64_t>::max() - 5);
  touch_activity(core);
  EXPECT_FALSE(is_unlocked(core));
}

// Session expiry alone runs end_session without locking. The profile, balance and history are
// cleared while the pending list and the key stay.
TEST(IdleRule, ExpiredSessionEndsWhileTheKeyStaysUnlocked) {
  ScratchFolder folder;
  auto clock = make_fake_clock(kStartWall);
  WalletCore core = open_test_core(folder.path(), clock);
  core.orvex.pending.push_back(pending_entry());
  install_test_key(core, test_signer());
  start_test_session(core, kStartWall + 60'000);
  core.orvex.profile = records::ProfileV{};
  core.orvex.balance = "5";
  core.orvex.history.push_back(records::OperationV{});

  // 59,999 ms in, the wall clock is still below expires_at, which is 60,000 ms after the start, so
  // the session survives.
  clock->advance(59'999ms);
  touch_activity(core);
  ASSERT_TRUE(core.session.has_value());
  const std::uint64_t generation = core.generation;

  // Expiry is inclusive: a session whose expiresAt equals the wall clock is over.
  clock->advance(1ms);
  touch_activity(core);
  EXPECT_FALSE(core.session.has_value());
  EXPECT_TRUE(is_unlocked(core));
  EXPECT_EQ(core.generation, generation + 1);
  EXPECT_FALSE(core.orvex.profile.has_value());
  EXPECT_FALSE(core.orvex.balance.has_value());
  EXPECT_TRUE(core.orvex.history.empty());
  EXPECT_EQ(core.orvex.pending.size(), 1u);
}

// With no key, touch_activity does nothing, and record_activity answers kLocked before writing
// either stamp. Both stamps therefore keep their open value of 0.
TEST(RecordActivity, LockedWalletAnswersLockedAndKeepsTheStamps) {
  ScratchFolder folder;
  auto clock = make_fake_clock(kStartWall);
  WalletCore core = open_test_core(folder.path(), clock);
  clock->advance(42s);
  auto result = record_activity(core);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), WalletErrorCode::kLocked);
  EXPECT_EQ(core.last_activity_monotonic, Elapsed{0});
  EXPECT_EQ(core.last_activity_wall, 0);
}

// The stamps are taken at 200 s. At 400 s the elapsed gap is 200 s, so the wallet stays unlocked.
// At 500 s the gap is exactly 300 s, so record_activity's own touch_activity locks first and the
// call answers kLocked.
TEST(RecordActivity, MovesTheIdleWindow) {
  ScratchFolder folder;
  auto clock = make_fake_clock(kStartWall);
  WalletCore core = open_test_core(folder.path(), clock);
  install_test_key(core, test_signer());
  clock->advance(200s);
  ASSERT_TRUE(record_activity(core));
  EXPECT_EQ(core.last_activity_monotonic, clock->elapsed());
  EXPECT_EQ(core.last_activity_wall, clock->wall_millis());
  // 400 s after the unlock but only 200 s after the activity: still unlocked.
  clock->advance(200s);
  touch_activity(core);
  EXPECT_TRUE(is_unlocked(core));
  clock->advance(100s);
  EXPECT_EQ(record_activity(core).error(), WalletErrorCode::kLocked);
}

// ---- Locking and ending a session ----

TEST(LockWallet, EndsTheSessionAndDropsTheKeyButNotThePendingList) {
  // The draft counts as session data and is cleared; the pending list is not.
  ScratchFolder folder;
  auto clock = make_fake_clock(kStartWall);
  WalletCore core = open_test_core(folder.path(), clock);
  core.orvex.pending.push_back(pending_entry());
  install_test_key(core, test_signer());
  start_test_session(core, kStartWall + 60'000);
  core.login_attempt = LoginAttempt{"attempt", 5, true};
  core.orvex.draft = OrvexDraft{};

  // lock_wallet ends the session before wiping and dropping the key, so the generation rises even
  // when the key was the only thing to drop.
  lock_wallet(core);
  EXPECT_FALSE(is_unlocked(core));
  EXPECT_FALSE(core.session.has_value());
  EXPECT_FALSE(core.login_attempt.has_value());
  EXPECT_FALSE(core.orvex.draft.has_value());
  EXPECT_EQ(core.orvex.pending.size(), 1u);
  EXPECT_EQ(core.generation, 1u);

  // Locking a locked wallet still ends a session (there is none) and advances the generation,
  // so a ticket made before any lock is never current again.
  lock_wallet(core);
  EXPECT_EQ(core.generation, 2u);
}

// Setting the generation to its maximum makes the next end_session reach stop_program before
// adding. EXPECT_DEATH runs the call in a child process and matches "generation exhausted" in its
// output.
TEST(EndSessionDeathTest, StopsRatherThanWrapTheGeneration) {
  ScratchFolder folder;
  WalletCore core = open_test_core(folder.path(), make_fake_clock());
  core.generation = std::numeric_limits<std::uint64_t>::max();
  EXPECT_DEATH(end_session(core), "generation exhausted");
}

// ---- Opening ----

TEST(OpenWalletCore, FreshFolder) {
  ScratchFolder folder;
  // The open creates the missing folder and keeps its canonical path as storage_root.
  const auto data = folder / "data";  // missing: the open creates it
  auto clock = make_fake_clock();
  WalletCore core = open_test_core(data, clock);
  EXPECT_FALSE(core.wallet_exists);
  EXPECT_FALSE(core.backup_saved);
  EXPECT_FALSE(core.wallet_address.has_value());
  EXPECT_FALSE(is_unlocked(core));
  EXPECT_FALSE(core.storage_blocked);
  EXPECT_TRUE(core.journal.empty());
  EXPECT_TRUE(core.orvex.pending.empty());
  // Even with no pending file, the product-token state holds the built-in token address.
  EXPECT_EQ(signer::address_text(core.orvex.token_address), kOrvexTokenAddressText);
  EXPECT_EQ(core.generation, 0u);
  EXPECT_TRUE(signer::is_canonical_operation_id(core.instance_id));
  EXPECT_EQ(core.storage_root, std::filesystem::canonical(data));
  EXPECT_EQ(core.clock.get(), clock.get());
}

// Each file is given as raw text, with nullptr for an absent file, together with the fields the
// open must produce.
struct OpenCase {
  const char* name;
  const char* key_file;  // nullptr: absent
  const char* metadata;  // nullptr: absent
  const char* journal;   // nullptr: absent
  bool wallet_exists;
  bool has_address;
  bool backup_saved;
};

class OpenState : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenState, WalletAddressAndBackupFlagComeFromTheFiles) {
  const OpenCase& c = GetParam();
  const std::string address = test_address();
  const std::string upper = "0x" + std::string(40, 'A');
  // "@A" becomes the test wallet's lowercase address and "@U" an all-uppercase one, which
  // parse_lowercase_address refuses. The loop replaces 2 characters at a time, the length of each
  // token.
  auto expand = [&](const char* text) {
    std::string out(text);
    for (auto [token, value] : {std::pair{std::string("@A"), address}, {std::string("@U"), upper}}) {
      for (std::size_t at; (at = out.find(token)) != std::string::npos;) out.replace(at, 2, value);
    }
    return out;
  };
  ScratchFolder folder;
  if (c.key_file) write_file(folder / "wallet.json", c.key_file);
  if (c.metadata) write_file(folder / "metadata.json", expand(c.metadata));
  if (c.journal) write_file(folder / "journal.json", expand(c.journal));

  WalletCore core = open_test_core(folder.path(), make_fake_clock());
  EXPECT_EQ(core.wallet_exists, c.wallet_exists);
  EXPECT_EQ(core.wallet_address.has_value(), c.has_address);
  if (c.has_address) {
    EXPECT_EQ(*core.wallet_address, address);
  }
  EXPECT_EQ(core.backup_saved, c.backup_saved);
}

// Key-file presence alone sets wallet_exists, even when the file is empty. The metadata address
// and flag count only with a key file and a canonical address. A flag written as 1 makes the whole
// metadata unreadable, so both hint fields drop. When the metadata is ignored, the journal is
// checked against no candidate and its owner becomes the address, with backup_saved false.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenState,
    ::testing::Values(
        OpenCase{"EmptyKeyFileCounts", "", nullptr, nullptr, true, false, false},
        OpenCase{"Metadata", "{}", R"({"address":"@A","backup_saved":true})", nullptr, true,
                 true, true},
        OpenCase{"MetadataWithoutFlag", "{}", R"({"address":"@A"})", nullptr, true, true, false},
        OpenCase{"MetadataUpperCaseIgnored", "{}", R"({"address":"@U","backup_saved":true})",
                 nullptr, true, false, false},
        OpenCase{"MetadataUnreadableIgnored", "{}", R"({"address":"@A","backup_saved":1})",
                 nullptr, true, false, false},
        OpenCase{"MetadataWithoutKeyFile", nullptr, R"({"address":"@A","backup_saved":true})",
                 nullptr, false, false, false},
        OpenCase{"JournalOwnerBecomesAddress", "{}", nullptr,
                 R"({"version":1,"chainId":"263031","owner":"@A","records":[]})", true, true,
                 false},
        OpenCase{"JournalOwnerWhenMetadataIgnored", "{}", R"({"address":"@U"})",
                 R"({"version":1,"chainId":"263031","owner":"@A","records":[]})", true, true,
                 false},
        OpenCase{"JournalAndMetadataAgree", "{}", R"({"address":"@A","backup_saved":true})",
                 R"({"version":1,"chainId":"263031","owner":"@A","records":[]})", true, true,
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// prepare writes the folder's files before the open; expected is the first error the open must
// return.
struct BadOpenCase {
  const char* name;
  void (*prepare)(const ScratchFolder& folder);
  CoreError expected;
};

// Builds a pending file through the same writer save_pending_file uses. The token parameter lets a
// test name a different token.
std::string pending_json(const std::string& address, std::vector<records::Saved> pending,
                         std::string_view token = kOrvexTokenAddressText) {
  records::JournalV file{*signer::parse_lowercase_address(token), address, std::move(pending)};
  std::string out;
  records::write_journal_v(file, out);
  return out;
}

// A key file and a metadata file that name the test wallet, as a created wallet leaves them.
void write_wallet(const ScratchFolder& folder) {
  write_file(folder / "wallet.json", "{}");
  write_file(folder / "metadata.json", metadata_json(test_address(), true));
}

class OpenFailure : public ::testing::TestWithParam<BadOpenCase> {};

// After the failure the lock can be taken at once, which shows every early return released
// "wallet.lock".
TEST_P(OpenFailure, GivesTheCodeAndLeavesTheFolderUnlocked) {
  const BadOpenCase& c = GetParam();
  ScratchFolder folder;
  c.prepare(folder);
  auto clock = make_fake_clock();
  auto core = open_wallet_core_with_clock(folder.path(), clock);
  ASSERT_FALSE(core);
  EXPECT_EQ(core.error(), c.expected);
  // The failed open released "wallet.lock": the lock can be taken again at once.
  EXPECT_TRUE(storage::acquire_app_data_lock(folder.path()));
}

const std::string kOtherAddress = "0x" + std::string(40, 'b');

// A failed file read stops the open, even for metadata whose content would only be ignored. A
// folder at the name gives kStorageReadFailed, and modes 0644 or 0640 give kStorageInvalid. The
// journal's version, chain id and owner are compared as exact text, so version 2, a leading zero
// or another owner each give kJournalMismatch.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenFailure,
    ::testing::Values(
        BadOpenCase{"KeyFileIsAFolder",
                    [](const ScratchFolder& f) { std::filesystem::create_directory(f / "wallet.json"); },
                    storage::StorageError::kStorageReadFailed},
        BadOpenCase{"KeyFileReadableByOthers",
                    [](const ScratchFolder& f) { write_file(f / "wallet.json", "{}", 0644); },
                    storage::StorageError::kStorageInvalid},
        BadOpenCase{"MetadataReadableByOthers",
                    [](const ScratchFolder& f) {
                      write_file(f / "wallet.json", "{}");
                      write_file(f / "metadata.json", metadata_json(test_address(), true), 0640);
                    },
                    storage::StorageError::kStorageInvalid},
        BadOpenCase{"JournalTooLarge",
                    [](const ScratchFolder& f) {
                      write_wallet(f);
                      // The size alone is refused as kStorageInvalid by the read, before any
                      // parse.
                      write_file(f / "journal.json", std::string(4'194'305, ' '));
                    },
                    storage::StorageError::kStorageInvalid},
        BadOpenCase{"JournalNotJson",
                    [](const ScratchFolder& f) {
                      write_wallet(f);
                      write_file(f / "journal.json", "{\"version\":1,");
                    },
                    WalletErrorCode::kJournalCorrupt},
        BadOpenCase{"JournalWithoutKeyFile",
                    [](const ScratchFolder& f) {
                      // Without a key file, read_journal refuses any journal, however well formed.
                      write_file(f / "journal.json", empty_journal_json(test_address()));
                    },
                    WalletErrorCode::kJournalMismatch},
        BadOpenCase{"JournalVersion2",
                    [](const ScratchFolder& f) {
                      write_wallet(f);
                      write_file(f / "journal.json", empty_journal_json(test_address(), "2"));
                    },
                    WalletErrorCode::kJournalMismatch},
        BadOpenCase{"JournalChainWithLeadingZero",
                    [](const ScratchFolder& f) {
                      write_wallet(f);
                      write_file(f / "journal.json",
                                 empty_journal_json(test_address(), "1", "0263031"));
                    },
                    WalletErrorCode::kJournalMismatch},
        BadOpenCase{"JournalOfAnotherWallet",
                    [](const ScratchFolder& f) {
                      write_wallet(f);
                      write_file(f / "journal.json", empty_journal_json(kOtherAddress));
                    },
                    WalletErrorCode::kJournalMismatch},
        BadOpenCase{"JournalOwnerUpperCase",
                    [](const ScratchFolder& f) {
                      // With no metadata there is no candidate address, so the journal passes the
                      // fit check. It then fails at the owner's own parse, with the signer's code.
                      write_file(f / "wallet.json", "{}");
                      write_file(f / "journal.json",
                                 empty_journal_json("0x" + std::string(40, 'B')));
                    },
                    signer::SignerError::kNoncanonicalAddress},
        BadOpenCase{"PendingWithoutWalletAddress",
                    [](const ScratchFolder& f) {
                      // No key file and no journal leave no wallet address, so any pending file
                      // mismatches.
                      write_file(f / "orvex-pending.json", pending_json(test_address(), {}));
                    },
                    WalletErrorCode::kOrvexJournalMismatch},
        BadOpenCase{"PendingOfAnotherWallet",
                    [](const ScratchFolder& f) {
                      write_wallet(f);
                      write_file(f / "orvex-pending.json", pending_json(kOtherAddress, {}));
                    },
                    WalletErrorCode::kOrvexJournalMismatch},
        BadOpenCase{"PendingAddressUpperCase",
                    [](const ScratchFolder& f) {
                      write_wallet(f);
                      const std::string mixed =
                          signer::checksummed_address_text(test_signer().address());
                      // Guards the case: if the checksummed form equaled the lowercase one, the
                      // case would test nothing.
                      ASSERT_NE(mixed, test_address());
                      write_file(f / "orvex-pending.json", pending_json(mixed, {}));
                    },
                    WalletErrorCode::kOrvexJournalMismatch},
        BadOpenCase{"PendingOfAnotherToken",
                    [](const ScratchFolder& f) {
                      write_wallet(f);
                      write_file(f / "orvex-pending.json",
                                 pending_json(test_address(), {}, kOtherAddress));
                    },
                    WalletErrorCode::kOrvexJournalMismatch},
        BadOpenCase{"PendingFiveEntries",
                    [](const ScratchFolder& f) {
                      write_wallet(f);
                      std::vector<records::Saved> five(5, pending_entry());
                      write_file(f / "orvex-pending.json", pending_json(test_address(), five));
                    },
                    WalletErrorCode::kOrvexJournalMismatch},
        BadOpenCase{"PendingUpperCaseId",
                    [](const ScratchFolder& f) {
                      write_wallet(f);
                      write_file(f / "orvex-pending.json",
                                 pending_json(test_address(),
                                              {pending_entry("3F2B8C1E-9A4D-4B6E-8F1A-2C3D4E5F6A7B")}));
                    },
                    WalletErrorCode::kOrvexJournalMismatch},
        BadOpenCase{"PendingOverOneMebibyte",
                    [](const ScratchFolder& f) {
                      write_wallet(f);
                      std::string bytes = pending_json(test_address(), {});
                      // The padding spaces follow valid JSON, so only the size is wrong. One byte
                      // less loads, as PendingFileOfExactlyOneMebibyteLoads shows.
                      bytes.resize(1'048'577, ' ');
                      write_file(f / "orvex-pending.json", bytes);
                    },
                    WalletErrorCode::kResponseTooLarge},
        BadOpenCase{"PendingNotAJournal",
                    [](const ScratchFolder& f) {
                      write_wallet(f);
                      // Valid JSON in the wrong shape yields the parser's kInvalidResponse rather
                      // than a mismatch.
                      write_file(f / "orvex-pending.json", R"({"token":1})");
                    },
                    WalletErrorCode::kInvalidResponse}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenWalletCore, CheckedJournalSuppliesTheAddressAndStaysForTheRun) {
  ScratchFolder folder;
  write_file(folder / "wallet.json", "{}");
  const auto key = testing::journal_key(0x11);
  const std::vector<records::Record> records = {
      testing::answered(testing::native_record(key, 1), records::RemoteStatus::kConfirmed),
      testing::answered(testing::private_record(key, 2), records::RemoteStatus::kQueued)};
  // The second record is still queued, so journal_has_unfinished_record must see it after the
  // open.
  write_file(folder / "journal.json", testing::journal_json(test_address(), records));
  WalletCore core = open_test_core(folder.path(), make_fake_clock());
  EXPECT_EQ(core.wallet_address, test_address());
  ASSERT_EQ(core.journal.size(), 2u);
  EXPECT_EQ(core.journal[1].status, records::OperationStatus::kQueued);
  EXPECT_TRUE(journal_has_unfinished_record(core.journal));
  // Nothing that ends a session touches the journal.
  lock_wallet(core);
  EXPECT_EQ(core.journal.size(), 2u);
}

TEST(OpenWalletCore, JournalRecordLimit) {
  const auto key = testing::journal_key(0x11);
  const records::Record settled =
      testing::answered(testing::native_record(key, 1), records::RemoteStatus::kConfirmed);
  // Both counts use the same settled record. At 1001 the fit check refuses with kJournalMismatch
  // before any record is validated.
  for (int count : {1000, 1001}) {
    SCOPED_TRACE(count);
    std::vector<records::Record> records;
    for (int i = 1; i <= count; ++i) {
      records::Record record = settled;
      // Each copy gets its own ids in the submission, the remote answer and the view. Only the
      // record count then separates the two runs.
      std::get<records::NativeBody>(record.submission).operation_id = testing::journal_id(i);
      record.remote->operation_id = testing::journal_id(i);
      record.view.draft_id = testing::journal_id(i, '8');
      records.push_back(std::move(record));
    }
    ScratchFolder folder;
    write_file(folder / "wallet.json", "{}");
    write_file(folder / "journal.json", testing::journal_json(test_address(), std::move(records)));
    auto core = open_wallet_core_with_clock(folder.path(), make_fake_clock());
    if (count == 1000) {
      ASSERT_TRUE(core) << core.error();
      EXPECT_EQ(core->journal.size(), 1000u);
    } else {
      ASSERT_FALSE(core);
      EXPECT_EQ(core.error(), WalletErrorCode::kJournalMismatch);
    }
  }
}

TEST(OpenWalletCore, JournalRecordThatFailsItsCheckFailsTheOpen) {
  ScratchFolder folder;
  write_file(folder / "wallet.json", "{}");
  records::Record record = testing::native_record(testing::journal_key(0x11), 1);
  // Changing the gas makes validate_journal_records refuse the record with kPrepareMismatch. That
  // error fails the open and frees the lock.
  record.prepared.gas = "21001";
  write_file(folder / "journal.json", testing::journal_json(test_address(), {record}));
  auto core = open_wallet_core_with_clock(folder.path(), make_fake_clock());
  ASSERT_FALSE(core);
  EXPECT_EQ(core.error(), WalletErrorCode::kPrepareMismatch);
  EXPECT_TRUE(storage::acquire_app_data_lock(folder.path()));
}

TEST(OpenWalletCore, FolderThatIsAFileIsInvalid) {
  ScratchFolder folder;
  write_file(folder / "file", "");
  // A path that names a file fails at acquire_app_data_lock with kAppDataInvalid.
  auto core = open_wallet_core_with_clock(folder / "file", make_fake_clock());
  ASSERT_FALSE(core);
  EXPECT_EQ(core.error(), storage::StorageError::kAppDataInvalid);
}

TEST(OpenWalletCore, PendingFileOfExactlyOneMebibyteLoads) {
  ScratchFolder folder;
  write_wallet(folder);
  std::string bytes = pending_json(test_address(), {pending_entry()});
  // Exactly 1,048,576 bytes, trailing spaces included, still loads the one entry unchanged.
  bytes.resize(1'048'576, ' ');
  write_file(folder / "orvex-pending.json", bytes);
  WalletCore core = open_test_core(folder.path(), make_fake_clock());
  ASSERT_EQ(core.orvex.pending.size(), 1u);
  EXPECT_EQ(core.orvex.pending[0], pending_entry());
}

TEST(OpenWalletCore, BusyFolderIsRefusedBeforeAnyFileIsRead) {
  ScratchFolder folder;
  WalletCore first = open_test_core(folder.path(), make_fake_clock());
  // A key file that would fail its read: the second open must not get that far.
  std::filesystem::create_directory(folder / "wallet.json");
  // The lock is the open's first step: the second open answers kAppDataBusy, not the
  // kStorageReadFailed the folder at "wallet.json" would give.
  auto second = open_wallet_core_with_clock(folder.path(), make_fake_clock());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), storage::StorageError::kAppDataBusy);
}

TEST(OpenWalletCore, EachOpenHasItsOwnInstanceId) {
  ScratchFolder folder;
  std::string first_id;
  {
    // The inner scope drops the first core, releasing the lock so the second open can succeed;
    // each open then draws its own id.
    WalletCore first = open_test_core(folder.path(), make_fake_clock());
    first_id = first.instance_id;
  }
  WalletCore second = open_test_core(folder.path(), make_fake_clock());
  EXPECT_NE(second.instance_id, first_id);
}

// ---- Files written by the core ----

TEST(SaveMetadata, WritesTheAddressAndFlag) {
  ScratchFolder folder;
  write_wallet(folder);
  write_file(folder / "metadata.json", metadata_json(test_address(), false));
  WalletCore core = open_test_core(folder.path(), make_fake_clock());
  // The metadata written just above sets the flag false, overriding the true one from
  // write_wallet.
  ASSERT_FALSE(core.backup_saved);
  ASSERT_TRUE(save_metadata(core, true));
  EXPECT_TRUE(core.backup_saved);
  EXPECT_EQ(testing::read_file(folder / "metadata.json"), metadata_json(test_address(), true));
}

TEST(SaveMetadata, FailureLeavesTheFlagAndDoesNotBlockStorage) {
  ScratchFolder folder;
  write_wallet(folder);
  WalletCore core = open_test_core(folder.path(), make_fake_clock());
  ASSERT_TRUE(core.backup_saved);
  std::filesystem::remove(folder / "metadata.json");
  // A folder at the name makes the replacement fail with kStorageReadFailed. The flag stays true,
  // and only pending-file failures block storage.
  std::filesystem::create_directory(folder / "metadata.json");
  auto saved = save_metadata(core, false);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), CoreError(storage::StorageError::kStorageReadFailed));
  EXPECT_TRUE(core.backup_saved);
  EXPECT_FALSE(core.storage_blocked);
}

TEST(SaveMetadata, NeedsAnAddress) {
  ScratchFolder folder;
  WalletCore core = open_test_core(folder.path(), make_fake_clock());
  // With no wallet address the call refuses before writing anything.
  EXPECT_EQ(save_metadata(core, true).error(), WalletErrorCode::kNoWallet);
  EXPECT_FALSE(std::filesystem::exists(folder / "metadata.json"));
}

TEST(SavePendingFile, WritesCompactJsonThatTheNextOpenReadsBack) {
  ScratchFolder folder;
  write_wallet(folder);
  {
    WalletCore core = open_test_core(folder.path(), make_fake_clock());
    core.orvex.pending.push_back(pending_entry());
    ASSERT_TRUE(save_pending_file(core));
    EXPECT_FALSE(core.storage_blocked);
  }
  EXPECT_EQ(testing::read_file(folder / "orvex-pending.json"),
            std::string(R"({"token":"0xc22e670f1fb042b7652bef72c87446b45d2af714","address":")") +
                test_address() +
                R"(","pending":[{"id":"3f2b8c1e-9a4d-4b6e-8f1a-2c3d4e5f6a7b","recipient":")" +
                test_address(0x22) +
                R"(","amount":"12345","createdAt":"2023-11-14T22:13:20.123Z","expiresAt":1700000180}]})");
  // Only owner read and write are set, matching the read rule that refuses 0644 and 0640 files at
  // open.
  const auto mode = std::filesystem::status(folder / "orvex-pending.json").permissions();
  EXPECT_EQ(mode & std::filesystem::perms::all, std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::owner_write);

  // The first core's scope has ended, so the reopen can take the lock and parse back the same
  // entry.
  WalletCore reopened = open_test_core(folder.path(), make_fake_clock());
  ASSERT_EQ(reopened.orvex.pending.size(), 1u);
  EXPECT_EQ(reopened.orvex.pending[0], pending_entry());
}

// Makes the next replacement of "orvex-pending.json" fail: a folder stands at its name.
void obstruct_pending_file(const ScratchFolder& folder) {
  // A folder standing at the name makes the replacement fail with kStorageReadFailed.
  std::filesystem::create_directory(folder / "orvex-pending.json");
}

TEST(SavePendingFile, FailedWriteBlocksStorageForTheRestOfTheRun) {
  ScratchFolder folder;
  write_wallet(folder);
  WalletCore core = open_test_core(folder.path(), make_fake_clock());
  obstruct_pending_file(folder);
  core.orvex.pending.push_back(pending_entry());
  auto saved = save_pending_file(core);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), CoreError(storage::StorageError::kStorageReadFailed));
  EXPECT_TRUE(core.storage_blocked);
  // The entry stays in memory, where it keeps new transfers blocked.
  EXPECT_EQ(core.orvex.pending.size(), 1u);

  // Neither a lock nor a later write that succeeds clears the flag.
  lock_wallet(core);
  // Removing the folder lets the next replacement succeed, yet storage_blocked stays set until a
  // new open.
  std::filesystem::remove(folder / "orvex-pending.json");
  ASSERT_TRUE(save_pending_file(core));
  EXPECT_TRUE(core.storage_blocked);
}

TEST(SavePendingFile, RestartAfterAFailedWriteStartsUnblockedWithWhatTheFileHolds) {
  ScratchFolder folder;
  write_wallet(folder);
  {
    WalletCore core = open_test_core(folder.path(), make_fake_clock());
    obstruct_pending_file(folder);
    core.orvex.pending.push_back(pending_entry());
    ASSERT_FALSE(save_pending_file(core));
    ASSERT_TRUE(core.storage_blocked);
  }
  std::filesystem::remove(folder / "orvex-pending.json");
  // The new core starts unblocked and takes the pending list from disk. There is no file, so the
  // entry held only in the old memory is gone.
  WalletCore reopened = open_test_core(folder.path(), make_fake_clock());
  EXPECT_FALSE(reopened.storage_blocked);
  EXPECT_TRUE(reopened.orvex.pending.empty());
}

TEST(SavePendingFile, WithoutAnAddressDoesNotBlockStorage) {
  ScratchFolder folder;
  WalletCore core = open_test_core(folder.path(), make_fake_clock());
  // The missing address is refused before any write, so storage is not blocked and no file
  // appears.
  EXPECT_EQ(save_pending_file(core).error(), WalletErrorCode::kNoWallet);
  EXPECT_FALSE(core.storage_blocked);
  EXPECT_FALSE(std::filesystem::exists(folder / "orvex-pending.json"));
}

}  // namespace
}  // namespace orvex::core

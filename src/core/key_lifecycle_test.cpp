/*
 * Exercises the wallet's key lifecycle against a real scratch folder and a fake clock: the
 * three-step unlock and its refusal of late results, install_key's checks and order of effects,
 * and creating, importing and exporting the key file. Each test builds its own Folders, opens a
 * core on the "data" folder, and checks the outcome through files on disk, the core's fields, and
 * whether a key can still sign. Known key files with fixed passwords and addresses let the tests
 * compare addresses and file bytes exactly. Moved-from keys are inspected on purpose: install_key
 * and finish_unlock take rvalue references and wipe the key in place, so the object still exists
 * afterwards.
 */
#include "core/key_lifecycle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/login.h"
#include "core/session_test_support.h"
#include "core/wallet_view.h"
#include "records/journal.h"
#include "signer/canonical.h"
#include "signer/keyfile.h"
#include "signer/keyfile_test_support.h"

namespace orvex::core {
namespace {

namespace fs = std::filesystem;
using signer::testing::KnownKeyFile;
using signer::testing::known_key_file;
using testing::read_file;
using testing::write_file;

// Two key files made by an independent implementation, with their passwords and addresses.
const KnownKeyFile& first_key() {
  // A function-local static is loaded on first use and then shared by every test in the process,
  // so each known file is read and parsed only once.
  static const KnownKeyFile file = known_key_file("ethers-twelve.json");
  return file;
}
const KnownKeyFile& second_key() {
  static const KnownKeyFile file = known_key_file("ours-twelve.json");
  return file;
}
// Reads the known file's raw bytes, so tests can check copies byte for byte against it.
std::string key_bytes(const KnownKeyFile& key) {
  return signer::testing::read_file(signer::testing::keyfile_dir() / key.name);
}
std::string address_of(const KnownKeyFile& key) { return "0x" + key.address; }

records::SecretString password(std::string_view text) { return records::SecretString(text); }

// Keeps the permission, setuid, setgid and sticky bits; a failed stat gives 0, which never equals
// an expected mode such as 0600.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// A wiped signer signs nothing.
[[nodiscard]]
bool is_wiped(const signer::WalletSigner& key) { return !key.sign_digest(signer::Bytes32{}); }

// A scratch folder holding the wallet folder "data" (opened as the core's root) and a folder
// "out" for backups.
struct Folders {
  testing::ScratchFolder scratch;
  // Members are initialized in declaration order, so scratch must stay declared above data and
  // out, which are built from it.
  fs::path data = scratch / "data";
  fs::path out = scratch / "out";
  std::shared_ptr<testing::FakeClock> clock = testing::make_fake_clock(testing::kTestWall);

  Folders() {
    fs::create_directory(data);
    // Gives the wallet folder owner-only access (owner_all is 0700).
    fs::permissions(data, fs::perms::owner_all);
    fs::create_directory(out);
  }

  // Every core shares this fake clock, so a test can advance time between calls and predict the
  // activity stamps and the idle rule.
  WalletCore open() { return testing::open_test_core(data, clock); }

  // The data folder with `key` as its key file, as an earlier run left it.
  WalletCore open_with(const KnownKeyFile& key) {
    // Written before open so the core starts with wallet_exists true and a file for begin_unlock
    // to read.
    write_file(data / "wallet.json", key_bytes(key));
    return open();
  }
};

// ---- Two-step unlock ----

TEST(Unlock, InstallsTheKeyAndRemembersItsAddress) {
  Folders folders;
  WalletCore core = folders.open_with(first_key());
  ASSERT_TRUE(core.wallet_exists);
  // With no "metadata.json" the core starts without a known address; install_key later takes the
  // key's address.
  ASSERT_FALSE(core.wallet_address.has_value());

  auto handle = begin_unlock(core);
  ASSERT_TRUE(handle) << handle.error();
  EXPECT_EQ(handle->instance_id, core.instance_id);
  EXPECT_EQ(handle->generation, core.generation);
  EXPECT_EQ(handle->key_file, key_bytes(first_key()));

  // The 5-second step between begin and finish shows that the activity stamps are taken when the
  // key is installed, not when the unlock starts.
  folders.clock->advance(std::chrono::seconds(5));
  UnlockResult result = decrypt_for_unlock(std::move(*handle), password(first_key().password));
  ASSERT_TRUE(result.outcome.has_value());
  ASSERT_TRUE(finish_unlock(core, std::move(result)));

  EXPECT_TRUE(is_unlocked(core));
  EXPECT_EQ(core.wallet_address, address_of(first_key()));
  EXPECT_EQ(core.last_activity_wall, folders.clock->wall_millis());
  EXPECT_EQ(core.last_activity_monotonic, folders.clock->elapsed());
  // No metadata existed, so install_key writes the current backup flag, which is still false, in
  // compact JSON.
  EXPECT_EQ(read_file(folders.data / "metadata.json"),
            R"({"address":")" + address_of(first_key()) + R"(","backup_saved":false})");
}

TEST(Unlock, RefusedPasswordLeavesTheWalletLockedAndTheSessionEnded) {
  struct Case {
    const char* password;
    signer::SignerError error;
  };
  const Case cases[] = {
      {"wrong password", signer::SignerError::kInvalidKeystoreOrPassword},
      {"eleven byte", signer::SignerError::kPasswordLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    Folders folders;
    WalletCore core = folders.open_with(first_key());
    // A key and a session are set up first so the test can show that begin_unlock removes both
    // even though the password later fails.
    testing::install_test_key(core, testing::test_signer());
    core.wallet_address = address_of(first_key());
    testing::start_test_session(core, folders.clock->wall_millis() + 60'000);

    auto handle = begin_unlock(core);
    ASSERT_TRUE(handle);
    // The unlock locks first: the session and the key are gone before the password is tried.
    EXPECT_FALSE(is_unlocked(core));
    EXPECT_FALSE(core.session.has_value());
    // The signer's error comes back from finish_unlock unchanged because the generation still
    // matches.
    auto finished = finish_unlock(core, decrypt_for_unlock(std::move(*handle), password(c.password)));
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error(), c.error);
    EXPECT_FALSE(is_unlocked(core));
  }
}

TEST(Unlock, MissingKeyFile) {
  Folders folders;
  WalletCore core = folders.open();
  auto handle = begin_unlock(core);
  ASSERT_FALSE(handle);
  // A missing key file fails in begin_unlock itself with the reader's error, before any password
  // is needed.
  EXPECT_EQ(handle.error(), signer::SignerError::kCannotOpenRegularFile);
}

// A result that arrives after anything advanced the generation, or from another core, is
// refused and its key wiped; the wallet stays as the later event left it.
TEST(Unlock, StaleResultIsRefusedAndItsKeyWiped) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*between)(WalletCore&, UnlockResult&);
  };
  const Case cases[] = {
      {"SecondUnlockStarted", [](WalletCore& core, UnlockResult&) { ASSERT_TRUE(begin_unlock(core)); }},
      {"Locked", [](WalletCore& core, UnlockResult&) { lock_wallet(core); }},
      {"OtherCore", [](WalletCore&, UnlockResult& result) { result.instance_id = new_uuid_text(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folders folders;
    WalletCore core = folders.open_with(first_key());
    auto handle = begin_unlock(core);
    ASSERT_TRUE(handle);
    UnlockResult result = decrypt_for_unlock(std::move(*handle), password(first_key().password));
    ASSERT_TRUE(result.outcome.has_value());
    c.between(core, result);

    auto finished = finish_unlock(core, std::move(result));
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error(), WalletErrorCode::kStaleUnlock);
    // finish_unlock takes an rvalue reference, so the refused key is still reachable here and must
    // already be wiped.
    EXPECT_TRUE(is_wiped(*result.outcome));  // NOLINT(bugprone-use-after-move): wiped in place
    EXPECT_FALSE(is_unlocked(core));
    // A refused result writes nothing: install_key is never reached, so no metadata appears.
    EXPECT_FALSE(fs::exists(folders.data / "metadata.json"));
  }
}

TEST(Unlock, TwoInFlightOnlyTheLaterInstalls) {
  Folders folders;
  WalletCore core = folders.open_with(first_key());
  auto first = begin_unlock(core);
  // Each begin_unlock advances the generation, so only the second handle carries the core's
  // current generation.
  auto second = begin_unlock(core);
  ASSERT_TRUE(first && second);
  UnlockResult first_result = decrypt_for_unlock(std::move(*first), password(first_key().password));
  UnlockResult second_result =
      decrypt_for_unlock(std::move(*second), password(first_key().password));

  // The first result finishes late against the newer generation and is refused.
  EXPECT_EQ(finish_unlock(core, std::move(first_result)).error(), WalletErrorCode::kStaleUnlock);
  EXPECT_TRUE(is_wiped(*first_result.outcome));  // NOLINT(bugprone-use-after-move)
  ASSERT_TRUE(finish_unlock(core, std::move(second_result)));
  EXPECT_TRUE(is_unlocked(core));
  // The later result installs a live key that can still sign.
  EXPECT_FALSE(is_wiped(*core.key));
}

// ---- Installing a key ----

TEST(InstallKey, RefusesAKeyOfAnotherWallet) {
  struct Case {
    const char* name;
    void (*prepare)(WalletCore&);
  };
  const Case cases[] = {
      {"StoredAddress", [](WalletCore& core) { core.wallet_address = testing::test_address(0x22); }},
      {"JournalSender",
       [](WalletCore& core) {
         records::Record record;
         // A journal record prepared for another sender is refused the same way even when no
         // address is known yet.
         record.prepared.from = testing::test_address(0x22);
         core.journal.push_back(record);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folders folders;
    WalletCore core = folders.open();
    c.prepare(core);
    // Kept so the test can show the refusal leaves the address exactly as it was.
    const auto address_before = core.wallet_address;
    signer::WalletSigner key = testing::test_signer(0x11);
    auto installed = install_key(core, std::move(key));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), WalletErrorCode::kWalletAddressMismatch);
    EXPECT_TRUE(is_wiped(key));  // NOLINT(bugprone-use-after-move): wiped in place
    EXPECT_FALSE(is_unlocked(core));
    EXPECT_EQ(core.wallet_address, address_before);
    // The refusal happens before wallet_exists is set, so it stays false.
    EXPECT_FALSE(core.wallet_exists);
  }
}

TEST(InstallKey, UnlockWithTheKeyOfAnotherWalletStaysLocked) {
  Folders folders;
  write_file(folders.data / "metadata.json",
             R"({"address":")" + address_of(second_key()) + R"(","backup_saved":true})");
  WalletCore core = folders.open_with(first_key());
  // The address comes from "metadata.json" at open, so the first key's address does not match it.
  ASSERT_EQ(core.wallet_address, address_of(second_key()));
  auto handle = begin_unlock(core);
  ASSERT_TRUE(handle);
  auto finished =
      finish_unlock(core, decrypt_for_unlock(std::move(*handle), password(first_key().password)));
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error(), WalletErrorCode::kWalletAddressMismatch);
  EXPECT_FALSE(is_unlocked(core));
  EXPECT_EQ(core.wallet_address, address_of(second_key()));
}

TEST(InstallKey, FailedMetadataWriteWipesTheKey) {
  Folders folders;
  WalletCore core = folders.open();
  // A directory at the metadata name makes save_metadata fail; the test expects kStorageReadFailed
  // from it.
  fs::create_directory(folders.data / "metadata.json");  // cannot be replaced by a file
  signer::WalletSigner key = testing::test_signer(0x11);
  auto installed = install_key(core, std::move(key));
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), storage::StorageError::kStorageReadFailed);
  EXPECT_TRUE(is_wiped(key));  // NOLINT(bugprone-use-after-move)
  EXPECT_FALSE(is_unlocked(core));
  // The address and the key file's existence were already taken over.
  EXPECT_EQ(core.wallet_address, testing::test_address(0x11));
  EXPECT_TRUE(core.wallet_exists);
}

TEST(InstallKey, ReplacesAnInstalledKeyAndEndsTheSession) {
  Folders folders;
  WalletCore core = folders.open();
  testing::install_test_key(core, testing::test_signer(0x11));
  testing::start_test_session(core, folders.clock->wall_millis() + 60'000);
  // Taken after the session starts, so the check below counts only what install_key itself
  // advances.
  const std::uint64_t generation = core.generation;
  ASSERT_TRUE(install_key(core, testing::test_signer(0x11)));
  EXPECT_TRUE(is_unlocked(core));
  EXPECT_FALSE(core.session.has_value());
  // Installing ends the session and advances the generation exactly once.
  EXPECT_EQ(core.generation, generation + 1);
}

// ---- Creation ----

TEST(CreateWallet, WritesTheKeyFileAndMetadataAndUnlocks) {
  Folders folders;
  WalletCore core = folders.open();
  auto address = create_wallet(core, password("a good long password"));
  ASSERT_TRUE(address) << address.error();
  // Checks the "0x" form with 40 lowercase hexadecimal digits.
  EXPECT_TRUE(signer::parse_lowercase_address(*address));
  EXPECT_EQ(core.wallet_address, *address);
  ASSERT_TRUE(is_unlocked(core));
  EXPECT_EQ(signer::address_text(core.key->address()), *address);
  // The key file is created owner-only, read and write for the owner and nothing for others.
  EXPECT_EQ(mode_of(folders.data / "wallet.json"), 0600u);
  EXPECT_EQ(read_file(folders.data / "metadata.json"),
            R"({"address":")" + *address + R"(","backup_saved":false})");
  // The file opens with the password into the installed key.
  auto reopened = signer::open_wallet_signer(read_file(folders.data / "wallet.json"),
                                             "a good long password");
  ASSERT_TRUE(reopened);
  EXPECT_EQ(signer::address_text(reopened->address()), *address);

  // No log-in before a backup exists; the export lifts that.
  EXPECT_TRUE(status_snapshot(core).backup_required);
  // A newly created wallet has backup saved false, so log-in is refused until an export.
  EXPECT_EQ(begin_login(core).error(), WalletErrorCode::kBackupRequired);
  // The export sets backup saved, which lifts the log-in block below.
  ASSERT_TRUE(export_backup(core, folders.out / "Orvex-wallet.json"));
  EXPECT_FALSE(status_snapshot(core).backup_required);
  EXPECT_TRUE(begin_login(core));
}

TEST(CreateWallet, RefusedWhereAWalletExists) {
  struct Case {
    const char* name;
    std::function<void(Folders&, WalletCore&)> prepare;
  };
  const Case cases[] = {
      {"EmptyKeyFileAtOpen", nullptr},
      {"KeyFileAppearedAfterOpen",
       [](Folders& f, WalletCore&) { write_file(f.data / "wallet.json", ""); }},
      {"JournalHoldsRecords",
       [](Folders&, WalletCore& core) { core.journal.push_back(records::Record{}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folders folders;
    // A std::function that holds nothing tests false, which selects the key-file-at-open case.
    if (!c.prepare) write_file(folders.data / "wallet.json", "");
    WalletCore core = folders.open();
    if (c.prepare) c.prepare(folders, core);
    // "absent" marks a missing file, so a file created by the refused call would also show up as a
    // change.
    const std::string before = fs::exists(folders.data / "wallet.json")
                                   ? read_file(folders.data / "wallet.json")
                                   : std::string("absent");
    auto created = create_wallet(core, password("a good long password"));
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), WalletErrorCode::kWalletExists);
    EXPECT_EQ(fs::exists(folders.data / "wallet.json") ? read_file(folders.data / "wallet.json")
                                                       : std::string("absent"),
              before);
    EXPECT_FALSE(is_unlocked(core));
  }
}

TEST(CreateWallet, ShortPasswordLeavesNoFile) {
  Folders folders;
  WalletCore core = folders.open();
  auto created = create_wallet(core, password("eleven byte"));
  ASSERT_FALSE(created);
  // The password is checked before anything is written, so no key file is left.
  EXPECT_EQ(created.error(), signer::SignerError::kPasswordLength);
  EXPECT_FALSE(fs::exists(folders.data / "wallet.json"));
  EXPECT_FALSE(core.wallet_exists);
  EXPECT_FALSE(core.wallet_address.has_value());
}

TEST(CreateWallet, FailureAfterTheKeyFileKeepsItAndTheNextCreationIsRefused) {
  Folders folders;
  WalletCore core = folders.open();
  fs::create_directory(folders.data / "metadata.json");
  auto created = create_wallet(core, password("a good long password"));
  ASSERT_FALSE(created);
  // The key file is already written when the metadata write fails, and it stays.
  EXPECT_EQ(created.error(), storage::StorageError::kStorageReadFailed);
  EXPECT_TRUE(fs::exists(folders.data / "wallet.json"));
  EXPECT_TRUE(core.wallet_exists);
  EXPECT_FALSE(is_unlocked(core));
  // The kept key file makes the wallet count as existing, so a retry is refused rather than
  // overwriting it.
  EXPECT_EQ(create_wallet(core, password("a good long password")).error(),
            WalletErrorCode::kWalletExists);
}

// ---- Import ----

TEST(ImportWallet, CopiesTheBackupByteForByteAndUnlocks) {
  Folders folders;
  // A backup that fails every private-file rule (readable by all, and owned by another user
  // where the test may give it away): the user chose it and it is encrypted, so it is read.
  const fs::path source = folders.out / "backup.json";
  // Mode 0644 makes the backup readable by all, which import must accept.
  write_file(source, key_bytes(first_key()), 0644);
  if (::geteuid() == 0) {
    // Only root can give a file to another owner, so this part runs only under root.
    ASSERT_EQ(::chown(source.c_str(), 65534, 65534), 0);
  }
  WalletCore core = folders.open();

  auto address = import_wallet(core, source, password(first_key().password));
  ASSERT_TRUE(address) << address.error();
  EXPECT_EQ(*address, address_of(first_key()));
  // The key file is the source's bytes unchanged, while its mode becomes owner-only.
  EXPECT_EQ(read_file(folders.data / "wallet.json"), key_bytes(first_key()));
  EXPECT_EQ(mode_of(folders.data / "wallet.json"), 0600u);
  EXPECT_EQ(read_file(folders.data / "metadata.json"),
            R"({"address":")" + *address + R"(","backup_saved":true})");
  ASSERT_TRUE(is_unlocked(core));
  EXPECT_EQ(signer::address_text(core.key->address()), *address);
  // An imported wallet counts as backed up, so no export is required before log-in.
  EXPECT_FALSE(status_snapshot(core).backup_required);
}

TEST(ImportWallet, RefusalsWriteNothing) {
  struct Case {
    const char* name;
    std::string file;  // empty: no source file
    const char* password;
    CoreError expected;
  };
  // A known file of a shape the signer refuses as unsupported.
  const std::string refused_shape =
      signer::testing::read_file(signer::testing::keyfile_dir() / "ethers-as-written.json");
  const Case cases[] = {
      {"WrongPassword", key_bytes(first_key()), "not the password",
       signer::SignerError::kInvalidKeystoreOrPassword},
      {"UnsupportedFile", refused_shape, "orvex ethers as written",
       signer::SignerError::kUnsupportedKeystore},
      {"MissingSource", "", "whatever long enough", signer::SignerError::kCannotOpenRegularFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folders folders;
    const fs::path source = folders.out / "backup.json";
    // An empty file text leaves the source missing, so reading it fails.
    if (!c.file.empty()) write_file(source, c.file, 0644);
    WalletCore core = folders.open();
    auto imported = import_wallet(core, source, password(c.password));
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error(), c.expected);
    // Every refusal comes before the copy, so neither wallet file exists afterwards.
    EXPECT_FALSE(fs::exists(folders.data / "wallet.json"));
    EXPECT_FALSE(fs::exists(folders.data / "metadata.json"));
    EXPECT_FALSE(core.wallet_exists);
    EXPECT_FALSE(is_unlocked(core));
  }
}

TEST(ImportWallet, RefusedWhereAWalletExists) {
  Folders folders;
  const fs::path source = folders.out / "backup.json";
  write_file(source, key_bytes(second_key()));
  WalletCore core = folders.open_with(first_key());
  // The wallet is known from its key file at open, so import stops before even reading the source.
  EXPECT_EQ(import_wallet(core, source, password(second_key().password)).error(),
            WalletErrorCode::kWalletExists);
  // The existing key file is left exactly as it was.
  EXPECT_EQ(read_file(folders.data / "wallet.json"), key_bytes(first_key()));
}

// ---- Export ----

// An unlocked wallet with its key file in "data", logged in nowhere.
WalletCore unlocked_wallet(Folders& folders) {
  WalletCore core = folders.open_with(first_key());
  auto handle = begin_unlock(core);
  // Throws because ASSERT macros return from the enclosing function and so work only in functions
  // returning void.
  if (!handle) throw std::runtime_error("begin_unlock");
  if (!finish_unlock(core, decrypt_for_unlock(std::move(*handle), password(first_key().password)))) {
    throw std::runtime_error("finish_unlock");
  }
  return core;
}

TEST(ExportBackup, WritesAPrivateCopyOnceRecordedAsBackup) {
  Folders folders;
  WalletCore core = unlocked_wallet(folders);
  ASSERT_FALSE(core.backup_saved);
  const fs::path first = folders.out / "Orvex-wallet.json";
  ASSERT_TRUE(export_backup(core, first));
  EXPECT_EQ(read_file(first), key_bytes(first_key()));
  EXPECT_EQ(mode_of(first), 0600u);
  EXPECT_TRUE(core.backup_saved);
  EXPECT_EQ(read_file(folders.data / "metadata.json"),
            R"({"address":")" + address_of(first_key()) + R"(","backup_saved":true})");

  // A second export writes another copy and leaves "metadata.json" alone.
  const std::string marked =
      R"({ "address": ")" + address_of(first_key()) + R"(", "backup_saved": true })";
  write_file(folders.data / "metadata.json", marked);
  const fs::path second = folders.out / "second.json";
  ASSERT_TRUE(export_backup(core, second));
  EXPECT_EQ(read_file(second), key_bytes(first_key()));
  EXPECT_EQ(read_file(folders.data / "metadata.json"), marked);
}

TEST(ExportBackup, RelativeNameGoesToTheCurrentFolder) {
  Folders folders;
  WalletCore core = unlocked_wallet(folders);
  const fs::path before = fs::current_path();
  // The folder is restored before the ASSERT below, since a failing ASSERT returns and would skip
  // restoring it.
  fs::current_path(folders.out);
  auto exported = export_backup(core, "Orvex-wallet.json");
  fs::current_path(before);
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(read_file(folders.out / "Orvex-wallet.json"), key_bytes(first_key()));
}

TEST(ExportBackup, Refusals) {
  struct Case {
    const char* name;
    // Makes the destination (and anything it needs) in the folders.
    std::function<fs::path(Folders&)> destination;
    CoreError expected;
  };
  // Short names for the two refusal codes used by most cases.
  const CoreError inside = WalletErrorCode::kBackupInsideWallet;
  const CoreError invalid = WalletErrorCode::kInvalidBackupPath;
  const Case cases[] = {
      {"ExistingFile",
       [](Folders& f) {
         // Existing content that must survive: the export never replaces something at the name.
         write_file(f.out / "taken.json", "keep me");
         return f.out / "taken.json";
       },
       storage::StorageError::kDestinationExistsOrWriteFailed},
      {"WalletFolder", [](Folders& f) { return f.data / "backup.json"; }, inside},
      {"WalletSubfolder",
       [](Folders& f) {
         fs::create_directory(f.data / "sub");
         return f.data / "sub" / "backup.json";
       },
       inside},
      {"WalletFolderOtherCase",
       [](Folders& f) {
         // A sibling "DATA" is refused because folders are compared with ASCII letters folded to
         // lower case.
         fs::create_directory(f.scratch / "DATA");
         return f.scratch / "DATA" / "backup.json";
       },
       inside},
      {"LinkToTheWalletFolder",
       [](Folders& f) {
         // The link resolves to the wallet folder, so its path is refused as inside the wallet.
         fs::create_directory_symlink(f.data, f.out / "link");
         return f.out / "link" / "backup.json";
       },
       inside},
      {"WalletFolderThroughDotDot",
       [](Folders& f) { return f.out / ".." / "data" / "backup.json"; }, inside},
      {"MissingFolder", [](Folders& f) { return f.out / "missing" / "backup.json"; }, invalid},
      {"FolderIsAFile",
       [](Folders& f) {
         // A plain file used as the folder part cannot be resolved as a folder.
         write_file(f.out / "plain", "x");
         return f.out / "plain" / "backup.json";
       },
       invalid},
      {"DotName", [](Folders& f) { return f.out / "."; }, invalid},
      {"DotDotName", [](Folders& f) { return f.out / ".."; }, invalid},
      {"NoName", [](Folders& f) { return fs::path(f.out.string() + "/"); }, invalid},
      {"NulByte",
       [](Folders& f) { return fs::path(f.out.string() + std::string("/a\0b.json", 9)); },
       invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folders folders;
    WalletCore core = unlocked_wallet(folders);
    const fs::path destination = c.destination(folders);
    auto exported = export_backup(core, destination);
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error(), c.expected);
    // No refused export records a backup.
    EXPECT_FALSE(core.backup_saved);
    // Nothing but the test's own files was written anywhere.
    EXPECT_FALSE(fs::exists(folders.data / "backup.json"));
    EXPECT_FALSE(fs::exists(folders.data / "sub" / "backup.json"));
    // A path cut at the NUL byte would have written a file "a" here.
    EXPECT_FALSE(fs::exists(folders.out / "a"));
    if (fs::exists(folders.out / "taken.json")) {
      EXPECT_EQ(read_file(folders.out / "taken.json"), "keep me");
    }
  }
}

TEST(ExportBackup, FolderAboveTheWalletIsOutside) {
  Folders folders;
  WalletCore core = unlocked_wallet(folders);
  // The scratch folder is above the wallet folder, not inside it, so the export is allowed.
  ASSERT_TRUE(export_backup(core, folders.scratch / "backup.json"));
  EXPECT_EQ(read_file(folders.scratch / "backup.json"), key_bytes(first_key()));
}

TEST(ExportBackup, LockedWallet) {
  Folders folders;
  WalletCore core = unlocked_wallet(folders);
  // Advancing the fake clock by 300 seconds is expected to trip the idle rule.
  folders.clock->advance(std::chrono::seconds(300));  // the idle rule locks first
  EXPECT_EQ(export_backup(core, folders.out / "backup.json").error(), WalletErrorCode::kLocked);
  // The locked check comes first, so nothing is written at the destination.
  EXPECT_FALSE(fs::exists(folders.out / "backup.json"));
}

}  // namespace
}  // namespace orvex::core

/*
 * Tests the data-folder lock and the storage-file calls by what they leave behind: the returned
 * StorageError, file modes, folder listings and content. FaultPlan makes the nth call of one kind
 * fail with a given errno, and ScopedSysCalls swaps in a changed system-call table for its scope.
 * Forked children hold the lock from another process. Each case starts in a fresh ScratchFolder,
 * so no state is carried between cases except the global g_swap_path.
 */
#include "storage/app_data.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <functional>
#include <utility>

#include "storage/test_support.h"

// Passed to posix_spawn so that `cat` runs with the test's own environment.
extern char** environ;

namespace orvex::storage {
namespace {

namespace fs = std::filesystem;
using testing::Call;
using testing::Fault;
using testing::FaultPlan;
using testing::ScopedSysCalls;
using testing::ScratchFolder;
using testing::mode_of;
using testing::names_in;
using testing::slurp;
using testing::write_file;

using LockResult = std::expected<void, StorageError>;

// Reduces a lock result to an expected<void> so that EXPECT_EQ can compare outcomes. When it is
// given a temporary, the lock inside lives only until the end of the full expression, so each such
// check leaves the folder unlocked again.
LockResult lock_outcome(const std::expected<AppDataLock, StorageError>& lock) {
  if (lock) return {};
  return std::unexpected(lock.error());
}

TEST(ErrorCodeText, EveryCodeHasItsOwnText) {
  const std::pair<StorageError, std::string_view> codes[] = {
      {StorageError::kAppDataCreateFailed, "APP_DATA_CREATE_FAILED"},
      {StorageError::kAppDataInvalid, "APP_DATA_INVALID"},
      {StorageError::kAppDataBusy, "APP_DATA_BUSY"},
      {StorageError::kProcessLockFailed, "PROCESS_LOCK_FAILED"},
      {StorageError::kStorageInvalid, "STORAGE_INVALID"},
      {StorageError::kStorageReadFailed, "STORAGE_READ_FAILED"},
      {StorageError::kStorageLimit, "STORAGE_LIMIT"},
      {StorageError::kStorageWriteFailed, "STORAGE_WRITE_FAILED"},
      {StorageError::kStorageSyncFailed, "STORAGE_SYNC_FAILED"},
      {StorageError::kDestinationExistsOrWriteFailed, "DESTINATION_EXISTS_OR_WRITE_FAILED"},
  };
  // The table lists all ten codes of StorageError, so a changed or shared text fails here.
  for (const auto& [code, text] : codes) EXPECT_EQ(storage_error_code(code), text);
}

// --- the data-folder lock -------------------------------------------------------------------

TEST(AcquireAppDataLock, LocksTheCanonicalFolderUntilTheLockIsDropped) {
  ScratchFolder folder;
  fs::create_directory(folder / "real");
  // The data folder is reached through a linked parent, so that the root reported by the lock can
  // be checked to be the resolved path.
  fs::create_directory_symlink(folder / "real", folder / "link");
  // The data folder does not exist yet; acquiring the lock creates it with mode 0700.
  const fs::path data = folder / "link" / "data";

  std::optional<AppDataLock> moved;
  {
    std::expected<AppDataLock, StorageError> lock = acquire_app_data_lock(data);
    ASSERT_TRUE(lock.has_value()) << storage_error_code(lock.error());
    EXPECT_EQ(lock->root(), fs::canonical(folder / "real" / "data"));
    EXPECT_EQ(mode_of(lock->root()), 0700u);
    const fs::path lock_file = lock->root() / "wallet.lock";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock_file)));
    EXPECT_EQ(mode_of(lock_file), 0600u);
    // The lock file carries no content; only its lock matters.
    EXPECT_EQ(fs::file_size(lock_file), 0u);

    // Another open of the lock file, even in this process, is refused while the lock lives,
    // also after the lock has moved to a new owner and the old one is gone.
    moved.emplace(std::move(*lock));
    // A second acquisition in the same process is refused as well, so the lock is held per open
    // file and not per process.
    EXPECT_EQ(lock_outcome(acquire_app_data_lock(data)),
              std::unexpected(StorageError::kAppDataBusy));
  }
  // The moved-from lock has been destroyed here and the folder is still busy, so destroying a
  // moved-from lock releases nothing.
  EXPECT_EQ(lock_outcome(acquire_app_data_lock(data)),
            std::unexpected(StorageError::kAppDataBusy));
  moved.reset();
  EXPECT_EQ(lock_outcome(acquire_app_data_lock(data)), LockResult{});
}

// One prepared state of the data folder and the outcome that acquiring the lock must give for it.
struct FolderCase {
  const char* name;
  std::function<void(const fs::path& data)> make;
  LockResult expected;
};

TEST(AcquireAppDataLock, EachStateOfTheFolderAndItsLockFileGivesItsCode) {
  const auto invalid = std::unexpected(StorageError::kAppDataInvalid);
  const auto lock_failed = std::unexpected(StorageError::kProcessLockFailed);
  // Makes the data folder as a plain folder that only the owner can reach, for the cases that test
  // only the lock file.
  const auto private_folder = [](const fs::path& data) {
    fs::create_directory(data);
    fs::permissions(data, fs::perms(0700));
  };
  const FolderCase cases[] = {
      {"missing, with a missing parent",
       [](auto& d) { fs::remove(d.parent_path()); }, LockResult{}},
      {"empty open folder of mine",
       [](auto& d) {
         fs::create_directory(d);
         // An empty folder open to others is accepted; a folder that already holds a file in the
         // same mode is refused (next cases).
         fs::permissions(d, fs::perms(0755));
       },
       LockResult{}},
      {"existing private lock file",
       [&](auto& d) {
         private_folder(d);
         write_file(d / "wallet.lock", "");
       },
       LockResult{}},
      {"a file at the folder's path", [](auto& d) { write_file(d, "x"); }, invalid},
      {"open folder holding a file",
       [](auto& d) {
         fs::create_directory(d);
         write_file(d / "journal.json", "{}");
         fs::permissions(d, fs::perms(0755));
       },
       invalid},
      {"the parent is a file",
       [](auto& d) {
         fs::remove(d.parent_path());
         // With a file where the parent should be, the folder cannot be made:
         // kAppDataCreateFailed, not kAppDataInvalid.
         write_file(d.parent_path(), "x");
       },
       std::unexpected(StorageError::kAppDataCreateFailed)},
      {"group-readable lock file",
       [&](auto& d) {
         private_folder(d);
         write_file(d / "wallet.lock", "", 0640);
       },
       lock_failed},
      {"lock file of another owner",
       [&](auto& d) {
         private_folder(d);
         write_file(d / "wallet.lock", "");
         testing::chown_to_other_user(d / "wallet.lock");
       },
       lock_failed},
      {"folder named wallet.lock",
       [&](auto& d) {
         private_folder(d);
         fs::create_directory(d / "wallet.lock");
       },
       lock_failed},
      {"link named wallet.lock",
       [&](auto& d) {
         private_folder(d);
         write_file(d / "real.lock", "");
         fs::create_symlink(d / "real.lock", d / "wallet.lock");
       },
       lock_failed},
      {"FIFO named wallet.lock",
       [&](auto& d) {
         private_folder(d);
         ASSERT_EQ(::mkfifo((d / "wallet.lock").c_str(), 0600), 0);
       },
       lock_failed},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    fs::create_directory(folder / "parent");
    const fs::path data = folder / "parent" / "data";
    c.make(data);
    // Recorded before the call so that a refused case can be shown to have left the lock file's
    // mode unchanged.
    const mode_t lock_mode_before = mode_of(data / "wallet.lock");
    EXPECT_EQ(lock_outcome(acquire_app_data_lock(data)), c.expected);
    // Only failing cases are checked: a refused lock file must never be re-protected as a side
    // effect.
    if (!c.expected) {
      EXPECT_EQ(mode_of(data / "wallet.lock"), lock_mode_before) << "never re-protected";
    }
  }
}

// Each row fails one step of a successful acquisition. nth counts the calls of that kind: the
// second open is the exclusive create of the lock file, and the second fstatat is the identity
// check after flock.
TEST(AcquireAppDataLock, FailuresOfItsStepsGiveTheirCodeAndLeaveNoLock) {
  // The folder exists and is private, so the calls are: open (folder check), realpath,
  // open (exclusive create of the lock file), fstat..., fchmod (new lock file), flock,
  // fstatat (identity of the file at the name).
  const struct {
    Fault fault;
    StorageError expected;
  } rows[] = {
      {{Call::kRealpath, 1, ENOENT}, StorageError::kAppDataInvalid},
      {{Call::kOpen, 2, EACCES}, StorageError::kProcessLockFailed},
      {{Call::kFchmod, 1, EPERM}, StorageError::kProcessLockFailed},
      {{Call::kFlock, 1, ENOLCK}, StorageError::kProcessLockFailed},
      {{Call::kFstatat, 2, EIO}, StorageError::kProcessLockFailed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::call_name(row.fault.call));
    ScratchFolder folder;
    const fs::path data = folder / "data";
    fs::create_directory(data);
    fs::permissions(data, fs::perms(0700));
    {
      FaultPlan plan({row.fault});
      EXPECT_EQ(lock_outcome(acquire_app_data_lock(data)), std::unexpected(row.expected));
      // The count equals nth, so the failure hit the intended step and no further call of that
      // kind followed it.
      EXPECT_EQ(plan.calls(row.fault.call), row.fault.nth) << "the step was reached";
    }
    // With the plan gone, a normal acquisition succeeds, so a failed step left neither a held lock
    // nor an unusable lock file.
    EXPECT_EQ(lock_outcome(acquire_app_data_lock(data)), LockResult{}) << "no lock left behind";
  }
}

// Closes the write end that a child waits on and reaps the child, also when an assertion ends
// the test early, so that no child is left blocked.
class ChildGuard {
 public:
  ChildGuard(pid_t pid, int release_fd) : pid_(pid), release_fd_(release_fd) {}
  ~ChildGuard() { finish(); }
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  // Lets the child end and returns its wait status.
  int finish() {
    if (release_fd_ >= 0) ::close(release_fd_);
    release_fd_ = -1;
    // Blocks until the child has exited. This is the reason the release end is closed first, so
    // that the child's read sees end of file.
    if (pid_ > 0) ::waitpid(pid_, &status_, 0);
    pid_ = -1;
    return status_;
  }

 private:
  pid_t pid_;
  int release_fd_;
  int status_ = -1;
};

TEST(AcquireAppDataLock, ASecondProcessIsToldTheFolderIsBusy) {
  ScratchFolder folder;
  const fs::path data = folder / "data";
  int ready[2];
  int release[2];
  // O_CLOEXEC keeps these pipe ends out of any program that a process here may start.
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(release[1]);
    const std::expected<AppDataLock, StorageError> lock = acquire_app_data_lock(data);
    const char answer = lock ? 'y' : 'n';
    char ignored;
    // The child blocks on the release pipe while holding the lock. If it cannot report, it does
    // not wait and exits at once.
    if (::write(ready[1], &answer, 1) == 1) (void)!::read(release[0], &ignored, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  // Created only after the unused ends are closed, so that an assertion failure from here on still
  // releases and reaps the child.
  ChildGuard guard(child, release[1]);
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(answer, 'y') << "the child could not take the lock";

  EXPECT_EQ(lock_outcome(acquire_app_data_lock(data)),
            std::unexpected(StorageError::kAppDataBusy));
  // Closing the release end lets the child exit, which drops its lock before the next acquisition.
  const int status = guard.finish();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(lock_outcome(acquire_app_data_lock(data)), LockResult{})
      << "the lock ends with the process that held it";
}

TEST(AcquireAppDataLock, AProgramStartedByTheHolderDoesNotKeepTheLockAfterTheHolderEnds) {
  ScratchFolder folder;
  const fs::path data = folder / "data";
  // `cat` waits on its input until the test closes the write end, so it outlives the holder.
  // Its output tells the test when it runs its own code: only then has its exec finished
  // closing the descriptors it must not inherit (a spawning parent resumes before that).
  int input[2];
  int output[2];
  int report[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  // The holder takes the lock, starts `cat` with the pipes as its input and output, and exits
  // without releasing anything.
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // The holder ends without unlocking, as a crashed or killed wallet would: only the
    // descriptors it shares with other processes could keep the lock alive.
    ::close(input[1]);
    ::close(output[0]);
    const std::expected<AppDataLock, StorageError> lock = acquire_app_data_lock(data);
    pid_t cat = -1;
    posix_spawn_file_actions_t actions;
    char arg0[] = "cat";
    char* argv[] = {arg0, nullptr};
    // Each step runs only if the previous one succeeded. `cat` receives only the dup2 copies on
    // descriptors 0 and 1; every descriptor opened with close-on-exec is closed in it at exec.
    const bool spawned = lock.has_value() && ::posix_spawn_file_actions_init(&actions) == 0 &&
                         ::posix_spawn_file_actions_adddup2(&actions, input[0], 0) == 0 &&
                         ::posix_spawn_file_actions_adddup2(&actions, output[1], 1) == 0 &&
                         ::posix_spawn(&cat, "/bin/cat", &actions, nullptr, argv, environ) == 0;
    (void)!::write(report[1], &cat, sizeof cat);
    ::_exit(spawned ? 0 : 1);
  }
  ::close(input[0]);
  ::close(output[1]);
  ::close(report[1]);
  pid_t cat = -1;
  const ssize_t got = ::read(report[0], &cat, sizeof cat);
  ::close(report[0]);
  int status = 0;
  ::waitpid(holder, &status, 0);
  char echo = 'x';
  // A byte echoed back proves that `cat` has completed its exec, so any close-on-exec descriptors
  // are already closed.
  const bool echoed = ::write(input[1], &echo, 1) == 1 && ::read(output[0], &echo, 1) == 1;
  const std::expected<AppDataLock, StorageError> after = acquire_app_data_lock(data);
  // Signal 0 only checks that `cat` still exists, showing that it outlived the holder while the
  // lock was tried.
  const bool cat_alive = cat > 0 && ::kill(cat, 0) == 0;
  ::close(input[1]);  // lets `cat` end
  ::close(output[0]);
  // The assertions come after the pipes are closed, so that `cat` ends even when one of them
  // fails.
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof cat));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the holder could not lock or spawn";
  ASSERT_TRUE(echoed);
  ASSERT_TRUE(cat_alive);
  EXPECT_EQ(lock_outcome(after), LockResult{}) << "the started program inherited the lock";
}

// Replaces the file at g_swap_path just before the lock is taken, as another process that
// removed and recreated "wallet.lock" would.
fs::path g_swap_path;

TEST(AcquireAppDataLock, ALockFileReplacedWhileBeingLockedIsRefused) {
  ScratchFolder folder;
  const fs::path data = folder / "data";
  g_swap_path = data / "wallet.lock";
  posix::SysCalls table = posix::real_sys_calls();
  // On any lock request other than LOCK_UN, a fresh file is renamed over "wallet.lock" before the
  // real flock runs. The descriptor being locked then names a file that is no longer at that path.
  table.flock = [](int fd, int operation) {
    if (operation != LOCK_UN) {
      const fs::path fresh = g_swap_path.parent_path() / "fresh";
      write_file(fresh, "");
      fs::rename(fresh, g_swap_path);
    }
    return posix::real_sys_calls().flock(fd, operation);
  };
  {
    ScopedSysCalls scoped(table);
    // The check after flock finds a different file at the name, so the lock is refused rather than
    // taken on the unlinked file.
    EXPECT_EQ(lock_outcome(acquire_app_data_lock(data)),
              std::unexpected(StorageError::kProcessLockFailed));
  }
  // With the real table back, the fresh file left at the name is accepted and locked.
  EXPECT_EQ(lock_outcome(acquire_app_data_lock(data)), LockResult{});
}

// --- storage files --------------------------------------------------------------------------

constexpr std::size_t kMax = 4'194'304;

using ReadOutcome = std::expected<std::optional<std::string>, StorageError>;

// A successful read that returns `content`.
ReadOutcome found(std::string content) { return std::optional<std::string>(std::move(content)); }
// A successful read with no content: the file does not exist.
const ReadOutcome kAbsent = std::optional<std::string>();

struct StoredCase {
  const char* name;
  std::function<void(const fs::path& path)> make;  // what is at root / "journal.json"
  ReadOutcome read;                                // read_storage_file
  LockResult replace;                              // replace_storage_file with "new"
};

// The table covers the size limit at exactly 4 MiB and at one byte more, and rejects group access,
// another owner, links, FIFOs and folders. A folder fails at opening, so it gives
// kStorageReadFailed rather than kStorageInvalid.
TEST(StorageFiles, ReadAndReplaceAcceptOnlyAPrivatePlainFileOrNothing) {
  const std::string full(kMax, 'f');
  const auto invalid = std::unexpected(StorageError::kStorageInvalid);
  const StoredCase cases[] = {
      {"missing", [](auto&) {}, kAbsent, LockResult{}},
      {"private file", [](auto& p) { write_file(p, "{}"); }, found("{}"),
       LockResult{}},
      {"private file of exactly 4 MiB", [&](auto& p) { write_file(p, full); },
       found(full), LockResult{}},
      {"file over 4 MiB", [&](auto& p) { write_file(p, full + "!"); }, invalid, invalid},
      {"group-readable file", [](auto& p) { write_file(p, "{}", 0640); }, invalid, invalid},
      {"file of another owner",
       [](auto& p) {
         write_file(p, "{}");
         testing::chown_to_other_user(p);
       },
       invalid, invalid},
      {"link to a private file",
       [](auto& p) {
         write_file(p.parent_path() / "elsewhere", "{}");
         fs::create_symlink(p.parent_path() / "elsewhere", p);
       },
       invalid, invalid},
      {"FIFO", [](auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, invalid, invalid},
      {"folder", [](auto& p) { fs::create_directory(p); },
       std::unexpected(StorageError::kStorageReadFailed),
       std::unexpected(StorageError::kStorageReadFailed)},
  };
  for (const StoredCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder root;
    const fs::path path = root / "journal.json";
    c.make(path);
    // The snapshot of names, content and mode shows whether a refused replace touched anything.
    const std::set<std::string> names_before = names_in(root.path());
    const auto content_before = slurp(path);
    const mode_t mode_before = mode_of(path);

    EXPECT_EQ(read_storage_file(root.path(), "journal.json"), c.read);
    EXPECT_EQ(replace_storage_file(root.path(), "journal.json", "new"), c.replace);
    if (c.replace) {
      EXPECT_EQ(read_storage_file(root.path(), "journal.json"), found("new"));
      // A replace always leaves an owner-only file, whatever mode the old file had.
      EXPECT_EQ(mode_of(path), 0600u);
    } else {
      EXPECT_EQ(names_in(root.path()), names_before) << "nothing written";
      EXPECT_EQ(slurp(path), content_before);
      EXPECT_EQ(mode_of(path), mode_before);
    }
  }
}

TEST(StorageFiles, ContentOverTheLimitIsRefusedBeforeAnythingIsTouched) {
  ScratchFolder root;
  const std::string full(kMax, 'w');
  // Exactly kMax bytes is within the limit for both writing calls.
  ASSERT_EQ(write_new_storage_file(root.path(), "a.json", full), LockResult{});
  EXPECT_EQ(read_storage_file(root.path(), "a.json"), found(full));
  ASSERT_EQ(replace_storage_file(root.path(), "a.json", full), LockResult{});

  const std::string over = full + "!";
  EXPECT_EQ(write_new_storage_file(root.path(), "b.json", over),
            std::unexpected(StorageError::kStorageLimit));
  EXPECT_EQ(replace_storage_file(root.path(), "a.json", over),
            std::unexpected(StorageError::kStorageLimit));
  // The refused calls created no file, not even a temporary one, and left a.json as it was.
  EXPECT_EQ(names_in(root.path()), std::set<std::string>{"a.json"}) << "no temporary file";
  EXPECT_EQ(slurp(root / "a.json"), full);
}

TEST(StorageFiles, AFileThatGrowsPastTheLimitWhileReadIsOverTheLimit) {
  ScratchFolder root;
  write_file(root / "pending.json", std::string(kMax + 10, 'g'));
  posix::SysCalls table = posix::real_sys_calls();
  table.fstat = [](int fd, struct stat* st) {
    const int result = posix::real_sys_calls().fstat(fd, st);
    // Every plain file reports a size of 2 bytes, so the size check passes. The refusal then has
    // to come from counting the bytes actually read.
    if (S_ISREG(st->st_mode)) st->st_size = 2;  // looked small when its size was read
    return result;
  };
  ScopedSysCalls scoped(table);
  EXPECT_EQ(read_storage_file(root.path(), "pending.json"),
            std::unexpected(StorageError::kStorageLimit));
  // A replace is refused in the same way, so it inspects the existing file before writing over it.
  EXPECT_EQ(replace_storage_file(root.path(), "pending.json", "new"),
            std::unexpected(StorageError::kStorageLimit));
}

TEST(StorageFiles, FailuresOfTheReadGiveReadFailed) {
  ScratchFolder root;
  write_file(root / "metadata.json", "{}");
  // Each fault fails the first call of its kind; any of the three steps gives kStorageReadFailed.
  for (const Fault& fault : {Fault{Call::kOpen, 1, EACCES}, Fault{Call::kFstat, 1, EIO},
                             Fault{Call::kRead, 1, EIO}}) {
    SCOPED_TRACE(testing::call_name(fault.call));
    FaultPlan plan({fault});
    EXPECT_EQ(read_storage_file(root.path(), "metadata.json"),
              std::unexpected(StorageError::kStorageReadFailed));
  }
}

TEST(StorageFiles, WriteNewNeverReplacesAnything) {
  ScratchFolder root;
  ASSERT_EQ(write_new_storage_file(root.path(), "wallet.json", "first"), LockResult{});
  EXPECT_EQ(mode_of(root / "wallet.json"), 0600u);
  EXPECT_EQ(write_new_storage_file(root.path(), "wallet.json", "second"),
            std::unexpected(StorageError::kDestinationExistsOrWriteFailed));
  // A dangling link counts as an existing name. Write-new refuses it and does not create the file
  // the link points to.
  fs::create_symlink(root / "nowhere", root / "link.json");
  EXPECT_EQ(write_new_storage_file(root.path(), "link.json", "second"),
            std::unexpected(StorageError::kDestinationExistsOrWriteFailed));
  EXPECT_EQ(read_storage_file(root.path(), "wallet.json"), found("first"));
  EXPECT_FALSE(fs::exists(root / "nowhere"));
  EXPECT_EQ(names_in(root.path()), (std::set<std::string>{"link.json", "wallet.json"}));
}

TEST(StorageFiles, EachFailedWriteStepGivesItsCodeAndKeepsTheOldFile) {
  const auto write_failed = std::unexpected(StorageError::kStorageWriteFailed);
  const auto sync_failed = std::unexpected(StorageError::kStorageSyncFailed);
  const struct {
    const char* name;
    std::vector<Fault> faults;
    LockResult write_new;
    LockResult replace;
    // True only for the last row, where the new content is already at the name when the failure
    // happens.
    bool moved;  // the new content reached the name before the failure
  } rows[] = {
      {"temporary file", {{Call::kOpenat, 1, EDQUOT}}, write_failed, write_failed, false},
      {"protection", {{Call::kFchmod, 1, EPERM}}, write_failed, write_failed, false},
      {"write", {{Call::kWrite, 1, ENOSPC}}, write_failed, write_failed, false},
      {"flush", {{Call::kFsync, 1, EIO}}, sync_failed, sync_failed, false},
      {"move",
       {{Call::kRenameat, 1, EIO}, {Call::kRenameat2, 1, EIO}},
       std::unexpected(StorageError::kDestinationExistsOrWriteFailed),
       write_failed,
       false},
      {"folder flush after the move", {{Call::kFsync, 2, EIO}}, sync_failed, sync_failed, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder root;
    // The replace target holds "old" before each row, while metadata.json, the write-new target,
    // does not exist.
    write_file(root / "orvex-pending.json", "old");
    {
      FaultPlan plan(row.faults);
      EXPECT_EQ(write_new_storage_file(root.path(), "metadata.json", "new"), row.write_new);
    }
    {
      FaultPlan plan(row.faults);
      EXPECT_EQ(replace_storage_file(root.path(), "orvex-pending.json", "new"), row.replace);
    }
    EXPECT_EQ(slurp(root / "orvex-pending.json"), row.moved ? "new" : "old");
    EXPECT_EQ(slurp(root / "metadata.json"),
              row.moved ? std::optional<std::string>("new") : std::nullopt);
    std::set<std::string> expected_names = {"orvex-pending.json"};
    if (row.moved) expected_names.insert("metadata.json");
    // Whichever step failed, no temporary file is left in the folder.
    EXPECT_EQ(names_in(root.path()), expected_names) << "no temporary file";
  }
}

TEST(StorageFiles, ANameThatIsNotOnePlainFileNameIsRefused) {
  ScratchFolder root;
  fs::create_directory(root / "sub");
  write_file(root / "sub" / "x", "inner");
  for (const std::string_view name :
       {std::string_view(""), std::string_view("."), std::string_view(".."),
        std::string_view("sub/x"), std::string_view("../x"), std::string_view("x\0y", 3)}) {
    SCOPED_TRACE(std::string(name));
    const auto invalid = std::unexpected(StorageError::kStorageInvalid);
    EXPECT_EQ(read_storage_file(root.path(), name), invalid);
    EXPECT_EQ(write_new_storage_file(root.path(), name, "new"), invalid);
    EXPECT_EQ(replace_storage_file(root.path(), name, "new"), invalid);
  }
  // None of the refused names created, changed or reached anything, including the file in the
  // subfolder.
  EXPECT_EQ(names_in(root.path()), std::set<std::string>{"sub"});
  EXPECT_EQ(slurp(root / "sub" / "x"), "inner");
}

}  // namespace
}  // namespace orvex::storage

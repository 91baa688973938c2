/*
 * Exercises the storage module's private-file routines from the outside: reading a file only if it
 * is a small, plain, owner-only file, making a folder private, creating a self-removing temporary
 * keystore folder, and replacing a file atomically. Most tests are tables of rows, each built in a
 * fresh ScratchFolder and checked against an expected result and the state left on disk. Failures
 * are provoked by installing a system-call table: FaultPlan makes the nth call of one kind fail
 * with a chosen errno, and ScopedSysCalls swaps in hand-written calls that shorten writes,
 * misreport sizes or record call order. The replacement calls capture nothing, so any value they
 * use lives in a global or a static.
 */
#include "storage/private_files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <utility>

#include "storage/test_support.h"

namespace orvex::storage {
namespace {

using testing::Call;
using testing::Fault;
using testing::FaultPlan;
using testing::ScratchFolder;
using testing::ScopedSysCalls;
using testing::mode_of;
using testing::names_in;
using testing::slurp;
using testing::write_file;
namespace fs = std::filesystem;

using ReadResult = std::expected<std::string, PrivateReadError>;

// Fails through ASSERT_EQ, which returns only from this helper, so the calling row still runs its
// read checks on whatever is at the path.
void make_fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }

// Leaves a Unix socket file at `path` by binding a stream socket to it; the file outlives the
// closed descriptor.
void make_socket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less keeps at least one byte of the zeroed sun_path after the copy, so the name ends
  // in a terminator.
  ASSERT_LT(path.native().size(), sizeof(address.sun_path));
  path.native().copy(address.sun_path, path.native().size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);  // the socket file stays behind
}

// The object each row puts at the path that is read.
struct PathKind {
  const char* name;
  // Builds the object, given the row's scratch folder and the path the row reads; rows that need
  // nothing do nothing.
  std::function<void(const fs::path& folder, const fs::path& path)> make;
  fs::path (*path)(const fs::path& folder);  // null: folder / "target"
  // Expected result when the read requires privacy (second argument true); the next field is the
  // result when it does not, so rows where the two differ mark the privacy checks.
  ReadResult private_required;
  ReadResult private_not_required;
};

TEST(ReadPrivateFile, EachKindOfPathReadsOrFailsAsItShould) {
  // Every row reads with this limit, so the 16-byte content sits exactly on it and the content
  // with one more byte just over it.
  constexpr std::uint64_t kMax = 16;
  const std::string content = "sixteen bytes ok";  // exactly kMax
  const auto invalid = std::unexpected(PrivateReadError::kInvalid);
  const auto not_found = std::unexpected(PrivateReadError::kNotFound);
  const auto open_failed = std::unexpected(PrivateReadError::kOpenFailed);
  // Nothing readable at the name, even when a path part is a file, maps to kNotFound; a folder
  // maps to kOpenFailed; links, special files and files over the limit map to kInvalid whatever
  // privacy asks. Only loose modes and a foreign owner are refused solely when privacy is
  // required.
  const PathKind kinds[] = {
      {"missing", [](auto&, auto&) {}, nullptr, not_found, not_found},
      {"in a missing folder", [](auto&, auto&) {},
       [](const fs::path& f) { return f / "absent" / "target"; }, not_found, not_found},
      {"below a file", [](auto& f, auto&) { write_file(f / "file", "x"); },
       [](const fs::path& f) { return f / "file" / "target"; }, not_found, not_found},
      {"private file of exactly the maximum", [&](auto&, auto& p) { write_file(p, content); },
       nullptr, content, content},
      {"empty private file", [](auto&, auto& p) { write_file(p, ""); }, nullptr, "", ""},
      {"one byte over the maximum", [&](auto&, auto& p) { write_file(p, content + "!"); },
       nullptr, invalid, invalid},
      {"folder", [](auto&, auto& p) { fs::create_directory(p); }, nullptr, open_failed,
       open_failed},
      {"symlink to a private file",
       [&](auto& f, auto& p) {
         write_file(f / "real", content);
         fs::create_symlink(f / "real", p);
       },
       nullptr, invalid, invalid},
      {"symlink to a folder",
       [](auto& f, auto& p) {
         fs::create_directory(f / "dir");
         fs::create_symlink(f / "dir", p);
       },
       nullptr, invalid, invalid},
      {"FIFO without a writer", [](auto&, auto& p) { make_fifo(p); }, nullptr, invalid, invalid},
      {"socket", [](auto&, auto& p) { make_socket(p); }, nullptr, invalid, invalid},
      {"character device",
       [](auto&, auto& p) { ASSERT_EQ(::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0); },
       nullptr, invalid, invalid},
      {"group-readable file", [&](auto&, auto& p) { write_file(p, content, 0640); }, nullptr,
       invalid, content},
      {"file others may write", [&](auto&, auto& p) { write_file(p, content, 0602); }, nullptr,
       invalid, content},
      {"file of another owner",
       [&](auto&, auto& p) {
         write_file(p, content);
         testing::chown_to_other_user(p);
       },
       nullptr, invalid, content},
  };
  // Each row gets its own ScratchFolder, so nothing one row makes can change the next row's
  // result.
  for (const PathKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    ScratchFolder folder;
    // A row without a path function reads folder / "target", which is also the path its make
    // function is handed.
    const fs::path path = kind.path ? kind.path(folder.path()) : folder / "target";
    kind.make(folder.path(), path);
    // For the FIFO row the read must return kInvalid here rather than wait, as a plain blocking
    // open for reading would with no writer.
    EXPECT_EQ(read_private_file(path, true, kMax), kind.private_required);
    EXPECT_EQ(read_private_file(path, false, kMax), kind.private_not_required);
  }
}

// Private means no group or other bit at all: each of the six, alone, makes a file or a folder
// holding a file not private, while the owner's bits alone keep both private.
TEST(PrivacyCheck, EveryGroupAndOtherBitAloneIsRefused) {
  // Group read, write and execute, then other read, write and execute, each tried alone on top of
  // the owner bits.
  const mode_t bits[] = {040, 020, 010, 004, 002, 001};
  for (const mode_t bit : bits) {
    SCOPED_TRACE(::testing::PrintToString(bit));
    ScratchFolder folder;
    const fs::path file = folder / "file";
    // The third argument of write_file is the mode; with the first bit, 0600 | 040 gives 0640.
    write_file(file, "content", 0600 | bit);
    EXPECT_EQ(read_private_file(file, true, 100), std::unexpected(PrivateReadError::kInvalid));
    // The same file reads normally without the privacy requirement, so the refusal above comes
    // only from the extra bit.
    EXPECT_EQ(read_private_file(file, false, 100), "content");

    const fs::path data = folder / "data";
    fs::create_directory(data);
    // The file inside matters: an empty open folder of the caller is tightened and accepted, while
    // one with content is refused and its mode left as it was, as checked below.
    write_file(data / "inside", "x");
    fs::permissions(data, static_cast<fs::perms>(0700 | bit));
    EXPECT_EQ(ensure_private_directory(data), DirectoryState::kInvalid);
    EXPECT_EQ(mode_of(data), 0700 | bit);
  }
  // Owner bits only, for both the file and the folder with content, must be accepted.
  ScratchFolder folder;
  write_file(folder / "file", "content", 0600);
  EXPECT_EQ(read_private_file(folder / "file", true, 100), "content");
  fs::create_directory(folder / "data");
  write_file(folder / "data" / "inside", "x");
  fs::permissions(folder / "data", fs::perms(0700));
  EXPECT_EQ(ensure_private_directory(folder / "data"), DirectoryState::kReady);
}

// The file is written once before any plan and each row's plan covers only its one read, so the
// final read without a plan proves the file was left whole.
TEST(ReadPrivateFile, SystemFailuresMapToTheirKinds) {
  const struct {
    Fault fault;
    PrivateReadError expected;
  } rows[] = {
      {{Call::kOpen, 1, EACCES}, PrivateReadError::kOpenFailed},
      {{Call::kOpen, 1, EMFILE}, PrivateReadError::kOpenFailed},
      {{Call::kFstat, 1, EIO}, PrivateReadError::kInspectFailed},
      {{Call::kRead, 1, EIO}, PrivateReadError::kReadFailed},
      {{Call::kRead, 2, EIO}, PrivateReadError::kReadFailed},  // after part of the file was read
  };
  ScratchFolder folder;
  const fs::path path = folder / "target";
  write_file(path, std::string(70000, 'r'));  // more than one read buffer
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::call_name(row.fault.call));
    // The plan lives to the end of the loop body, so it covers only this row's read and its call
    // counts start at zero for each row.
    FaultPlan plan({row.fault});
    EXPECT_EQ(read_private_file(path, true, 100000), std::unexpected(row.expected));
  }
  EXPECT_EQ(read_private_file(path, true, 100000), std::string(70000, 'r'));
}

// A file that grows after its size was looked at: the size check passes, the read sees more.
std::uint64_t g_reported_size = 0;

// fstat is made to misreport the size while read stays real, so the size check passes and only the
// read loop can find that the file is larger.
TEST(ReadPrivateFile, AFileThatGrewPastTheMaximumIsTooLargeAndNeverReadBeyondIt) {
  ScratchFolder folder;
  const fs::path path = folder / "target";
  write_file(path, std::string(5000, 'g'));

  posix::SysCalls table = posix::real_sys_calls();
  // The real fstat fills the struct first; only st_size is then replaced by g_reported_size, while
  // the file really holds 5000 bytes.
  table.fstat = [](int fd, struct stat* st) {
    const int result = posix::real_sys_calls().fstat(fd, st);
    st->st_size = static_cast<off_t>(g_reported_size);
    return result;
  };
  // Static because the read replacement captures nothing; it counts the bytes actually taken from
  // the file, across both reads below.
  static std::size_t bytes_read = 0;
  table.read = [](int fd, void* buffer, std::size_t size) {
    const ssize_t got = posix::real_sys_calls().read(fd, buffer, size);
    if (got > 0) bytes_read += static_cast<std::size_t>(got);
    return got;
  };
  ScopedSysCalls scoped(table);

  // Claimed size 10 with limit 10: the check on the size passes, so the read loop must notice the
  // extra bytes itself.
  g_reported_size = 10;
  EXPECT_EQ(read_private_file(path, true, 10), std::unexpected(PrivateReadError::kTooLarge));
  // The file holds 5000 bytes, yet only 11 may be taken from it: 10 for the limit and 1 to learn
  // that more follow.
  EXPECT_EQ(bytes_read, 11u) << "never more than the maximum plus one byte";

  // Claimed 4999 but really 5000, with limit 5000: the read must go past the claimed size and
  // return all 5000 bytes.
  g_reported_size = 4999;
  EXPECT_EQ(read_private_file(path, true, 5000), std::string(5000, 'g'))
      << "a file of exactly the maximum is read whole";
}

// Here a link to a folder counts as a folder, unlike in ensure_private_directory; a file or a
// missing name does not.
TEST(IsRealDirectory, FollowsLinksAndRefusesEverythingElse) {
  ScratchFolder folder;
  fs::create_directory(folder / "dir");
  fs::create_directory_symlink(folder / "dir", folder / "link");
  write_file(folder / "file", "x");
  EXPECT_TRUE(is_real_directory(folder / "dir"));
  EXPECT_TRUE(is_real_directory(folder / "link"));
  EXPECT_FALSE(is_real_directory(folder / "file"));
  EXPECT_FALSE(is_real_directory(folder / "missing"));
}

struct FolderKind {
  const char* name;
  std::function<void(const fs::path& path)> make;
  DirectoryState expected;
  mode_t mode_after;  // of the object at the path, links not followed
};

TEST(EnsurePrivateDirectory, EachKindOfPathEndsReadyOrUntouched) {
  // An existing folder is changed only when it is the caller's and empty, and then it is tightened
  // to 0700. Every other kind, including a folder with content, a foreign folder and a link to a
  // private folder, is refused and keeps the mode it had.
  const FolderKind kinds[] = {
      {"missing", [](auto&) {}, DirectoryState::kReady, 0700},
      {"private folder", [](auto& p) { fs::create_directory(p); fs::permissions(p, fs::perms(0700)); },
       DirectoryState::kReady, 0700},
      {"empty open folder of mine",
       [](auto& p) { fs::create_directory(p); fs::permissions(p, fs::perms(0755)); },
       DirectoryState::kReady, 0700},
      {"open folder holding a file",
       [](auto& p) {
         fs::create_directory(p);
         fs::permissions(p, fs::perms(0755));
         write_file(p / "file", "x");
       },
       DirectoryState::kInvalid, 0755},
      {"open folder holding a folder",
       [](auto& p) {
         fs::create_directory(p);
         fs::create_directory(p / "sub");
         fs::permissions(p, fs::perms(0775));
       },
       DirectoryState::kInvalid, 0775},
      {"private folder of another owner",
       [](auto& p) {
         fs::create_directory(p);
         fs::permissions(p, fs::perms(0700));
         testing::chown_to_other_user(p);
       },
       DirectoryState::kInvalid, 0700},
      {"empty open folder of another owner",
       [](auto& p) {
         fs::create_directory(p);
         fs::permissions(p, fs::perms(0755));
         testing::chown_to_other_user(p);
       },
       DirectoryState::kInvalid, 0755},
      {"file", [](auto& p) { write_file(p, "x", 0600); }, DirectoryState::kInvalid, 0600},
      {"symlink to a private folder",
       [](auto& p) {
         // mode_of does not follow links, so the expected 0777 is the link's own mode, showing the
         // link itself is still at the path.
         fs::create_directory(p.parent_path() / "real");
         fs::permissions(p.parent_path() / "real", fs::perms(0700));
         fs::create_directory_symlink(p.parent_path() / "real", p);
       },
       DirectoryState::kInvalid, 0777},
      {"FIFO", [](auto& p) { make_fifo(p); }, DirectoryState::kInvalid, 0600},
  };
  for (const FolderKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    ScratchFolder folder;
    const fs::path path = folder / "data";
    kind.make(path);
    EXPECT_EQ(ensure_private_directory(path), kind.expected);
    // mode_of looks at the object itself, so a refused link or file is checked to still have its
    // original mode.
    EXPECT_EQ(mode_of(path), kind.mode_after);
  }
}

TEST(EnsurePrivateDirectory, CreatesMissingParentsAndIsPrivateWhateverTheUmask) {
  ScratchFolder folder;
  const fs::path path = folder / "a" / "b" / "data";
  // A umask of 0777 would clear every bit of a folder made with mkdir, so a final 0700 shows the
  // mode is set by the function itself; the fchmod row of the failure test below is that step.
  const mode_t old_umask = ::umask(0777);
  // The umask is restored right after this call, so it affects only that call and none of the
  // checks or later tests.
  const DirectoryState state = ensure_private_directory(path);
  ::umask(old_umask);
  EXPECT_EQ(state, DirectoryState::kReady);
  EXPECT_EQ(mode_of(path), 0700u);
  // The missing parents a and b are created on the way.
  EXPECT_TRUE(fs::is_directory(folder / "a" / "b"));
  EXPECT_EQ(ensure_private_directory(path), DirectoryState::kReady) << "a second call is a no-op";
}

TEST(EnsurePrivateDirectory, FailuresOfItsStepsAreReportedAndChangeNothingElse) {
  // An nth of 0 fails every call of its kind, so in the missing-parent row no mkdir along the path
  // can succeed. A failed fchmod on a new folder counts as a creation failure, while failing to
  // open it, or to tighten or list an existing one, gives kInvalid.
  const struct {
    const char* name;
    const char* path;           // inside the scratch folder
    bool existing_open_folder;  // an empty 0755 folder of mine is at the path beforehand
    Fault fault;
    DirectoryState expected;
  } rows[] = {
      {"the folder cannot be made", "data", false, {Call::kMkdir, 1, EACCES},
       DirectoryState::kCreateFailed},
      {"a missing parent cannot be made", "parent/data", false, {Call::kMkdir, 0, EROFS},
       DirectoryState::kCreateFailed},
      {"the new folder cannot be protected", "data", false, {Call::kFchmod, 1, EPERM},
       DirectoryState::kCreateFailed},
      {"the new folder cannot be opened", "data", false, {Call::kOpen, 1, EMFILE},
       DirectoryState::kInvalid},
      {"an open folder cannot be re-secured", "data", true, {Call::kFchmod, 1, EPERM},
       DirectoryState::kInvalid},
      {"an open folder's listing cannot be read", "data", true, {Call::kOpenat, 1, EMFILE},
       DirectoryState::kInvalid},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    const fs::path path = folder / row.path;
    // The existing open folder is empty, so without the fault it would be tightened to 0700 and
    // accepted.
    if (row.existing_open_folder) {
      fs::create_directories(path);
      fs::permissions(path, fs::perms(0755));
    }
    {
      // The plan covers only the one call under test and ends with this scope.
      FaultPlan plan({row.fault});
      EXPECT_EQ(ensure_private_directory(path), row.expected);
    }
    if (row.existing_open_folder) {
      // Whichever step failed, the existing folder keeps the mode it had before the call.
      EXPECT_EQ(mode_of(path), 0755u);
    }
  }
}

TEST(CreatePrivateKeystoreDir, MakesAPrivateRandomFolderInTheTemporaryFolderAndRemovesIt) {
  ScratchFolder tmp;
  // The folder is made under TMPDIR, so pointing TMPDIR at a scratch folder lets the test see the
  // result and anything left behind.
  ASSERT_EQ(::setenv("TMPDIR", tmp.path().c_str(), 1), 0);
  fs::path made;
  {
    // The returned PrivateTempDir owns the folder: destroying it removes the folder and its
    // content, as checked after this scope.
    std::expected<PrivateTempDir, std::string_view> dir = create_private_keystore_dir("keys-");
    ASSERT_TRUE(dir.has_value());
    made = dir->path();
    EXPECT_EQ(made.parent_path(), tmp.path());
    const std::string name = made.filename();
    // Five prefix characters plus six drawn ones, each of which must be a letter or a digit.
    ASSERT_EQ(name.size(), 5u + 6u);
    EXPECT_EQ(name.substr(0, 5), "keys-");
    for (const char c : name.substr(5)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
    EXPECT_EQ(mode_of(made), 0700u);
    // A file inside checks that removal takes the content too, not only an empty folder.
    write_file(made / "key.json", "{}");

    // After the move the source reports an empty path and the destination owns the folder.
    PrivateTempDir moved = std::move(*dir);
    EXPECT_TRUE(dir->path().empty());
    EXPECT_EQ(moved.path(), made);
    EXPECT_TRUE(fs::exists(made / "key.json")) << "moving must not remove the folder";
  }
  EXPECT_FALSE(fs::exists(made)) << "the folder and its content go with its owner";
  ::unsetenv("TMPDIR");
}

// Every row must fail with the same message and leave the scratch TMPDIR empty, so no half-made
// folder survives an error.
TEST(CreatePrivateKeystoreDir, FailuresGiveTheMessageAndLeaveNothing) {
  ScratchFolder tmp;
  const struct {
    const char* name;
    const char* tmpdir;  // relative to the scratch folder
    const char* prefix;
    std::vector<Fault> faults;
  } rows[] = {
      {"missing temporary folder", "absent", "keys-", {}},
      {"folder cannot be made", "", "keys-", {{Call::kMkdtemp, 1, ENOSPC}}},
      {"folder cannot be opened", "", "keys-", {{Call::kOpen, 1, EMFILE}}},
      {"folder cannot be protected", "", "keys-", {{Call::kFchmod, 1, EPERM}}},
      {"prefix with a separator", "", "../keys-", {}},
      {"empty prefix", "", "", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // An empty entry names the scratch folder itself; "absent" names a folder that was never made.
    ASSERT_EQ(::setenv("TMPDIR", (tmp.path() / row.tmpdir).c_str(), 1), 0);
    FaultPlan plan(row.faults);
    const auto dir = create_private_keystore_dir(row.prefix);
    ASSERT_FALSE(dir.has_value());
    EXPECT_EQ(dir.error(), "cannot create private keystore directory");
    EXPECT_TRUE(names_in(tmp.path()).empty());
  }
  ::unsetenv("TMPDIR");
}

TEST(CreatePrivateKeystoreDir, ARelativeTemporaryFolderIsNotUsed) {
  // A relative TMPDIR is not used; the folder goes in /tmp, outside the scratch area, and is
  // removed when `dir` is destroyed at the end of the test.
  ASSERT_EQ(::setenv("TMPDIR", "relative-tmp", 1), 0);
  const auto dir = create_private_keystore_dir("orvex-test-");
  ::unsetenv("TMPDIR");
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(dir->path().parent_path(), fs::path("/tmp"));
}

// --- atomic write ---------------------------------------------------------------------------

TEST(WritePrivateFileAtomic, EveryFailedStepKeepsTheOldContentAndLeavesNoTemporaryFile) {
  // Each row fails one step. Only a failure of the folder flush after the move leaves the new
  // content in place, and in every row the temporary file is gone afterwards.
  const struct {
    Fault fault;
    AtomicWriteResult expected;
  } rows[] = {
      {{Call::kOpen, 1, ENOENT}, AtomicWriteResult::kTempFileFailed},  // the folder
      {{Call::kFillRandom, 1, EIO}, AtomicWriteResult::kTempFileFailed},
      {{Call::kOpenat, 1, EACCES}, AtomicWriteResult::kTempFileFailed},
      {{Call::kFchmod, 1, EPERM}, AtomicWriteResult::kProtectFailed},
      {{Call::kWrite, 1, ENOSPC}, AtomicWriteResult::kWriteFailed},
      {{Call::kWrite, 2, EIO}, AtomicWriteResult::kWriteFailed},  // after a partial write
      {{Call::kFsync, 1, EIO}, AtomicWriteResult::kFlushFailed},   // the file
      {{Call::kRenameat, 1, EXDEV}, AtomicWriteResult::kMoveFailed},
      // The folder flush after the move: the new content is in place but not known to be durable.
      {{Call::kFsync, 2, EIO}, AtomicWriteResult::kFolderCheckFailed},
  };
  const std::string old_content = "old";
  // 100000 bytes in pieces of at most 4096 take 25 write calls, so write #2 fails after part of
  // the file was already written.
  const std::string new_content(100000, 'n');
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::call_name(row.fault.call) + std::string(" #") +
                 std::to_string(row.fault.nth));
    ScratchFolder folder;
    const fs::path target = folder / "target";
    write_file(target, old_content);
    // Writes land in pieces so that a second write call exists to fail.
    posix::SysCalls chunked = posix::real_sys_calls();
    chunked.write = [](int fd, const void* buffer, std::size_t size) {
      return posix::real_sys_calls().write(fd, buffer, std::min<std::size_t>(size, 4096));
    };
    AtomicWriteResult result{};
    {
      // Every call the plan does not fail goes to `chunked`, which outlives it; the plan ends with
      // this scope, so the reads below use the real calls.
      FaultPlan plan({row.fault}, chunked);
      result = write_private_file_atomic(target, new_content, true, true);
    }
    EXPECT_EQ(result, row.expected);
    const bool moved = row.expected == AtomicWriteResult::kFolderCheckFailed;
    EXPECT_EQ(read_private_file(target, true, 1 << 20), moved ? new_content : old_content);
    // Only the target remains, so each failure also removed its temporary file.
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"target"});
  }
}

TEST(WritePrivateFileAtomic, TheNewFileIsPrivateWhateverTheUmaskAndEmptyContentIsValid) {
  ScratchFolder folder;
  // A 0777 umask would clear every bit of a file created normally, so 0600 for both files shows
  // the writer sets the private mode itself; the fchmod row above is that step.
  const mode_t old_umask = ::umask(0777);
  // The third argument is false because neither target exists yet; empty content must still
  // produce a file.
  const AtomicWriteResult empty = write_private_file_atomic(folder / "empty", "", false, true);
  const AtomicWriteResult full = write_private_file_atomic(folder / "full", "data", false, true);
  ::umask(old_umask);
  EXPECT_EQ(empty, AtomicWriteResult::kWritten);
  EXPECT_EQ(full, AtomicWriteResult::kWritten);
  EXPECT_EQ(mode_of(folder / "empty"), 0600u);
  EXPECT_EQ(mode_of(folder / "full"), 0600u);
  EXPECT_EQ(read_private_file(folder / "empty", true, 10), "");
  EXPECT_EQ(read_private_file(folder / "full", true, 10), "data");
}

TEST(WritePrivateFileAtomic, WithoutPrivacyTheFileGetsTheUsualModeAndIsStillAtomic) {
  ScratchFolder folder;
  const mode_t old_umask = ::umask(022);
  // Privacy off: under umask 022 the file is expected at 0644, and the folder must hold only the
  // target afterwards.
  const AtomicWriteResult result = write_private_file_atomic(folder / "shared", "data", false, false);
  ::umask(old_umask);
  EXPECT_EQ(result, AtomicWriteResult::kWritten);
  EXPECT_EQ(mode_of(folder / "shared"), 0644u);
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"shared"});
}

TEST(WritePrivateFileAtomic, ShortWritesStillWriteTheWholeContent) {
  posix::SysCalls table = posix::real_sys_calls();
  // Every write call takes at most 7 bytes, so the writer must keep calling until all bytes are
  // out.
  table.write = [](int fd, const void* buffer, std::size_t size) {
    return posix::real_sys_calls().write(fd, buffer, std::min<std::size_t>(size, 7));
  };
  ScratchFolder folder;
  std::string content;
  // "0," through "999," is 3890 bytes (10×2 + 90×3 + 900×4), which takes 556 writes of at most 7
  // bytes.
  for (int i = 0; i < 1000; ++i) content += std::to_string(i) + ",";
  {
    ScopedSysCalls scoped(table);
    ASSERT_EQ(write_private_file_atomic(folder / "target", content, true, true),
              AtomicWriteResult::kWritten);
  }
  EXPECT_EQ(slurp(folder / "target"), content);
}

// The order of the calls that make a write durable.
std::vector<std::string> g_events;

TEST(WritePrivateFileAtomic, FlushesTheFileBeforeTheMoveAndTheFolderAfterIt) {
  posix::SysCalls table = posix::real_sys_calls();
  table.fsync = [](int fd) {
    // The file type is taken with ::fstat directly, so this check adds no call through the table.
    struct stat st {};
    ::fstat(fd, &st);
    g_events.push_back(S_ISDIR(st.st_mode) ? "fsync folder" : "fsync file");
    return posix::real_sys_calls().fsync(fd);
  };
  table.renameat = [](int od, const char* on, int nd, const char* nn) {
    g_events.push_back("move");
    return posix::real_sys_calls().renameat(od, on, nd, nn);
  };
  // renameat2 is recorded as a plain move only with RENAME_NOREPLACE; any other flag becomes a
  // different event and fails the expected list.
  table.renameat2 = [](int od, const char* on, int nd, const char* nn, unsigned flags) {
    g_events.push_back(flags == RENAME_NOREPLACE ? "move" : "move that may replace");
    return posix::real_sys_calls().renameat2(od, on, nd, nn, flags);
  };
  ScratchFolder folder;
  // Exactly three events in this order: the file is flushed before it takes the target's name, and
  // the folder after the move.
  const std::vector<std::string> expected = {"fsync file", "move", "fsync folder"};
  for (const bool replace : {true, false}) {
    SCOPED_TRACE(replace ? "replace" : "create new");
    g_events.clear();
    // The scope is inside the loop, so the table is removed after each pass and installed again
    // for the next.
    ScopedSysCalls scoped(table);
    ASSERT_EQ(write_private_file_atomic(folder / (replace ? "a" : "b"), "x", replace, true),
              AtomicWriteResult::kWritten);
    EXPECT_EQ(g_events, expected);
  }
}

TEST(WritePrivateFileAtomic, MovesReplaceOnlyWhenAskedAndNeverFollowALinkAtTheTarget) {
  enum class Target { kMissing, kFile, kDanglingLink, kLinkToFile };
  // Without replace, any entry at the target, even a dangling link, makes the move fail; with
  // replace, a link at the target is replaced by the new file while the file it pointed to keeps
  // its content.
  const struct {
    const char* name;
    Target target;
    bool replace;
    AtomicWriteResult expected;
  } rows[] = {
      {"new file", Target::kMissing, false, AtomicWriteResult::kWritten},
      {"new file with replace", Target::kMissing, true, AtomicWriteResult::kWritten},
      {"existing file kept", Target::kFile, false, AtomicWriteResult::kMoveFailed},
      {"existing file replaced", Target::kFile, true, AtomicWriteResult::kWritten},
      {"dangling link kept", Target::kDanglingLink, false, AtomicWriteResult::kMoveFailed},
      {"link replaced by a file", Target::kLinkToFile, true, AtomicWriteResult::kWritten},
  };
  // The same rules hold where the no-replace move is not supported and the fallback links.
  for (const bool fallback : {false, true}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (fallback ? " (link fallback)" : ""));
      ScratchFolder folder;
      const fs::path target = folder / "target";
      const fs::path elsewhere = folder / "elsewhere";
      std::set<std::string> names_before;
      switch (row.target) {
        case Target::kMissing: break;
        case Target::kFile: write_file(target, "old"); break;
        case Target::kDanglingLink: fs::create_symlink(folder / "nowhere", target); break;
        case Target::kLinkToFile:
          write_file(elsewhere, "linked");
          fs::create_symlink(elsewhere, target);
          break;
      }
      // The target name is added to this listing below whether or not it existed, so any other new
      // name would be a leftover temporary file.
      names_before = names_in(folder.path());
      AtomicWriteResult result{};
      {
        // Failing every renameat2 with EINVAL forces the link fallback, and a no-replace write
        // must then call linkat exactly once.
        FaultPlan plan(fallback ? std::vector<Fault>{{Call::kRenameat2, 0, EINVAL}}
                                : std::vector<Fault>{});
        result = write_private_file_atomic(target, "new", row.replace, true);
        if (fallback && !row.replace) {
          EXPECT_EQ(plan.calls(Call::kLinkat), 1);
        }
      }
      EXPECT_EQ(result, row.expected);
      std::set<std::string> names_after = names_in(folder.path());
      names_before.insert("target");
      EXPECT_EQ(names_after, names_before) << "only the target may appear; no temporary file";
      // On kWritten the target reads "new"; a refused move leaves the old file, or the link
      // itself, in place.
      if (result == AtomicWriteResult::kWritten) {
        EXPECT_EQ(read_private_file(target, true, 10), "new");
      } else if (row.target == Target::kFile) {
        EXPECT_EQ(read_private_file(target, true, 10), "old");
      } else {
        EXPECT_TRUE(fs::is_symlink(target));
      }
      if (row.target == Target::kLinkToFile) {
        EXPECT_EQ(slurp(elsewhere), "linked");
      }
    }
  }
}

// Draws the same temporary name for the first `g_fixed_draws` calls, then real random names.
int g_fixed_draws = 0;

TEST(WritePrivateFileAtomic, ATakenTemporaryNameIsDrawnAgainAndNeverOverwritten) {
  posix::SysCalls table = posix::real_sys_calls();
  // The replacement captures nothing, so the count of fixed draws left lives in the global
  // g_fixed_draws.
  table.fill_random = [](void* buffer, std::size_t size) {
    if (g_fixed_draws > 0) {
      --g_fixed_draws;
      std::memset(buffer, 0, size);  // every character is 'A'
      return 0;
    }
    return posix::real_sys_calls().fill_random(buffer, size);
  };
  ScratchFolder folder;
  // A file already under the name the fixed draws produce; its content must survive every write
  // below.
  write_file(folder / ".tmpAAAAAA", "someone else's");

  ScopedSysCalls scoped(table);
  // Three draws collide with the planted file, then real random names let the write go through.
  g_fixed_draws = 3;
  EXPECT_EQ(write_private_file_atomic(folder / "target", "new", false, true),
            AtomicWriteResult::kWritten);
  g_fixed_draws = 1000;  // the name never comes free: the creation is given up
  EXPECT_EQ(write_private_file_atomic(folder / "other", "new", false, true),
            AtomicWriteResult::kTempFileFailed);

  // The planted file keeps its content after both writes, and the failed write for "other" left
  // neither a target nor a temporary file.
  EXPECT_EQ(slurp(folder / ".tmpAAAAAA"), "someone else's");
  EXPECT_EQ(slurp(folder / "target"), "new");
  EXPECT_EQ(names_in(folder.path()), (std::set<std::string>{".tmpAAAAAA", "target"}));
}

}  // namespace
}  // namespace orvex::storage

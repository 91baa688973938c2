/*
 * Tests the updater's installation steps on real files in a scratch folder: the location rules and
 * check, the recovery file text, the backup, the atomic replacement, and the restart's argument
 * reading and exec failure. FailingCall injects faults by keeping one kind of system call failing
 * with a chosen error for as long as the object lives. The backup and replacement failure tests
 * scope it in a block, so the folder is inspected with the real calls back in place. Results are
 * judged by the folder's sorted listing, file contents and modes, which shows what was written and
 * that no probe, backup or temporary file was left behind.
 */
#include "updater/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "storage/files_test_support.h"
#include "storage/test_support.h"

namespace orvex::updater {
namespace {

namespace fs = std::filesystem;
using storage::testing::ScratchFolder;
using storage::testing::read_file;
using storage::testing::write_file;

// Sorted file names directly inside `folder`, so comparisons with an expected list do not depend
// on the order in which the directory is read.
std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

using storage::testing::Call;
using storage::testing::FaultPlan;

// Makes every call of one kind fail with `error` while it lives.
class FailingCall {
 public:
  // The plan's single entry names the call and its error. The fault ends when this object is
  // destroyed, which is why the failure tests below close a block before they check the folder.
  FailingCall(Call which, int error) : plan_({{which, 0, error}}) {}

 private:
  FaultPlan plan_;
};

// A program in a folder of its own, with a temporary folder elsewhere in the scratch space.
struct Layout {
  ScratchFolder scratch;
  fs::path temp = scratch / "tmp";
  // Creates the program's folder and the temporary folder, writes the program with mode 0755 and
  // returns its full path.
  fs::path make_program(const fs::path& relative, std::string_view content = "old program") {
    fs::create_directories(scratch / relative.parent_path());
    fs::create_directories(temp);
    write_file(scratch / relative, content, 0755);
    return scratch.path() / relative;
  }
};

TEST(InstallLocation, RulesTable) {
  Layout layout;
  struct Case {
    const char* relative;
    bool valid;
  } const cases[] = {
      {"apps/orvex/orvex-wallet", true},
      {"apps/Temporary/orvex-wallet", true},     // whole components only
      {"apps/MyDownloads/orvex-wallet", true},
      {"apps/temp/orvex-wallet", false},
      {"apps/TEMP/orvex-wallet", false},
      {"home/Downloads/orvex-wallet", false},
      {"home/dOwNlOaDs/orvex-wallet", false},
      {"apps/orvex/Downloads", false},           // the file name counts as well
      {"TMP/inside/orvex-wallet", false},        // inside the temporary folder, other case
      {"tmp/inside/orvex-wallet", false},
  };
  for (const Case& c : cases) {
    const fs::path exe = layout.make_program(c.relative);
    // The temporary folder is scratch/tmp; "TMP" differs only in case.
    EXPECT_EQ(validate_exe_path(exe, layout.temp).has_value(), c.valid) << c.relative;
  }
  // validate_exe_path judges paths as given, without canonicalising them, so each of the paths
  // below is refused on its own terms.
  const fs::path good = layout.make_program("apps/orvex/orvex-wallet");
  EXPECT_FALSE(validate_exe_path("apps/orvex/orvex-wallet", layout.temp));  // relative
  EXPECT_FALSE(validate_exe_path(good, ""));                                 // no components
  EXPECT_FALSE(validate_exe_path(good.parent_path(), layout.temp));         // a folder
  EXPECT_FALSE(validate_exe_path(good.parent_path() / "missing", layout.temp));
  // The link itself is judged, not its target, so even a link to a valid program fails;
  // check_install_location is the step that resolves links first.
  fs::create_symlink(good, good.parent_path() / "link");
  EXPECT_FALSE(validate_exe_path(good.parent_path() / "link", layout.temp));
  // A file of another account is never written over.
  const fs::path foreign = layout.make_program("apps/other/orvex-wallet");
  // Giving the file to another user id needs root, which the tests run as; the assertion stops the
  // test where the change of owner is not possible.
  ASSERT_EQ(::chown(foreign.c_str(), ::geteuid() + 1000, static_cast<gid_t>(-1)), 0);
  EXPECT_FALSE(validate_exe_path(foreign, layout.temp));
}

TEST(InstallLocation, CheckCanonicalisesAndProbesTheFolder) {
  Layout layout;
  const fs::path exe = layout.make_program("apps/orvex/orvex-wallet");
  // Reached through a symbolic link and a dot segment: the canonical path is what is judged.
  fs::create_directory_symlink(exe.parent_path(), layout.scratch / "shortcut");
  auto checked = check_install_location(layout.scratch / "shortcut/./orvex-wallet", layout.temp);
  ASSERT_TRUE(checked.has_value());
  EXPECT_EQ(*checked, fs::canonical(exe));
  EXPECT_EQ(entries(exe.parent_path()), std::vector<fs::path>{"orvex-wallet"});  // probe gone

  // A link into Downloads is judged where it leads.
  const fs::path hidden = layout.make_program("Downloads/orvex-wallet");
  fs::create_symlink(hidden, exe.parent_path() / "via-link");
  EXPECT_EQ(check_install_location(exe.parent_path() / "via-link", layout.temp).error(),
            UpdateErrorCode::kLocationInvalid);
  // A temporary folder that does not exist is compared as reported.
  EXPECT_TRUE(check_install_location(exe, layout.scratch / "no-such-tmp").has_value());
  // Here the temporary folder is scratch/apps, the program's grandparent, so the program lies
  // inside it and is refused.
  EXPECT_FALSE(check_install_location(exe, exe.parent_path().parent_path()).has_value());

  // A folder the program cannot write to: the probe cannot be made.
  FailingCall read_only(Call::kMkdtemp, EROFS);
  EXPECT_EQ(check_install_location(exe, layout.temp).error(), UpdateErrorCode::kLocationInvalid);
}

TEST(RecoveryFile, ExactTextAndEscapes) {
  // The keys come out alphabetically (bundle, offeredVersion, phase, previousVersion), and the
  // path is written under "bundle" exactly as given, space included.
  auto text = recovery_file_text("/opt/Orvex Wallet/orvex-wallet", "0.3.0", "0.4.0", "backupReady");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "{\n"
            "  \"bundle\": \"/opt/Orvex Wallet/orvex-wallet\",\n"
            "  \"offeredVersion\": \"0.4.0\",\n"
            "  \"phase\": \"backupReady\",\n"
            "  \"previousVersion\": \"0.3.0\"\n"
            "}");
  // A backslash, a double quote and a line break in the path must come out as the JSON escapes \\,
  // \" and \n.
  auto escaped = recovery_file_text("/opt/a\\b\"c\n/x", "0.3.0", "0.4.0-rc.1", "installFailed");
  ASSERT_TRUE(escaped.has_value());
  EXPECT_NE(escaped->find(R"("bundle": "/opt/a\\b\"c\n/x",)"), std::string::npos) << *escaped;
  // A byte that can never occur in UTF-8 makes the whole text fail with this message.
  EXPECT_EQ(recovery_file_text("/opt/\xff/x", "0.3.0", "0.4.0", "installed").error(),
            "path contains invalid UTF-8 characters");
}

TEST(Backup, CopiesTheProgramAndWritesTheRecoveryFile) {
  Layout layout;
  const std::string program(200'000, 'p');
  const fs::path exe = layout.make_program("apps/orvex/orvex-wallet", program);
  ::chmod(exe.c_str(), 0751);
  auto folder = make_backup(exe, "0.3.0", "0.4.0");
  ASSERT_TRUE(folder.has_value());
  const std::string name = folder->filename().string();
  // The name is the prefix followed by exactly six letters or digits; this random part keeps each
  // backup folder distinct, as the second backup below shows.
  ASSERT_EQ(name.size(), kBackupPrefix.size() + 6);
  EXPECT_TRUE(name.starts_with(kBackupPrefix));
  EXPECT_EQ(name.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                kBackupPrefix.size()),
            std::string::npos);
  EXPECT_EQ(folder->parent_path(), exe.parent_path());
  EXPECT_EQ(read_file(*folder / "orvex-wallet"), program);
  struct stat st {};
  ASSERT_EQ(::stat((*folder / "orvex-wallet").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  ASSERT_EQ(::stat(folder->c_str(), &st), 0);
  // The backup folder itself is owner-only, while the copy inside it keeps the program's 0751.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(read_file(*folder / "recovery.json"), *recovery_file_text(exe, "0.3.0", "0.4.0", "backupReady"));

  // A later phase rewrites the whole file (shorter text: nothing of the old one is left).
  ASSERT_TRUE(write_recovery_file(*folder, exe, "0.3.0", "0.4.0", "installed"));
  EXPECT_EQ(read_file(*folder / "recovery.json"), *recovery_file_text(exe, "0.3.0", "0.4.0", "installed"));
  // A second backup gets a folder of its own.
  auto second = make_backup(exe, "0.3.0", "0.4.0");
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second, *folder);
}

TEST(Backup, FailureLeavesNoFolder) {
  // Each failing call gets a fresh Layout, so leftovers from one case cannot cause or hide another
  // case's result; ENOSPC is the error of a full disk.
  for (const auto which : {Call::kWrite, Call::kFsync, Call::kMkdtemp}) {
    Layout layout;
    const fs::path exe = layout.make_program("apps/orvex/orvex-wallet", "old program");
    {
      FailingCall full(which, ENOSPC);
      EXPECT_EQ(make_backup(exe, "0.3.0", "0.4.0").error(), UpdateErrorCode::kBackupFailed);
    }
    // After the fault has ended, the folder holds only the program: the partly made backup folder
    // was removed again.
    EXPECT_EQ(entries(exe.parent_path()), std::vector<fs::path>{"orvex-wallet"});
    EXPECT_EQ(read_file(exe), "old program");
  }
}

TEST(Replace, MovesTheNewProgramInWithTheOldMode) {
  Layout layout;
  const fs::path exe = layout.make_program("apps/orvex/orvex-wallet", "old program");
  ::chmod(exe.c_str(), 0750);
  struct stat before {};
  ASSERT_EQ(::stat(exe.c_str(), &before), 0);
  ASSERT_TRUE(replace_executable(exe, "new program, longer than the old one"));
  EXPECT_EQ(read_file(exe), "new program, longer than the old one");
  struct stat after {};
  ASSERT_EQ(::stat(exe.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0750u);
  // A different inode proves that the new content arrived by renaming a new file over the name.
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file moved in, not the old one rewritten
  EXPECT_EQ(entries(exe.parent_path()), std::vector<fs::path>{"orvex-wallet"});
}

TEST(Replace, FailureLeavesTheOldProgramAndNoTemporaryFile) {
  for (const auto which : {Call::kWrite, Call::kFsync, Call::kRenameat, Call::kOpen}) {
    Layout layout;
    const fs::path exe = layout.make_program("apps/orvex/orvex-wallet", "old program");
    {
      // The rename fails with EBUSY and the others with ENOSPC; when open fails, no temporary file
      // is ever created.
      FailingCall broken(which, which == Call::kRenameat ? EBUSY : ENOSPC);
      EXPECT_EQ(replace_executable(exe, "new program").error(), UpdateErrorCode::kInstallFailed);
    }
    EXPECT_EQ(read_file(exe), "old program");
    EXPECT_EQ(entries(exe.parent_path()), std::vector<fs::path>{"orvex-wallet"});
  }
}

TEST(Restart, ArgumentsOfThisProcessAndAFailedExec) {
  // Read from /proc/self/cmdline. argv[0] is compared by file name only, since it may have been
  // given as a relative or an absolute path.
  auto arguments = running_arguments();
  ASSERT_TRUE(arguments.has_value());
  ASSERT_FALSE(arguments->empty());
  EXPECT_EQ(fs::path((*arguments)[0]).filename(), fs::path(*running_executable()).filename());
  // With execv made to fail with ENOEXEC, exec_program returns the matching std::errc instead of
  // replacing the test process with /bin/true.
  FailingCall broken(Call::kExecv, ENOEXEC);
  EXPECT_EQ(exec_program("/bin/true", {"true"}), std::errc::executable_format_error);
}

}  // namespace
}  // namespace orvex::updater

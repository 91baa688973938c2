/*
 * Tests the no-replace move and the atomic replace in a real scratch folder, with a FaultPlan held
 * in a block to inject the listed call failure. The move test covers every mix of file or folder,
 * free or taken name, and native call or fallback. The replace test checks content and mode, and
 * that a failed step leaves the old file and no temporary name.
 */
#include "storage/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/test_support.h"

namespace orvex::storage {
namespace {

using testing::Call;
using testing::Fault;
using testing::FaultPlan;
using testing::mode_of;
using testing::names_in;
using testing::ScratchFolder;
using testing::slurp;
using testing::write_file;
namespace fs = std::filesystem;

// A file or a folder moved to a free name or to a taken one (an empty folder: the one a plain
// rename would silently replace), with the no-replace move and with the fallback of file
// systems that lack it.
TEST(MoveWithoutReplacing, MovesOnlyToAFreeNameWithOrWithoutTheNoReplaceMove) {
  for (const bool fallback : {false, true}) {
    for (const bool folder : {false, true}) {
      for (const bool taken : {false, true}) {
        SCOPED_TRACE(std::string(folder ? "folder" : "file") + (taken ? ", name taken" : "") +
                     (fallback ? ", fallback" : ""));
        ScratchFolder scratch;
        const fs::path from = scratch / "from";
        const fs::path to = scratch / "to";
        if (folder) {
          fs::create_directory(from);
          write_file(from / "inside", "content");
        } else {
          write_file(from, "content");
        }
        // Example: folder, taken, fallback: renameat2 reports EINVAL, the source is a folder, the
        // check finds `to`, so file_exists comes back.
        if (taken) fs::create_directory(to);
        // Declared outside the block so the plan ends before the checks run.
        std::expected<void, std::error_code> moved;
        {
          FaultPlan plan(fallback ? std::vector<Fault>{{Call::kRenameat2, 0, EINVAL}}
                                  : std::vector<Fault>{});
          moved = move_without_replacing(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
        }
        EXPECT_EQ(moved.has_value(), !taken);
        if (taken) {
          EXPECT_EQ(moved.error(), std::errc::file_exists);
          EXPECT_TRUE(fs::is_empty(to));
          EXPECT_EQ(slurp(folder ? from / "inside" : from), "content");
        } else {
          // symlink_status, so that even a link left at `from` would count as still there.
          EXPECT_FALSE(fs::exists(fs::symlink_status(from)));
          EXPECT_EQ(slurp(folder ? to / "inside" : to), "content");
        }
      }
    }
  }
}

TEST(ReplaceFileAtomic, GivesTheNewFileTheModeAndLeavesNoTemporaryFile) {
  ScratchFolder scratch;
  const fs::path target = scratch / "program";
  write_file(target, "old", 0600);
  ASSERT_EQ(replace_file_atomic(target, "new", 0751), AtomicWriteResult::kWritten);
  EXPECT_EQ(slurp(target), "new");
  EXPECT_EQ(mode_of(target), 0751u);
  EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{"program"});
  {
    // The temporary file exists when fchmod fails, so this checks that the failure path removes it
    // and leaves the target's content.
    FaultPlan plan({{Call::kFchmod, 1, EPERM}});
    EXPECT_EQ(replace_file_atomic(target, "newer", 0755), AtomicWriteResult::kProtectFailed);
  }
  EXPECT_EQ(slurp(target), "new");
  EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{"program"});
}

}  // namespace
}  // namespace orvex::storage

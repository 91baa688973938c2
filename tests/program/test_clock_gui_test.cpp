// The idle clock of a test build, moved through the hook of the real program, and the hook found
// by the path of a listening socket (as a program started by a WebDriver, or started again by
// its own update, finds it).
#include <gtest/gtest.h>

#include "program_under_test.h"
#include "storage/files_test_support.h"

namespace orvex::program::testing {
namespace {

using storage::testing::ScratchFolder;

const std::filesystem::path kProgram = ORVEX_PROGRAM_PATH;

TEST(ProgramTestClock, HookBySocketPathMovesTheIdleClockAndRefusesBadSteps) {
  ScratchFolder root;
  ProgramUnderTest program(kProgram, root.path(), {}, HookChannel::kSocketPath);
  ASSERT_TRUE(program.wait_for("hook-connected").has_value());
  ASSERT_TRUE(program.wait_for("reply orvex://localhost wallet_state {\"ok\":true").has_value());

  program.send("clock-advance 299");
  EXPECT_EQ(program.wait_for("clock-"), "clock-advanced 299");
  program.send("clock-advance 1");
  EXPECT_EQ(program.wait_for("clock-"), "clock-advanced 300");
  for (const std::string bad : {"0", "-5", "1.5", "86401", ""}) {
    program.send("clock-advance " + bad);
    EXPECT_EQ(program.wait_for("clock-"), "clock-refused " + bad);
  }
  // A refused step moved nothing.
  program.send("clock-advance 1");
  EXPECT_EQ(program.wait_for("clock-"), "clock-advanced 301");

  program.send("close");
  EXPECT_EQ(program.wait_exit(), 0);
}

}  // namespace
}  // namespace orvex::program::testing

#include "program/test_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/wallet_core.h"
#include "core/test_support.h"
#include "storage/files_test_support.h"

namespace orvex::program {
namespace {

using namespace std::chrono_literals;

TEST(AdjustableClock, AdvanceMovesTheElapsedTimeOnlyAndReturnsTheWholeShift) {
  AdjustableClock clock;
  const auto wall_before = clock.wall_millis();
  const auto elapsed_before = clock.elapsed();
  EXPECT_EQ(clock.advance(300s), 300s);
  EXPECT_EQ(clock.advance(5s), 305s);
  EXPECT_GE(clock.elapsed() - elapsed_before, core::Elapsed(305s));
  // The wall clock keeps real time: less than the step has passed on it.
  EXPECT_LT(clock.wall_millis() - wall_before, 300'000);
}

TEST(AdjustableClock, StepsFromManyThreadsAllCount) {
  AdjustableClock clock;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&clock] {
      for (int j = 0; j < 100; ++j) (void)clock.advance(1s);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(clock.advance(1s), 801s);
}

TEST(ParseClockStep, AcceptsWholeSecondsInRangeOnly) {
  struct Case {
    std::string text;
    std::optional<std::chrono::seconds> expected;
  };
  const std::vector<Case> cases = {
      {"300", 300s},  {"1", 1s},       {"86400", 86'400s}, {"000300", 300s},
      {"0", {}},      {"86401", {}},   {"", {}},           {"-5", {}},
      {"+5", {}},     {"3.5", {}},     {" 300", {}},       {"300 ", {}},
      {"1e3", {}},    {"9999999", {}}, {"abc", {}},        {"18446744073709551916", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_clock_step(c.text), c.expected) << "'" << c.text << "'";
  }
}

// The seam as the program uses it: a wallet core opened with this clock locks by the idle rule
// once the clock has been moved 300 s past the last activity, and not a second before.
TEST(AdjustableClock, MovingItReachesTheWalletCoresIdleLock) {
  storage::testing::ScratchFolder folder;
  auto clock = std::make_shared<AdjustableClock>();
  core::WalletCore core = core::testing::open_test_core(folder.path(), clock);
  core::testing::install_test_key(core, core::testing::test_signer());

  (void)clock->advance(299s);
  core::touch_activity(core);
  EXPECT_TRUE(core::is_unlocked(core));

  (void)clock->advance(1s);
  core::touch_activity(core);
  EXPECT_FALSE(core::is_unlocked(core));
}

}  // namespace
}  // namespace orvex::program

#include "program/page_restarts.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/fake_clock.h"

namespace orvex::program {
namespace {

using Decision = PageRestarts::Decision;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Each case: the time before each end of the page's process (from the previous end, the first
// from the start), and what the program does at each.
TEST(PageRestarts, ReloadsUnlessTheProcessEndsAgainWithinTenSeconds) {
  struct Case {
    const char* what;
    std::vector<milliseconds> gaps;
    std::vector<Decision> decisions;
  };
  const Case cases[] = {
      {"a first end, however soon after the start", {milliseconds(0)}, {Decision::kReload}},
      {"a second end 10 s after the first", {seconds(60), seconds(10)},
       {Decision::kReload, Decision::kGiveUp}},
      {"a second end at once", {seconds(60), milliseconds(0)}, {Decision::kReload, Decision::kGiveUp}},
      {"a second end just over 10 s later", {seconds(60), seconds(10) + milliseconds(1)},
       {Decision::kReload, Decision::kReload}},
      // Each end is measured from the one before, not from the first.
      {"ends 11 s apart, again and again", {seconds(5), seconds(11), seconds(11), seconds(11)},
       {Decision::kReload, Decision::kReload, Decision::kReload, Decision::kReload}},
      {"a quick end after a few slow ones", {seconds(5), seconds(30), seconds(30), seconds(3)},
       {Decision::kReload, Decision::kReload, Decision::kReload, Decision::kGiveUp}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto clock = core::testing::make_fake_clock();
    PageRestarts restarts(clock);
    std::vector<Decision> decisions;
    for (const milliseconds gap : c.gaps) {
      clock->advance(gap);
      decisions.push_back(restarts.on_end());
    }
    EXPECT_EQ(decisions, c.decisions);
  }
}

}  // namespace
}  // namespace orvex::program

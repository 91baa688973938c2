// The two background tasks on virtual time: a turn that throws ends that turn only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/refresh.h"
#include "app/testing/headless_host.h"
#include "core/fake_clock.h"
#include "core/test_support.h"

namespace orvex::app {
namespace {

using namespace std::chrono_literals;
using testing::HeadlessHost;

// Counts the events delivered; while armed, every emission throws std::bad_alloc instead.
class ThrowingSink final : public platform::EventSink {
 public:
  bool emit(std::string_view /*event*/, std::string_view /*payload_json*/) override {
    std::lock_guard lock(mutex_);
    if (throwing_) throw std::bad_alloc();
    ++delivered_;
    return true;
  }
  void release_typed_text() override {}
  void set_throwing(bool throwing) {
    std::lock_guard lock(mutex_);
    throwing_ = throwing;
  }
  std::size_t delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
  }

 private:
  mutable std::mutex mutex_;
  bool throwing_ = false;
  std::size_t delivered_ = 0;
};

TEST(BackgroundTasks, ATurnThatThrowsIsDroppedAsItLeftThingsAndBothTasksGoOn) {
  // Declared before the harness: the tasks keep a reference to it until the runtime is gone.
  ThrowingSink sink;
  auto clock = core::testing::make_fake_clock();
  auto owned_timers = std::make_shared<VirtualTimers>();
  VirtualTimers* const timers = owned_timers.get();
  testing::HeadlessOptions options = testing::with_clock(clock);
  options.timers = std::move(owned_timers);
  // Logged in, against an unreachable service: every refresh ends with API_UNAVAILABLE.
  HeadlessHost harness(std::move(options));
  harness.with_core([&](CoreState& s) {
    core::testing::install_test_key(s.core, core::testing::test_signer());
    core::testing::start_test_session(s.core, clock->wall_millis() + 600'000);
  });
  start_background_tasks(Shell{harness.runtime(), sink, harness.clipboard, harness.links, harness.dialogs},
                         harness.shared_host());
  ASSERT_TRUE(timers->wait_for_sleepers(2));

  // One virtual second; answers how many events it delivered once both tasks sleep again.
  const auto tick = [&] {
    const std::size_t before = sink.delivered();
    timers->advance(1s);
    if (!timers->wait_for_sleepers(2)) throw std::runtime_error("a task did not go back to sleep");
    return sink.delivered() - before;
  };
  const auto sync_error = [&] {
    std::optional<std::string> error;
    harness.with_core([&](CoreState& s) { error = s.sync_error; });
    return error;
  };

  for (int second = 1; second <= 3; ++second) EXPECT_EQ(tick(), 1u) << second;
  // Second 4: the ticker's emission throws, and so does the refresh's after the refresh.
  sink.set_throwing(true);
  EXPECT_EQ(tick(), 0u);
  sink.set_throwing(false);
  // The refresh recorded its outcome before the throw, and that stays.
  EXPECT_EQ(sync_error(), std::optional<std::string>("API_UNAVAILABLE"));
  harness.with_core([&](CoreState& s) { s.sync_error.reset(); });

  // Both go on: the ticker every second, the refresh four seconds after its failed turn.
  for (int second = 5; second <= 7; ++second) EXPECT_EQ(tick(), 1u) << second;
  EXPECT_EQ(sync_error(), std::nullopt);
  EXPECT_EQ(tick(), 2u);
  EXPECT_EQ(sync_error(), std::optional<std::string>("API_UNAVAILABLE"));
}

}  // namespace
}  // namespace orvex::app

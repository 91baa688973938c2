// The system's clocks with a shift a test moves while the back end runs: the wallet core sees
// real time plus the shift, so a test can put the wall clock at a draft's expiry second, or
// hours past it, while the service keeps real time. Safe to move from the test's thread while
// runtime threads read it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/clock.h"

namespace orvex::testing {

class ShiftedClock final : public core::Clock {
 public:
  std::int64_t wall_millis() const noexcept override {
    const std::int64_t frozen = frozen_wall_.load();
    if (frozen >= 0) return frozen;
    const std::int64_t wall = real_.wall_millis() + wall_shift_.load();
    return wall < 0 ? 0 : wall;
  }
  core::Elapsed elapsed() const noexcept override {
    const std::int64_t frozen = frozen_elapsed_.load();
    if (frozen >= 0) return core::Elapsed(frozen);
    return real_.elapsed() + core::Elapsed(elapsed_shift_.load());
  }

  // Moves both readings forward together, as time passing does.
  void advance(std::chrono::milliseconds step) noexcept {
    wall_shift_.fetch_add(step.count());
    elapsed_shift_.fetch_add(std::chrono::duration_cast<core::Elapsed>(step).count());
  }
  // Moves the wall clock alone (forward or back), as a user setting the system time does.
  void shift_wall(std::chrono::milliseconds step) noexcept { wall_shift_.fetch_add(step.count()); }
  // Puts the wall clock back at real time (the elapsed time keeps its shift).
  void reset_wall() noexcept { wall_shift_.store(0); }
  // Holds the wall clock at `millis` since the epoch until thaw().
  void freeze_wall(std::int64_t millis) noexcept { frozen_wall_.store(millis); }
  void thaw() noexcept { frozen_wall_.store(-1); }
  // Holds the elapsed time at `value` (for counting a time limit to the nanosecond).
  void freeze_elapsed(core::Elapsed value) noexcept { frozen_elapsed_.store(value.count()); }

 private:
  core::SystemClock real_;
  std::atomic<std::int64_t> wall_shift_{0};
  std::atomic<std::int64_t> elapsed_shift_{0};  // nanoseconds
  std::atomic<std::int64_t> frozen_wall_{-1};
  std::atomic<std::int64_t> frozen_elapsed_{-1};  // nanoseconds
};

}  // namespace orvex::testing

// A test build's clock for the wallet core (CMake option ORVEX_TEST_CLOCK): the system's clocks,
// with an elapsed time that a test moves forward through the test hook ("clock-advance
// <seconds>"), so that the idle lock fires without five minutes of waiting.
//
// Only the elapsed reading moves. It is the one the idle rule measures quiet time on; the wall
// clock also dates what the service checks (log-in messages, session expiry), and moving it
// would only make the program and the service disagree about the time. A build without the
// option makes the wallet core with the plain system clock and has no way to move it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/clock.h"

namespace orvex::program {

class AdjustableClock final : public core::Clock {
 public:
  std::int64_t wall_millis() const noexcept override { return real_.wall_millis(); }
  core::Elapsed elapsed() const noexcept override {
    return real_.elapsed() + core::Elapsed(shift_.load(std::memory_order_relaxed));
  }

  // Moves the elapsed time forward by `step` (any thread, while others read). Returns the whole
  // shift so far.
  std::chrono::seconds advance(std::chrono::seconds step) noexcept;

 private:
  core::SystemClock real_;
  std::atomic<std::int64_t> shift_{0};  // nanoseconds
};

// The longest single step the hook accepts: a day.
inline constexpr std::chrono::seconds kMaxClockStep{86'400};

// The argument of "clock-advance": whole seconds in decimal digits only, 1 to kMaxClockStep.
// None for anything else (empty, a sign, a fraction, spaces, out of range).
[[nodiscard]] std::optional<std::chrono::seconds> parse_clock_step(std::string_view text);

}  // namespace orvex::program

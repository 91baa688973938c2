#include "core/clock.h"

#include <time.h>

#include <limits>

namespace orvex::core {

namespace {

constexpr std::int64_t kMaxMillis = std::numeric_limits<std::int64_t>::max();

// CLOCK_BOOTTIME keeps counting while the machine is suspended; the plain monotonic counter
// stops, and a laptop closed for an hour would otherwise come back still unlocked as far as
// this reading is concerned.
Elapsed read_counter() noexcept {
  timespec now{};
  if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0) return Elapsed{0};
  }
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

std::int64_t wall_millis_from_parts(std::int64_t seconds, std::int64_t nanoseconds) noexcept {
  if (seconds < 0 || nanoseconds < 0) return 0;
  const std::int64_t extra = nanoseconds / 1'000'000;
  if (seconds > (kMaxMillis - extra) / 1000) return kMaxMillis;
  return seconds * 1000 + extra;
}

Elapsed elapsed_between(Elapsed start, Elapsed now) noexcept {
  return now < start ? Elapsed{0} : now - start;
}

SystemClock::SystemClock() noexcept : start_(read_counter()) {}

std::int64_t SystemClock::wall_millis() const noexcept {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  return wall_millis_from_parts(static_cast<std::int64_t>(now.tv_sec),
                                static_cast<std::int64_t>(now.tv_nsec));
}

Elapsed SystemClock::elapsed() const noexcept { return elapsed_between(start_, read_counter()); }

std::shared_ptr<const Clock> make_system_clock() { return std::make_shared<const SystemClock>(); }

}  // namespace orvex::core

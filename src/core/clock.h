// The wallet core's only source of time.
//
// Two readings, kept apart on purpose: the wall clock dates things (session expiry, createdAt
// texts, challenge expiry) and can jump; the elapsed time only moves forward while this process
// runs and measures idleness. The idle rule consults both, so that neither a wall clock set back
// nor a suspended machine keeps a wallet unlocked.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace orvex::core {

// Elapsed time since a clock's start, in nanoseconds; never negative.
using Elapsed = std::chrono::nanoseconds;

// Anything with these two readings can serve as the wallet core's clock. Implementations are
// read-only once shared and safe to read from any thread.
class Clock {
 public:
  virtual ~Clock() = default;

  // Milliseconds since the Unix epoch; 0 for an instant before the epoch.
  virtual std::int64_t wall_millis() const noexcept = 0;

  // Time since the clock was made; zero, never negative, if the counter reads below its start.
  virtual Elapsed elapsed() const noexcept = 0;
};

// The system's clocks. The start of the elapsed time is the moment of construction.
class SystemClock final : public Clock {
 public:
  SystemClock() noexcept;

  // The precise system time: whole seconds times 1000 plus the nanoseconds divided by
  // 1,000,000; 0 before the epoch; saturates at the largest signed 64-bit value.
  std::int64_t wall_millis() const noexcept override;

  // Time since construction on a counter that also runs while the machine is suspended, so
  // that a machine that slept counts as idle for the sleep.
  Elapsed elapsed() const noexcept override;

 private:
  Elapsed start_;
};

// A new system clock, shared, whose elapsed time starts now.
std::shared_ptr<const Clock> make_system_clock();

// The arithmetic of SystemClock::wall_millis on a reading of `seconds` since the epoch and
// `nanoseconds` (0 to 999,999,999) within that second: 0 when the instant lies before the
// epoch, the largest signed 64-bit value when the milliseconds do not fit.
std::int64_t wall_millis_from_parts(std::int64_t seconds, std::int64_t nanoseconds) noexcept;

// `now - start`, or zero when `now` lies before `start`.
Elapsed elapsed_between(Elapsed start, Elapsed now) noexcept;

}  // namespace orvex::core

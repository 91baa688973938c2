// A clock that tests set by hand. Not thread-safe: tests move it between calls, never during one.
#pragma once

#include <cstdint>
#include <memory>

#include "core/clock.h"

namespace orvex::core::testing {

class FakeClock final : public Clock {
 public:
  FakeClock(std::int64_t wall_millis = 1'700'000'000'000, Elapsed elapsed = Elapsed{0}) noexcept
      : wall_(wall_millis), elapsed_(elapsed) {}

  std::int64_t wall_millis() const noexcept override { return wall_; }
  Elapsed elapsed() const noexcept override { return elapsed_; }

  void set_wall_millis(std::int64_t value) noexcept { wall_ = value; }
  void set_elapsed(Elapsed value) noexcept { elapsed_ = value; }

  // Moves both readings forward together, as real time passing does.
  void advance(Elapsed step) noexcept {
    elapsed_ += step;
    wall_ += std::chrono::duration_cast<std::chrono::milliseconds>(step).count();
  }

 private:
  std::int64_t wall_;
  Elapsed elapsed_;
};

// A fake clock shared the way the wallet core holds its clock; keep the returned pointer to
// move time.
inline std::shared_ptr<FakeClock> make_fake_clock(std::int64_t wall_millis = 1'700'000'000'000) {
  return std::make_shared<FakeClock>(wall_millis);
}

}  // namespace orvex::core::testing

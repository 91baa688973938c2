/*
 * Implements the test clock's shift and the parser for the hook's step argument; advance adds to
 * the nanosecond shift that elapsed() reads.
 */
#include "program/test_clock.h"

#include <charconv>

namespace orvex::program {

std::chrono::seconds AdjustableClock::advance(std::chrono::seconds step) noexcept {
  const auto added = std::chrono::duration_cast<core::Elapsed>(step).count();
  // fetch_add returns the previous value, so `added` is added again to report the new total.
  const auto total = shift_.fetch_add(added, std::memory_order_relaxed) + added;
  return std::chrono::duration_cast<std::chrono::seconds>(core::Elapsed(total));
}

std::optional<std::chrono::seconds> parse_clock_step(std::string_view text) {
  // More than six digits is refused before parsing, which rules out overflow; six digits still
  // reach 999999, so the range check follows.
  if (text.empty() || text.size() > 6) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Zero is refused.
  if (seconds < 1 || seconds > kMaxClockStep.count()) return std::nullopt;
  return std::chrono::seconds(seconds);
}

}  // namespace orvex::program

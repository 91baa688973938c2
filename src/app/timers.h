// The runtime's source of waits. Background tasks wait through it ("every second", "every four
// seconds"), so that tests can replace real time by a virtual clock they move by hand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <asio/awaitable.hpp>

#include "app/handler_queue.h"

namespace orvex::app {

class Timers {
 public:
  virtual ~Timers() = default;
  // Suspends the calling task for `delay` of this time source; never blocks a thread.
  virtual asio::awaitable<void> sleep_for(std::chrono::milliseconds delay) = 0;
};

// Real time: Asio's steady timer.
class SteadyTimers final : public Timers {
 public:
  asio::awaitable<void> sleep_for(std::chrono::milliseconds delay) override;
};

// Virtual time for tests: nothing wakes until advance() moves the clock past a sleeper's
// deadline. Sleepers with the same deadline wake in the order they went to sleep.
class VirtualTimers final : public Timers {
 public:
  asio::awaitable<void> sleep_for(std::chrono::milliseconds delay) override;

  // Moves virtual time forward by `step` and wakes every sleeper whose deadline is reached.
  // Returns how many were woken.
  std::size_t advance(std::chrono::milliseconds step);
  // Virtual time since construction.
  std::chrono::milliseconds now() const;
  // How many tasks are asleep right now.
  std::size_t sleepers() const;
  // Waits (on a condition, not a sleep) until at least `n` tasks are asleep; false after `limit`
  // of real time.
  [[nodiscard]] bool wait_for_sleepers(std::size_t n,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::chrono::milliseconds now_{0};
  std::uint64_t next_sequence_ = 0;
  std::map<std::pair<std::chrono::milliseconds, std::uint64_t>, detail::ErasedHandler<>> sleepers_;
};

}  // namespace orvex::app

/*
 * Provides two time sources behind Timers. SteadyTimers waits on a real Asio steady timer.
 * VirtualTimers parks each sleeping task's completion handler in a map keyed by virtual deadline
 * and arrival number until advance() reaches the deadline. A test can use wait_for_sleepers() to
 * learn that tasks are parked, then call advance() to wake them.
 */
#include "app/timers.h"

#include <vector>

#include <asio/async_result.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace orvex::app {

asio::awaitable<void> SteadyTimers::sleep_for(std::chrono::milliseconds delay) {
  // The timer is bound to the calling coroutine's executor, so the task resumes there.
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> VirtualTimers::sleep_for(std::chrono::milliseconds delay) {
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this, delay](auto handler) {
        std::lock_guard lock(mutex_);
        // A zero or negative delay completes at once; it never enters the map or counts as a
        // sleeper.
        if (delay <= std::chrono::milliseconds::zero()) {
          detail::ErasedHandler<>(std::move(handler)).complete();
          return;
        }
        // The sequence number makes equal deadlines distinct keys and orders them by arrival. With
        // now_ at 1000, a 4000 ms sleep gets the key (5000, n).
        sleepers_.emplace(std::make_pair(now_ + delay, next_sequence_++),
                          detail::ErasedHandler<>(std::move(handler)));
        changed_.notify_all();
      },
      asio::use_awaitable);
}

std::size_t VirtualTimers::advance(std::chrono::milliseconds step) {
  std::vector<detail::ErasedHandler<>> due;
  {
    std::lock_guard lock(mutex_);
    now_ += step;
    // The map is ordered by deadline, so the loop stops at the first future one. With sleepers at
    // 1000 and 4000, advance(1000) wakes one and returns 1.
    while (!sleepers_.empty() && sleepers_.begin()->first.first <= now_) {
      due.push_back(std::move(sleepers_.begin()->second));
      sleepers_.erase(sleepers_.begin());
    }
    changed_.notify_all();
  }
  // Handlers complete only after the lock is released. A woken task that sleeps again gets a
  // deadline from the new now_ and waits for a later advance.
  for (auto& handler : due) handler.complete();
  return due.size();
}

std::chrono::milliseconds VirtualTimers::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::size_t VirtualTimers::sleepers() const {
  std::lock_guard lock(mutex_);
  return sleepers_.size();
}

bool VirtualTimers::wait_for_sleepers(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return sleepers_.size() >= n; });
}

}  // namespace orvex::app

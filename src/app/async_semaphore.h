// An asynchronous counting semaphore for the runtime's tasks: a task that finds no permit free
// is suspended (no thread waits) and queued; permits are handed to the queued tasks strictly in
// the order they asked. The network lock is one of these with a single permit.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include <asio/awaitable.hpp>

#include "app/handler_queue.h"

namespace orvex::app {

class AsyncSemaphore {
  struct State;

 public:
  // A held permit: released when destroyed (or by release()), on whatever thread that happens.
  // Move-only; may be handed from one task to another.
  class [[nodiscard]] Permit {
   public:
    Permit() = default;
    Permit(Permit&& other) noexcept : state_(std::move(other.state_)) {}
    Permit& operator=(Permit&& other) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { release(); }

    bool held() const noexcept { return state_ != nullptr; }
    void release() noexcept;

   private:
    friend class AsyncSemaphore;
    explicit Permit(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  explicit AsyncSemaphore(std::size_t permits = 1);
  AsyncSemaphore(const AsyncSemaphore&) = delete;
  AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

  // Waits, without time limit and without blocking a thread, until a permit is free and every
  // earlier waiter has been served; resumes on the caller's executor.
  asio::awaitable<Permit> acquire();
  // A permit if one is free and nobody is queued; otherwise none, at once.
  std::optional<Permit> try_acquire();

  std::size_t available() const;
  std::size_t waiting() const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::size_t available = 0;
    // Each waiter is completed with its permit; a waiter dropped before it runs (the runtime
    // stopped) releases that permit again.
    std::deque<detail::ErasedHandler<Permit>> waiters;
  };
  std::shared_ptr<State> state_;
};

}  // namespace orvex::app

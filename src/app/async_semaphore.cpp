#include "app/async_semaphore.h"

#include <asio/async_result.hpp>
#include <asio/use_awaitable.hpp>

namespace orvex::app {

AsyncSemaphore::Permit& AsyncSemaphore::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

void AsyncSemaphore::Permit::release() noexcept {
  auto state = std::move(state_);
  if (!state) return;
  detail::ErasedHandler<Permit> next;
  {
    std::lock_guard lock(state->mutex);
    if (state->waiters.empty()) {
      ++state->available;
      return;
    }
    // The permit passes straight to the oldest waiter, so nobody can overtake it between
    // this release and the waiter's resumption.
    next = std::move(state->waiters.front());
    state->waiters.pop_front();
  }
  next.complete(Permit(std::move(state)));
}

AsyncSemaphore::AsyncSemaphore(std::size_t permits) : state_(std::make_shared<State>()) {
  state_->available = permits;
}

asio::awaitable<AsyncSemaphore::Permit> AsyncSemaphore::acquire() {
  // The permit travels inside the completion, so it is never lost: a completion that never
  // runs releases it when destroyed.
  return asio::async_initiate<decltype(asio::use_awaitable), void(Permit)>(
      [state = state_](auto handler) {
        detail::ErasedHandler<Permit> erased(std::move(handler));
        {
          std::lock_guard lock(state->mutex);
          if (state->available == 0 || !state->waiters.empty()) {
            state->waiters.push_back(std::move(erased));
            return;
          }
          --state->available;
        }
        erased.complete(Permit(state));
      },
      asio::use_awaitable);
}

std::optional<AsyncSemaphore::Permit> AsyncSemaphore::try_acquire() {
  std::lock_guard lock(state_->mutex);
  if (state_->available == 0 || !state_->waiters.empty()) return std::nullopt;
  --state_->available;
  return Permit(state_);
}

std::size_t AsyncSemaphore::available() const {
  std::lock_guard lock(state_->mutex);
  return state_->available;
}

std::size_t AsyncSemaphore::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiters.size();
}

}  // namespace orvex::app

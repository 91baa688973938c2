/*
 * Implements Runtime. The constructor starts the task threads, each running the io_context, which
 * the work guard keeps from returning while idle. spawn counts a task as live before starting it,
 * and its completion handler passes task_ended whether an exception escaped. task_ended updates
 * the counts and wakes wait_idle.
 */
#include "app/runtime.h"

#include <exception>

namespace orvex::app {

// A zero count becomes one, so the context and the pool always get at least one thread.
Runtime::Runtime(RuntimeOptions options)
    : context_(static_cast<int>(options.threads == 0 ? 1 : options.threads)),
      work_(asio::make_work_guard(context_)),
      pool_(options.blocking_threads == 0 ? 1 : options.blocking_threads),
      timers_(options.timers ? std::move(options.timers) : std::make_shared<SteadyTimers>()) {
  const unsigned count = options.threads == 0 ? 1 : options.threads;
  threads_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    threads_.emplace_back([this] { context_.run(); });
  }
}

Runtime::~Runtime() {
  work_.reset();
  context_.stop();
  for (auto& thread : threads_) thread.join();
  pool_.join();
}

void Runtime::spawn(asio::awaitable<void> task, std::function<void()> on_abnormal_end) {
  {
    std::lock_guard lock(mutex_);
    // The task is counted before co_spawn, so a task that ends at once cannot decrement live_
    // before its increment.
    ++live_;
  }
  asio::co_spawn(context_, std::move(task),
                 [this, on_abnormal_end = std::move(on_abnormal_end)](std::exception_ptr error) {
                   task_ended(error != nullptr, on_abnormal_end);
                 });
}

void Runtime::task_ended(bool abnormal, const std::function<void()>& on_abnormal_end) {
  // The callback runs before live_ drops, so when wait_idle returns true, every abnormal-end
  // callback has already finished.
  if (abnormal) {
    abnormal_.fetch_add(1);
    if (on_abnormal_end) on_abnormal_end();
  }
  std::lock_guard lock(mutex_);
  --live_;
  idle_.notify_all();
}

std::uint64_t Runtime::live_tasks() const {
  std::lock_guard lock(mutex_);
  return live_;
}

bool Runtime::wait_idle(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [&] { return live_ == 0; });
}

}  // namespace orvex::app

// The back end's asynchronous runtime: a few threads running Asio coroutines (command tasks
// and background tasks), a separate blocking pool for key-file work, and the timers every
// periodic task waits on. Nothing here touches the window toolkit.
//
//   runtime.spawn(some_task(), [] { /* the task ended abnormally */ });
//   auto key = co_await runtime.run_blocking([h = std::move(handle)]() mutable { ... });
//   co_await runtime.timers().sleep_for(std::chrono::seconds(1));
//
// Values handed to a coroutine (the compiler rule every task follows): g++ 12 destroys a
// closure or an aggregate twice when it reaches a coroutine as a temporary, whether built in
// the call's argument list or inside a co_await expression, or held in the init-captures of a
// coroutine lambda (a double wipe and free, which the address sanitizer of the test build
// reports). So such a value is always built as a named local and moved in, and a blocking job
// travels as the parameter of a plain coroutine (invoke_job below). Call sites point here.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include "app/timers.h"

namespace orvex::app {

struct RuntimeOptions {
  // Threads that run tasks. Tasks never block them for long: key-file work goes to the pool.
  unsigned threads = 3;
  // Threads of the blocking pool (scrypt and file copies).
  unsigned blocking_threads = 2;
  // The source of waits; real time when none is given.
  std::shared_ptr<Timers> timers;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  // Stops the threads and joins them. Tasks still suspended are destroyed with the context
  // (their locals' destructors run), so a task that owns an answer still gives it.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() noexcept { return context_.get_executor(); }
  Timers& timers() noexcept { return *timers_; }

  // Starts `task` detached: it is never awaited, cancelled or joined. When an exception
  // escapes it, the task has ended abnormally: `on_abnormal_end` runs on a runtime thread and
  // abnormal_ends() counts it. Callable from any thread.
  void spawn(asio::awaitable<void> task, std::function<void()> on_abnormal_end = {});

  // Runs `job` on the blocking pool and resumes the calling task on its own executor with the
  // job's result; an exception thrown by the job is rethrown in the task.
  template <class F>
  asio::awaitable<std::invoke_result_t<F&>> run_blocking(F job) {
    co_return co_await asio::co_spawn(pool_.get_executor(), invoke_job(std::move(job)),
                                      asio::use_awaitable);
  }

  // The job travels as the parameter of a plain coroutine, not in a coroutine lambda's
  // init-captures (the compiler rule at the top of this file).
  template <class F>
  static asio::awaitable<std::invoke_result_t<F&>> invoke_job(F job) {
    co_return job();
  }

  // Tasks started by spawn that have not ended yet.
  std::uint64_t live_tasks() const;
  // Tasks that ended with an escaped exception.
  std::uint64_t abnormal_ends() const noexcept { return abnormal_.load(); }
  // Waits (on a condition) until no spawned task is alive; false after `limit`.
  [[nodiscard]] bool wait_idle(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

 private:
  void task_ended(bool abnormal, const std::function<void()>& on_abnormal_end);

  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::thread_pool pool_;
  std::shared_ptr<Timers> timers_;
  std::vector<std::thread> threads_;
  mutable std::mutex mutex_;
  mutable std::condition_variable idle_;
  std::uint64_t live_ = 0;
  std::atomic<std::uint64_t> abnormal_{0};
};

}  // namespace orvex::app

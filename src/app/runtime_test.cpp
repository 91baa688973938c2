// The runtime: the one-permit semaphore's order, virtual timers, the blocking pool and tasks
// that end abnormally.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "app/async_semaphore.h"
#include "app/runtime.h"
#include "app/timers.h"

namespace orvex::app {
namespace {

using namespace std::chrono_literals;

// Task bodies take what they use as parameters: a coroutine's parameters live in its frame,
// while a lambda's captures die with the lambda object at the end of the spawning statement.
asio::awaitable<void> take_and_record(AsyncSemaphore& semaphore, std::mutex& mutex, std::vector<int>& order,
                                      int i) {
  auto permit = co_await semaphore.acquire();
  std::lock_guard lock(mutex);
  order.push_back(i);
}

asio::awaitable<void> take_and_count(AsyncSemaphore& semaphore, std::atomic<int>& count) {
  auto permit = co_await semaphore.acquire();
  ++count;
}

asio::awaitable<void> set_promise(std::promise<void>& promise) {
  promise.set_value();
  co_return;
}

asio::awaitable<void> sleep_and_count(Timers& timers, std::chrono::milliseconds delay, std::atomic<int>& count) {
  co_await timers.sleep_for(delay);
  ++count;
}

TEST(AsyncSemaphore, WaitersAreServedInTheOrderTheyAskedWithoutBlockingTheThread) {
  // One runtime thread: a waiter that blocked it would stop every other task.
  Runtime runtime({.threads = 1, .blocking_threads = 2, .timers = nullptr});
  AsyncSemaphore semaphore(1);
  auto held = semaphore.try_acquire();
  ASSERT_TRUE(held);
  std::mutex mutex;
  std::vector<int> order;
  for (int i = 1; i <= 4; ++i) {
    runtime.spawn(take_and_record(semaphore, mutex, order, i));
    // Each waiter is queued before the next one asks.
    while (semaphore.waiting() < static_cast<std::size_t>(i)) std::this_thread::yield();
  }
  // With four tasks waiting, the one thread still runs other work.
  std::promise<void> ran;
  runtime.spawn(set_promise(ran));
  ran.get_future().wait();
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(semaphore.available(), 0u);

  held->release();
  ASSERT_TRUE(runtime.wait_idle());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(semaphore.available(), 1u);
  EXPECT_EQ(semaphore.waiting(), 0u);
}

TEST(AsyncSemaphore, TryAcquireNeverOvertakesAWaiter) {
  // A context the test runs by hand, so the moment between the release and the waiter's
  // resumption can be held open.
  asio::io_context context;
  AsyncSemaphore semaphore(1);
  auto held = semaphore.try_acquire();
  ASSERT_TRUE(held);
  std::atomic<int> got{0};
  asio::co_spawn(context, take_and_count(semaphore, got), asio::detached);
  context.poll();
  ASSERT_EQ(semaphore.waiting(), 1u);
  held->release();
  // The permit is on its way to the waiter, which has not run yet: nobody else can take it.
  EXPECT_FALSE(semaphore.try_acquire().has_value());
  EXPECT_EQ(got, 0);
  context.run();
  EXPECT_EQ(got, 1);
  EXPECT_TRUE(semaphore.try_acquire().has_value());
}

TEST(AsyncSemaphore, AWaiterDestroyedBeforeItRunsGivesThePermitBack) {
  AsyncSemaphore semaphore(1);
  {
    asio::io_context context;
    auto held = semaphore.try_acquire();
    std::atomic<int> got{0};
    asio::co_spawn(context, take_and_count(semaphore, got), asio::detached);
    context.poll();
    held->release();  // handed to the waiter, whose context is destroyed without running it
  }
  EXPECT_EQ(semaphore.waiting(), 0u);
  EXPECT_TRUE(semaphore.try_acquire().has_value());
}

TEST(VirtualTimers, SleepersWakeOnlyWhenVirtualTimePassesTheirDeadline) {
  auto timers = std::make_shared<VirtualTimers>();
  Runtime runtime({.threads = 2, .blocking_threads = 2, .timers = timers});
  std::atomic<int> woken_one{0};
  std::atomic<int> woken_four{0};
  runtime.spawn(sleep_and_count(runtime.timers(), 1000ms, woken_one));
  runtime.spawn(sleep_and_count(runtime.timers(), 4000ms, woken_four));
  ASSERT_TRUE(timers->wait_for_sleepers(2));
  EXPECT_EQ(timers->advance(999ms), 0u);
  EXPECT_EQ(timers->advance(1ms), 1u);
  EXPECT_EQ(timers->advance(2999ms), 0u);
  EXPECT_EQ(timers->sleepers(), 1u);
  EXPECT_EQ(timers->advance(1ms), 1u);
  ASSERT_TRUE(runtime.wait_idle());
  EXPECT_EQ(woken_one, 1);
  EXPECT_EQ(woken_four, 1);
  EXPECT_EQ(timers->now(), 4000ms);
}

TEST(Runtime, BlockingJobsRunOffTheTaskThreadAndGiveTheirResultOrException) {
  Runtime runtime({.threads = 1, .blocking_threads = 1, .timers = nullptr});
  std::promise<std::pair<std::thread::id, std::thread::id>> threads;
  std::promise<std::string> caught;
  runtime.spawn([](Runtime& runtime, auto& threads, auto& caught) -> asio::awaitable<void> {
    const auto task_thread = std::this_thread::get_id();
    auto job_thread = co_await runtime.run_blocking([] { return std::this_thread::get_id(); });
    // Resumed on the task's own thread again.
    EXPECT_EQ(std::this_thread::get_id(), task_thread);
    threads.set_value({task_thread, job_thread});
    try {
      co_await runtime.run_blocking([]() -> int { throw std::runtime_error("job failed"); });
      caught.set_value("no exception");
    } catch (const std::runtime_error& e) {
      caught.set_value(e.what());
    }
  }(runtime, threads, caught));
  auto [task_thread, job_thread] = threads.get_future().get();
  EXPECT_NE(task_thread, job_thread);
  EXPECT_EQ(caught.get_future().get(), "job failed");
  ASSERT_TRUE(runtime.wait_idle());
  EXPECT_EQ(runtime.abnormal_ends(), 0u);
}

TEST(Runtime, AnEscapedExceptionIsAnAbnormalEndAndTheRuntimeGoesOn) {
  Runtime runtime({.threads = 2, .blocking_threads = 2, .timers = nullptr});
  std::promise<void> observed;
  runtime.spawn([]() -> asio::awaitable<void> {
    throw std::logic_error("task failed");
    co_return;
  }(), [&] { observed.set_value(); });
  observed.get_future().wait();
  ASSERT_TRUE(runtime.wait_idle());
  EXPECT_EQ(runtime.abnormal_ends(), 1u);

  std::promise<void> later;
  runtime.spawn(set_promise(later));
  later.get_future().wait();
  ASSERT_TRUE(runtime.wait_idle());
  EXPECT_EQ(runtime.abnormal_ends(), 1u);
}

}  // namespace
}  // namespace orvex::app

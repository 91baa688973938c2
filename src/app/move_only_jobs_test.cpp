// What a task hands to the runtime by move (a blocking job owning a secret, a queued wait for
// the network lock, a dialog request) arrives once and is released once, under the compiler
// rule of runtime.h.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "app/async_semaphore.h"
#include "app/file_dialog.h"
#include "app/runtime.h"
#include "platform/fakes.h"
#include "records/secret.h"

namespace orvex::app {
namespace {

template <class T>
T run_on(Runtime& runtime, asio::awaitable<T> task) {
  return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get();
}

TEST(MoveOnlyJobs, ABlockingJobOwnsWhatItCapturedExactlyOnce) {
  Runtime runtime;
  auto task = [](Runtime& rt) -> asio::awaitable<std::string> {
    // Longer than any in-place buffer, so a double release is a heap fault.
    records::SecretString secret(std::string(64, 's'));
    auto owned = std::make_unique<std::string>(48, 'o');
    auto job = [secret = std::move(secret), owned = std::move(owned)]() mutable {
      return std::string(secret.view()) + *owned;
    };
    co_return co_await rt.run_blocking(std::move(job));
  };
  EXPECT_EQ(run_on(runtime, task(runtime)), std::string(64, 's') + std::string(48, 'o'));
}

TEST(MoveOnlyJobs, QueuedWaitersOfTheNetworkLockAreServedInOrder) {
  Runtime runtime;
  AsyncSemaphore lock(1);
  auto held = lock.try_acquire();
  ASSERT_TRUE(held.has_value());
  auto wait = [](AsyncSemaphore& semaphore) -> asio::awaitable<bool> {
    auto permit = co_await semaphore.acquire();
    co_return permit.held();
  };
  auto first = asio::co_spawn(runtime.executor(), wait(lock), asio::use_future);
  held->release();
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(run_on(runtime, wait(lock)));
  EXPECT_EQ(lock.available(), 1u);
}

TEST(MoveOnlyJobs, ADialogRequestReachesTheDialogWhole) {
  Runtime runtime;
  platform::testing::FakeFileDialogs dialogs;
  auto ask = [](platform::FileDialogs& d) -> asio::awaitable<platform::FileDialogAnswer> {
    platform::FileDialogRequest request{.kind = platform::FileDialogKind::kSaveFile,
                                        .title = std::string(40, 't'),
                                        .proposed_name = std::string(40, 'n'),
                                        .filter_name = std::string(40, 'f'),
                                        .extension = "json"};
    co_return co_await await_file_dialog(d, std::move(request));
  };
  auto answer = asio::co_spawn(runtime.executor(), ask(dialogs), asio::use_future);
  ASSERT_TRUE(dialogs.wait_for_open());
  EXPECT_EQ(dialogs.open_request()->title, std::string(40, 't'));
  ASSERT_TRUE(dialogs.answer({.outcome = platform::FileDialogOutcome::kCancelled, .path = {}}));
  EXPECT_EQ(answer.get().outcome, platform::FileDialogOutcome::kCancelled);
}

}  // namespace
}  // namespace orvex::app

#include "app/file_dialog.h"

#include <memory>
#include <mutex>
#include <utility>

#include <asio/async_result.hpp>
#include <asio/use_awaitable.hpp>

#include "app/handler_queue.h"

namespace orvex::app {

namespace {

// The one-shot channel between the dialog and the task: the first answer wins; when the last
// copy of the completion goes without an answer, the channel closed and the task hears kFailed.
class DialogChannel {
 public:
  explicit DialogChannel(detail::ErasedHandler<platform::FileDialogAnswer> handler)
      : handler_(std::move(handler)) {}
  ~DialogChannel() { deliver(platform::FileDialogAnswer{platform::FileDialogOutcome::kFailed, {}}); }

  void deliver(platform::FileDialogAnswer answer) {
    std::lock_guard lock(mutex_);
    handler_.complete(std::move(answer));
  }

 private:
  std::mutex mutex_;
  detail::ErasedHandler<platform::FileDialogAnswer> handler_;
};

}  // namespace

asio::awaitable<platform::FileDialogAnswer> await_file_dialog(platform::FileDialogs& dialogs,
                                                              platform::FileDialogRequest request) {
  auto initiation = [&dialogs, request = std::move(request)](auto handler) mutable {
        auto channel = std::make_shared<DialogChannel>(
            detail::ErasedHandler<platform::FileDialogAnswer>(std::move(handler)));
        dialogs.show(std::move(request), [channel](platform::FileDialogAnswer answer) {
          channel->deliver(std::move(answer));
        });
      };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(platform::FileDialogAnswer)>(
      std::move(initiation), asio::use_awaitable);
}

}  // namespace orvex::app

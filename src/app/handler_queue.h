// A type-erased, move-only completion handler of an Asio operation, for the few waits the
// runtime implements itself (timers of the virtual clock, the semaphore's queue, dialogs).
// Completing posts the handler to its own associated executor, so a waiting task always
// resumes on its runtime and never inside the code that completes it.
#pragma once

#include <memory>
#include <tuple>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/post.hpp>

namespace orvex::app::detail {

template <class... Args>
class ErasedHandler {
 public:
  ErasedHandler() = default;
  template <class Handler>
  explicit ErasedHandler(Handler handler)
      : impl_(std::make_unique<Impl<Handler>>(std::move(handler))) {}

  explicit operator bool() const noexcept { return impl_ != nullptr; }

  // Posts the handler with `args` to its executor. Callable once; later calls do nothing.
  void complete(Args... args) {
    if (!impl_) return;
    auto impl = std::move(impl_);
    impl->post(std::move(args)...);
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void post(Args... args) = 0;
  };
  template <class Handler>
  struct Impl final : Base {
    explicit Impl(Handler h) : handler(std::move(h)) {}
    void post(Args... args) override {
      auto executor = asio::get_associated_executor(handler);
      asio::post(executor, [h = std::move(handler), tuple = std::make_tuple(std::move(args)...)]() mutable {
        std::apply([&](auto&&... a) { std::move(h)(std::move(a)...); }, std::move(tuple));
      });
    }
    Handler handler;
  };
  std::unique_ptr<Base> impl_;
};

}  // namespace orvex::app::detail

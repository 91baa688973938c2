// Events the back end sends to the page, through a real window and web view under a virtual
// display: once WebKit has taken an event, nothing of it stays allocated in the program. A wallet
// sends its whole state every second, so anything an event leaves behind grows without end.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <stdlib.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live heap bytes (its allocator replaces malloc's).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "config/app_context.h"
#include "config/assets.h"
#include "platform/linux/app_window.h"
#include "main_loop_support.h"

namespace orvex::platform::gtk {
namespace {

using orvex::testing::run_until;

// Bytes the program holds on its heap right now (the sanitizer's count when it owns the heap).
std::size_t allocated_bytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

TEST(AppWindowEvents, ADeliveredEventLeavesNothingAllocated) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  auto context = config::build_app_context(config::embedded_asset_table());
  ASSERT_TRUE(context.has_value());
  char scratch[] = "/tmp/orvex-emit-XXXXXX";
  ASSERT_NE(mkdtemp(scratch), nullptr);

  WindowOptions options;
  options.context = &*context;
  options.window = &context->main_window();
  options.webview_data_folder = std::filesystem::path(scratch) / "webview";
  options.disable_gpu = true;
  auto window = AppWindow::create(options, [](IncomingMessage, ReplySender) {}, [] {});
  ASSERT_TRUE(window.has_value()) << window.error();
  bool loaded = false;
  WindowObserver observer;
  observer.load_finished = [&loaded](std::string_view) { loaded = true; };
  (*window)->set_observer(std::move(observer));
  (*window)->show_and_load();
  ASSERT_TRUE(run_until([&] { return loaded; })) << "the page never finished loading";

  // Large payloads, so that what an event keeps is plainly visible against the heap's own noise:
  // twenty kept events would hold more than 80 MiB; two in flight at most 8 MiB more than before.
  const std::size_t payload_bytes = std::size_t{4} << 20;
  const std::string payload = "\"" + std::string(payload_bytes, 'x') + "\"";
  const std::size_t before = allocated_bytes();
  for (int i = 0; i < 20; ++i) (*window)->emit("wallet-state", payload);
  const bool released = run_until([&] { return allocated_bytes() < before + 2 * payload_bytes; });
  EXPECT_TRUE(released) << "events still hold " << (allocated_bytes() - before) / (1 << 20)
                        << " MiB after WebKit took them";
  window->reset();
  std::filesystem::remove_all(scratch);
}

}  // namespace
}  // namespace orvex::platform::gtk

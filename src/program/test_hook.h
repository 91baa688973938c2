// A test build's window into the running program (CMake option ORVEX_TEST_HOOKS). When the
// variable ORVEX_TEST_HOOK_FD names an open socket (or, without it, ORVEX_TEST_HOOK_SOCKET names
// a listening Unix socket, which the program connects to), the program writes one line per
// event a test waits for (the page loaded, each command answered, a navigation refused, the
// window presented, a start-up report) and reads commands from it (navigate, load a page of
// another origin, take a screenshot, move the idle clock in a build with ORVEX_TEST_CLOCK,
// close). A build without the option has no hook at all: active() is always false and nothing
// reads either variable.
#pragma once

#include <functional>
#include <string_view>

namespace orvex::program {

class TestHook {
 public:
  // The hook of this process, set up on first use; none without the option or the variable.
  static TestHook* active();

  // Writes `line` and a line feed in one write. Any thread.
  void send(std::string_view line);
  // Calls `handler` on the main thread for every command line received. Main thread.
  void listen(std::function<void(std::string_view)> handler);

 private:
  explicit TestHook(int fd) : fd_(fd) {}
  int fd_;
  std::function<void(std::string_view)> handler_;
};

}  // namespace orvex::program

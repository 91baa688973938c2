#include "program/test_hook.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#if defined(ORVEX_TEST_HOOKS)
#include <glib.h>
#endif

namespace orvex::program {

#if defined(ORVEX_TEST_HOOKS)
namespace {

// A program started by another launcher (a WebDriver, which passes no descriptors), or started
// again by its own update (descriptors are closed on exec), finds the test by the path of its
// listening socket instead.
int connect_to_socket(const char* path) {
  if (path == nullptr) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(path);
  if (length == 0 || length >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path, length);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace
#endif

TestHook* TestHook::active() {
#if defined(ORVEX_TEST_HOOKS)
  static TestHook* hook = []() -> TestHook* {
    const char* text = std::getenv("ORVEX_TEST_HOOK_FD");
    if (text == nullptr) {
      const int fd = connect_to_socket(std::getenv("ORVEX_TEST_HOOK_SOCKET"));
      return fd < 0 ? nullptr : new TestHook(fd);
    }
    int fd = -1;
    const auto [end, error] = std::from_chars(text, text + std::strlen(text), fd);
    if (error != std::errc() || *end != '\0' || fd < 3 || ::fcntl(fd, F_GETFD) < 0) return nullptr;
    // The web view's helper processes must not inherit the test's socket.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return new TestHook(fd);
  }();
  return hook;
#else
  return nullptr;
#endif
}

void TestHook::send(std::string_view line) {
  static std::mutex mutex;
  std::string text(line);
  text.push_back('\n');
  const std::lock_guard lock(mutex);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void TestHook::listen(std::function<void(std::string_view)> handler) {
#if defined(ORVEX_TEST_HOOKS)
  handler_ = std::move(handler);
  GIOChannel* channel = g_io_channel_unix_new(fd_);
  g_io_add_watch(
      channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](GIOChannel* source, GIOCondition, gpointer data) -> gboolean {
        auto* hook = static_cast<TestHook*>(data);
        static std::string pending;
        char buffer[4096];
        const ssize_t n = ::read(g_io_channel_unix_get_fd(source), buffer, sizeof buffer);
        if (n <= 0) return G_SOURCE_REMOVE;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
          const std::string command = pending.substr(0, newline);
          pending.erase(0, newline + 1);
          if (hook->handler_) hook->handler_(command);
        }
        return G_SOURCE_CONTINUE;
      },
      this);
  g_io_channel_unref(channel);
#else
  (void)handler;
#endif
}

}  // namespace orvex::program

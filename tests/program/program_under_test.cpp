/*
 * Starts the program as a child with a scratch root and a pared-down environment, hooks it up by
 * an inherited socket pair or by a listening socket it connects to, and lets tests wait on the
 * lines it writes or on its exit. read_more is the only reader: it turns socket bytes into entries
 * of lines_, and wait_for and wait_for_each scan those entries from the cursor next_line_, which
 * only moves forward. The process's end is watched through a pidfd, so waits end when the child
 * dies instead of running to the deadline.
 */
#include "program_under_test.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace orvex::program::testing {

namespace {

// A pidfd becomes readable once the process ends, which lets poll wait on the socket and the
// child's end together; failure gives -1.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

ProgramUnderTest::ProgramUnderTest(const std::filesystem::path& program,
                                   const std::filesystem::path& root,
                                   const std::map<std::string, std::string>& extra,
                                   HookChannel channel) {
  for (const char* folder : {"home", "data", "state", "tmp"}) {
    std::filesystem::create_directories(root / folder);
  }
  int child_end = -1;
  const std::filesystem::path hook_path = root / "hook.sock";
  if (channel == HookChannel::kInherited) {
    int pair[2];
    // Both ends are close-on-exec, so the parent's end never leaks into the child; the child's end
    // is made inheritable only by the dup2 action below.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      throw std::runtime_error("socketpair");
    }
    socket_ = pair[0];
    child_end = pair[1];
  } else {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = hook_path.string();
    // The zeroed address keeps the terminating NUL, so the path must be at least one byte shorter
    // than sun_path.
    if (text.size() >= sizeof address.sun_path) throw std::runtime_error("hook path too long");
    std::memcpy(address.sun_path, text.data(), text.size());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0) {
      throw std::runtime_error("cannot listen on " + text);
    }
  }

  // Only these variables pass from the test's environment; everything else is dropped, and the map
  // lets the later assignments override them.
  std::map<std::string, std::string> env;
  for (const char* name : {"PATH", "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                           "XDG_RUNTIME_DIR", "LANG"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  env["HOME"] = (root / "home").string();
  env["XDG_DATA_HOME"] = (root / "data").string();
  env["XDG_STATE_HOME"] = (root / "state").string();
  env["TMPDIR"] = (root / "tmp").string();
  // The toolkit and the web engine keep caches for the life of the process; the sanitizer's
  // leak report at exit would be about them, not about the wallet.
  env["ASAN_OPTIONS"] = "detect_leaks=0";
  env["UBSAN_OPTIONS"] = "print_stacktrace=1";
  // No graphics card under the virtual display: GL is Mesa's software renderer, on which the
  // program turns the web view's hardware acceleration off by itself.
  env["LIBGL_ALWAYS_SOFTWARE"] = "1";
  if (channel == HookChannel::kInherited) {
    env["ORVEX_TEST_HOOK_FD"] = std::to_string(child_end);
  } else {
    env["ORVEX_TEST_HOOK_SOCKET"] = hook_path.string();
  }
  // Applied last, so `extra` can override any variable, the hook ones included.
  for (const auto& [name, value] : extra) env[name] = value;

  // envp points into these strings, so they must stay unchanged until posix_spawn has returned.
  std::vector<std::string> env_texts;
  for (const auto& [name, value] : env) env_texts.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's end survives the exec (dup2 onto itself clears close-on-exec).
  if (child_end >= 0) posix_spawn_file_actions_adddup2(&actions, child_end, child_end);
  const int spawned = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its copy of the child's end so that, once the program ends, reading socket_
  // sees end of file rather than blocking.
  if (child_end >= 0) ::close(child_end);
  if (spawned != 0) throw std::runtime_error("cannot start " + path);
  // The child stays unreaped until waitpid, so its pid cannot be reused before the pidfd refers to
  // it.
  pidfd_ = open_pidfd(pid_);
  if (pidfd_ < 0) throw std::runtime_error("pidfd_open");
}

ProgramUnderTest::~ProgramUnderTest() {
  // Kills and reaps a child that wait_exit has not already reaped, so no process outlives the
  // test.
  if (!exited_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
  if (socket_ >= 0) ::close(socket_);
  if (listener_ >= 0) ::close(listener_);
  if (pidfd_ >= 0) ::close(pidfd_);
}

// Waits for the program to connect to the listening socket; false when it ended first or the
// deadline passed.
bool ProgramUnderTest::accept_connection(std::chrono::steady_clock::time_point deadline) {
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Watching the pidfd too ends the wait as soon as a program that never connects exits.
    pollfd fds[2] = {{listener_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // A pending connection is taken even if the child has also ended.
    if ((fds[0].revents & POLLIN) != 0) {
      socket_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (socket_ < 0) return false;
      lines_.emplace_back("hook-connected");
      return true;
    }
    return false;  // the program ended without connecting
  }
}

bool ProgramUnderTest::read_more(std::chrono::steady_clock::time_point deadline) {
  while (true) {
    // In path mode a missing socket means waiting for a (re)connection, which counts as progress
    // through its "hook-connected" line; in inherited mode it gives false.
    if (socket_ < 0) return listener_ >= 0 && accept_connection(deadline);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fds[1] = {{socket_, POLLIN, 0}};
    const int ready = ::poll(fds, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::read(socket_, chunk, sizeof chunk);
    if (n <= 0) {
      // The program ended, or (by path) replaced itself and will connect again.
      if (listener_ < 0) return false;
      ::close(socket_);
      socket_ = -1;
      continue;
    }
    // A line split across reads waits in buffer_ for its newline; the loop returns only after at
    // least one complete line, so a chunk without a newline reads again.
    buffer_.append(chunk, static_cast<std::size_t>(n));
    std::size_t newline;
    bool got = false;
    while ((newline = buffer_.find('\n')) != std::string::npos) {
      lines_.push_back(buffer_.substr(0, newline));
      buffer_.erase(0, newline + 1);
      got = true;
    }
    if (got) return true;
  }
}

std::optional<std::string> ProgramUnderTest::wait_for(const std::string& prefix,
                                                      std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    // Lines that do not match are passed over too: a later wait_for never sees them, though
    // lines() keeps them.
    for (; next_line_ < lines_.size(); ++next_line_) {
      if (lines_[next_line_].starts_with(prefix)) return lines_[next_line_++];
    }
    if (!read_more(deadline)) return std::nullopt;
  }
}

std::optional<std::vector<std::string>> ProgramUnderTest::wait_for_each(
    const std::vector<std::string>& prefixes, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::optional<std::size_t>> found(prefixes.size());
  // Scans with its own cursor so each prefix can match in any order; for example lines "a", "x",
  // "b" with prefixes {"b", "a"} give found = {2, 0}.
  std::size_t scanned = next_line_;
  while (true) {
    for (; scanned < lines_.size(); ++scanned) {
      for (std::size_t i = 0; i < prefixes.size(); ++i) {
        // Only the first match counts, and one line matching two prefixes fills both.
        if (!found[i] && lines_[scanned].starts_with(prefixes[i])) found[i] = scanned;
      }
    }
    if (std::ranges::all_of(found, [](const auto& at) { return at.has_value(); })) break;
    if (!read_more(deadline)) return std::nullopt;
  }
  std::vector<std::string> matched;
  for (const auto& at : found) {
    matched.push_back(lines_[*at]);
    // The cursor ends past the latest match, 3 in the example above, so lines between matches are
    // skipped for later waits.
    next_line_ = std::max(next_line_, *at + 1);
  }
  return matched;
}

void ProgramUnderTest::send(const std::string& command) {
  if (socket_ < 0) throw std::runtime_error("the program is not connected to its hook");
  const std::string line = command + "\n";
  // A short write throws just as a failed one does.
  if (::write(socket_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    throw std::runtime_error("cannot write to the program's hook");
  }
}

std::optional<int> ProgramUnderTest::wait_exit(std::chrono::seconds limit) {
  if (!exited_) {
    pollfd fds[1] = {{pidfd_, POLLIN, 0}};
    // 90 s becomes 90000 ms for poll.
    const int ready =
        ::poll(fds, 1, static_cast<int>(std::chrono::milliseconds(limit).count()));
    if (ready <= 0) return std::nullopt;
    // Reaping here stores the status and spares the destructor its kill.
    if (::waitpid(pid_, &status_, 0) != pid_) return std::nullopt;
    exited_ = true;
  }
  // A child ended by a signal, such as one killed at teardown, gives none; repeated calls reuse
  // the stored status.
  if (!WIFEXITED(status_)) return std::nullopt;
  return WEXITSTATUS(status_);
}

}  // namespace orvex::program::testing

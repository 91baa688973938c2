/*
 * Finds this process's children by reading the parent pid from each numeric /proc entry's stat
 * file, then registers a GLib child watch for each one. Each watch gets its own heap copy of the
 * callback, which GLib frees through the destroy notify once the watch is finished. The watches
 * run only when the default main context is iterated, and that is where the children are reaped.
 */
#include "program/inherited_children.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>

#include <charconv>
#include <filesystem>
#include <string>
#include <utility>

namespace orvex::program {

std::optional<std::string> read_proc_text(const std::filesystem::path& path) {
  // O_CLOEXEC keeps the descriptor from passing into any program this process later runs with
  // exec.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return text;
}

std::vector<pid_t> child_processes_of(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code error;
  std::filesystem::directory_iterator entries("/proc", error);
  // An error while iterating ends the scan, returning the children found so far.
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::filesystem::directory_entry& entry = *entries;
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // Only all-digit names are pids: "self" fails to parse, and "12abc" fails the end check.
    if (parsed != std::errc() || end != name.data() + name.size()) continue;
    // A process that ends between the open and the read answers the read with an error.
    const std::optional<std::string> read = read_proc_text(entry.path() / "stat");
    if (!read) continue;
    const std::string& stat = *read;
    // "<pid> (<name>) <state> <ppid> ...": the name may hold spaces and parentheses, so the
    // fields are read after its last closing parenthesis.
    const std::size_t close = stat.rfind(')');
    // After ')' come a space, the state and a space, so the pid's parent starts at close+4 or
    // later. In "12 (a b) S 1 ...", ')' is at 7 and the space at 10 is found from 9.
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    const std::size_t ppid_at = stat.find(' ', close + 2);
    if (ppid_at == std::string::npos) continue;
    pid_t ppid = 0;
    const char* first = stat.data() + ppid_at + 1;
    if (std::from_chars(first, stat.data() + stat.size(), ppid).ec != std::errc()) continue;
    if (ppid == parent) children.push_back(pid);
  }
  return children;
}

std::vector<pid_t> reap_inherited_children(std::function<void(pid_t)> on_reaped) {
  const std::vector<pid_t> children = child_processes_of(::getpid());
  for (const pid_t pid : children) {
    // Each watch owns a copy that outlives this call, and the destroy notify deletes it.
    auto* callback = new std::function<void(pid_t)>(on_reaped);
    g_child_watch_add_full(
        G_PRIORITY_DEFAULT, pid,
        [](GPid ended, gint, gpointer data) {
          auto* reaped = static_cast<std::function<void(pid_t)>*>(data);
          // The default empty callback is skipped rather than called.
          if (*reaped) (*reaped)(ended);
          g_spawn_close_pid(ended);
        },
        callback, [](gpointer data) { delete static_cast<std::function<void(pid_t)>*>(data); });
  }
  return children;
}

}  // namespace orvex::program

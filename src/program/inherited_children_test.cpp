#include "program/inherited_children.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace orvex::program {
namespace {

// A child that ends at once (and so waits, unreaped, until someone collects it) and one that
// ends only when its pipe is closed.
struct Children {
  pid_t ended = -1;
  pid_t running = -1;
  int release = -1;

  Children() {
    ended = ::fork();
    if (ended == 0) ::_exit(0);
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
    running = ::fork();
    if (running == 0) {
      ::close(pipe_ends[1]);
      char byte;
      while (::read(pipe_ends[0], &byte, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(pipe_ends[0]);
    release = pipe_ends[1];
  }
  ~Children() {
    if (release >= 0) ::close(release);
    for (const pid_t pid : {ended, running}) ::waitpid(pid, nullptr, WNOHANG);
  }
};

// Reading a process's stat can fail after the open succeeded (the process ended in between);
// a folder fails the same way, every time. The start-up scan must skip it, not end the program.
TEST(InheritedChildren, AFileThatFailsToReadIsSkippedNotThrown) {
  std::optional<std::string> text;
  EXPECT_NO_THROW(text = read_proc_text("/proc/self"));
  EXPECT_FALSE(text.has_value());
  EXPECT_FALSE(read_proc_text("/proc/self/no-such-entry").has_value());
  const std::optional<std::string> own = read_proc_text("/proc/self/stat");
  ASSERT_TRUE(own.has_value());
  EXPECT_TRUE(own->starts_with(std::to_string(::getpid()) + " (")) << *own;
}

TEST(InheritedChildren, ListsThisProcesssChildrenOnly) {
  Children children;
  const auto found = child_processes_of(::getpid());
  EXPECT_NE(std::find(found.begin(), found.end(), children.ended), found.end());
  EXPECT_NE(std::find(found.begin(), found.end(), children.running), found.end());
  EXPECT_EQ(std::find(found.begin(), found.end(), ::getpid()), found.end());
  // Nobody else's children: the parent of this test is not among them.
  EXPECT_EQ(std::find(found.begin(), found.end(), ::getppid()), found.end());
}

// The children of an earlier image are reaped once they end, the one that already ended and the
// one that ends later, and nothing of them stays in the process table.
TEST(InheritedChildren, EveryInheritedChildIsReapedWhenItEnds) {
  Children children;
  std::set<pid_t> reaped;
  const auto watched = reap_inherited_children([&reaped](pid_t pid) { reaped.insert(pid); });
  EXPECT_NE(std::find(watched.begin(), watched.end(), children.ended), watched.end());
  EXPECT_NE(std::find(watched.begin(), watched.end(), children.running), watched.end());

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!reaped.contains(children.ended) && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
  }
  EXPECT_TRUE(reaped.contains(children.ended));
  EXPECT_FALSE(reaped.contains(children.running));

  ::close(children.release);
  children.release = -1;
  while (!reaped.contains(children.running) && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
  }
  EXPECT_TRUE(reaped.contains(children.running));
  for (const pid_t pid : {children.ended, children.running}) {
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << pid;
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  }
}

}  // namespace
}  // namespace orvex::program

// Starts the real program as a child process with a scratch home, talks to its test hook (a
// socket whose end the child finds in ORVEX_TEST_HOOK_FD, or that it connects to by the path in
// ORVEX_TEST_HOOK_SOCKET) and waits on what it reports or on its exit, never on the clock alone:
// every wait ends at the event or at a generous deadline that only a hung program reaches.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvex::program::testing {

inline constexpr std::chrono::seconds kDeadline{90};

// How the program finds its hook: an inherited descriptor, or a listening socket's path (a
// program that started itself again connects anew; each connection is reported as a line
// "hook-connected").
enum class HookChannel { kInherited, kSocketPath };

class ProgramUnderTest {
 public:
  // Starts `program` with HOME, XDG_DATA_HOME, XDG_STATE_HOME and TMPDIR under `root`, the
  // display and session bus of the test, and `extra` variables on top.
  ProgramUnderTest(const std::filesystem::path& program, const std::filesystem::path& root,
                   const std::map<std::string, std::string>& extra = {},
                   HookChannel channel = HookChannel::kInherited);
  ~ProgramUnderTest();
  ProgramUnderTest(const ProgramUnderTest&) = delete;
  ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

  // Waits for the next reported line starting with `prefix` (earlier lines are kept in lines()).
  // None when the program ended or the deadline passed first.
  std::optional<std::string> wait_for(const std::string& prefix,
                                      std::chrono::seconds limit = kDeadline);
  // Waits until a line starting with each of `prefixes` has been reported after the lines
  // already waited for, in whichever order they come; returns those lines in the order of
  // `prefixes` (the first match of each). None when the program ended or the deadline passed
  // first.
  std::optional<std::vector<std::string>> wait_for_each(const std::vector<std::string>& prefixes,
                                                        std::chrono::seconds limit = kDeadline);
  // Sends one command line to the program's hook.
  void send(const std::string& command);
  // Waits for the process to end; its exit code, or none (killed, or the deadline passed).
  std::optional<int> wait_exit(std::chrono::seconds limit = kDeadline);
  const std::vector<std::string>& lines() const { return lines_; }
  pid_t pid() const { return pid_; }

 private:
  bool read_more(std::chrono::steady_clock::time_point deadline);
  bool accept_connection(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int socket_ = -1;
  int listener_ = -1;  // HookChannel::kSocketPath only
  bool exited_ = false;
  int status_ = 0;
  std::string buffer_;
  std::vector<std::string> lines_;
  std::size_t next_line_ = 0;
};

}  // namespace orvex::program::testing

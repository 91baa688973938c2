// The page's web process ending under the real program: the page is loaded again and finds the
// back end as it was; an end that follows the previous one within ten seconds (on the program's
// clock, which the hook moves forward) is reported instead.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program_under_test.h"
#include "storage/files_test_support.h"

namespace orvex::program::testing {
namespace {

using storage::testing::ScratchFolder;

const std::filesystem::path kProgram = ORVEX_PROGRAM_PATH;
constexpr std::string_view kStateReply = "reply orvex://localhost wallet_state ";

// The program's web processes: its children named WebKitWebProcess (the kernel keeps the first
// 15 characters of a name).
std::vector<pid_t> web_processes(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::stringstream text;
    text << in.rdbuf();
    const std::string stat = text.str();
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;  // it ended meanwhile
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && stat.substr(open + 1, close - open - 1) == "WebKitWebProces") {
      found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
  }
  return found;
}

// Kills the page's process and returns what it killed.
std::vector<pid_t> kill_page(pid_t program) {
  const std::vector<pid_t> victims = web_processes(program);
  for (const pid_t pid : victims) EXPECT_EQ(::kill(pid, SIGKILL), 0);
  return victims;
}

void expect_page_loaded_again(ProgramUnderTest& program) {
  EXPECT_EQ(program.wait_for("page-ended "), "page-ended crashed");
  // The new page asks for the wallet state while its first render commits, before or after the
  // engine reports it loaded.
  const auto started = program.wait_for_each({"loaded ", std::string(kStateReply)});
  ASSERT_TRUE(started.has_value()) << "the new page did not load, or asked for no wallet state";
  EXPECT_EQ((*started)[0], "loaded orvex://localhost/index.html");
  EXPECT_TRUE((*started)[1].substr(kStateReply.size()).starts_with("{\"ok\":true,\"value\":{"))
      << (*started)[1];
}

TEST(ProgramPageRestart, EndedPageIsLoadedAgainAndASecondEndWithinTenSecondsIsReported) {
  ScratchFolder root;
  ProgramUnderTest program(kProgram, root.path());
  ASSERT_TRUE(program.wait_for(std::string(kStateReply)).has_value());

  ASSERT_FALSE(kill_page(program.pid()).empty()) << "no web process found";
  expect_page_loaded_again(program);

  // Eleven seconds later the page's process ends again: that is no pattern, it is loaded again.
  program.send("clock-advance 11");
  ASSERT_EQ(program.wait_for("clock-"), "clock-advanced 11");
  const std::vector<pid_t> second = kill_page(program.pid());
  ASSERT_FALSE(second.empty()) << "no web process found after the first reload";
  expect_page_loaded_again(program);

  // Now at once again: the window would only go blank again, so the program reports it.
  ASSERT_FALSE(kill_page(program.pid()).empty()) << "no web process found after the second reload";
  EXPECT_EQ(program.wait_exit(), 1);
  EXPECT_EQ(program.wait_for("report "), "report webview the page's process ended again within 10 s: crashed");
  std::ifstream in(root / "state/ru.quandrel.orvex/startup-error.log");
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_TRUE(log.str().ends_with(" stage=webview detail=the page's process ended again within 10 s: crashed\n"))
      << log.str();
}

}  // namespace
}  // namespace orvex::program::testing

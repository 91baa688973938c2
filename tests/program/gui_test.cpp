// The real program under a virtual display and a private session bus (CTest label "gui"),
// each test with its own scratch home.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "program_under_test.h"
#include "storage/app_data.h"
#include "storage/files_test_support.h"

namespace orvex::program::testing {
namespace {

using storage::testing::ScratchFolder;

const std::filesystem::path kProgram = ORVEX_PROGRAM_PATH;
constexpr std::string_view kAppFolder = "ru.quandrel.orvex";
constexpr std::string_view kStateReply = "reply orvex://localhost wallet_state ";

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// The text after the reply prefix: {"ok":...}.
std::string reply_text(const std::string& line, std::string_view prefix) {
  return line.substr(prefix.size());
}

// Starts the program and waits until its page has asked for and received the wallet state.
void wait_until_running(ProgramUnderTest& program) {
  const auto state = program.wait_for(std::string(kStateReply));
  ASSERT_TRUE(state.has_value()) << "no wallet_state answered";
  EXPECT_TRUE(reply_text(*state, kStateReply).starts_with("{\"ok\":true,\"value\":{"))
      << *state;
}

// A loopback port nothing listens on at the moment of asking.
std::uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool accepts_connections(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

TEST(Program, OpensNoDebuggingServerWhateverTheEnvironmentAsks) {
  // WebKit serves one of the two at a time, so each is tried alone.
  for (const char* variable : {"WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_SERVER"}) {
    ScratchFolder root;
    const std::uint16_t port = free_loopback_port();
    ProgramUnderTest program(kProgram, root.path(), {{variable, "127.0.0.1:" + std::to_string(port)}});
    // WebKit opens its debugging server with the web context, before the page loads.
    wait_until_running(program);
    EXPECT_FALSE(accepts_connections(port)) << variable;
    program.send("close");
    EXPECT_EQ(program.wait_exit(), 0);
  }
}

TEST(Program, LoadsThePageUnderTheProductionPolicyAndAnswersItsFirstWalletState) {
  ScratchFolder root;
  ProgramUnderTest program(kProgram, root.path());
  // The page asks for the wallet state while its first render commits, which may come before
  // or after the engine reports the page loaded.
  const auto started = program.wait_for_each({"loaded ", std::string(kStateReply)});
  ASSERT_TRUE(started.has_value()) << "the page did not load, or asked for no wallet state";
  EXPECT_EQ((*started)[0], "loaded orvex://localhost/index.html");
  EXPECT_TRUE(reply_text((*started)[1], kStateReply).starts_with("{\"ok\":true,\"value\":{"))
      << (*started)[1];

  // An inline script runs only under the looser development policy.
  program.send("probe-inline-script");
  const auto probe = program.wait_for("inline-script ");
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(*probe, "inline-script blocked");

  const std::filesystem::path shot = ORVEX_ARTIFACT_DIR "/first-screen.png";
  std::filesystem::create_directories(shot.parent_path());
  std::filesystem::remove(shot);
  program.send("screenshot " + shot.string());
  ASSERT_EQ(program.wait_for("screenshot-"), "screenshot-saved");
  EXPECT_EQ(read_all(shot).substr(0, 8), "\x89PNG\r\n\x1a\n");

  // The web view keeps its data (the theme) in the state folder, owner-only, apart for root.
  const char* webview = ::geteuid() == 0 ? "webview-elevated" : "webview";
  EXPECT_FALSE(std::filesystem::exists(root / "state" / kAppFolder /
                                       (::geteuid() == 0 ? "webview" : "webview-elevated")));
  struct stat st {};
  ASSERT_EQ(::stat((root / "state" / kAppFolder / webview).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  program.send("close");
  EXPECT_EQ(program.wait_exit(), 0);
}

TEST(Program, SecondStartPresentsTheRunningWindowAndExitsZeroWithoutAReport) {
  ScratchFolder root;
  ProgramUnderTest first(kProgram, root.path());
  // The name is taken and the page asks for the wallet state independently: either comes first.
  const auto started = first.wait_for_each({"instance-ready", std::string(kStateReply)});
  ASSERT_TRUE(started.has_value()) << "the first program took no name, or its page asked for no wallet state";
  EXPECT_TRUE(reply_text((*started)[1], kStateReply).starts_with("{\"ok\":true,\"value\":{"))
      << (*started)[1];

  ProgramUnderTest second(kProgram, root.path());
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_TRUE(first.wait_for("presented").has_value());
  for (const std::string& line : second.lines()) {
    EXPECT_FALSE(line.starts_with("report ")) << line;
    EXPECT_FALSE(line.starts_with("loaded ")) << line;  // never a second window
  }
  EXPECT_FALSE(std::filesystem::exists(root / "state" / kAppFolder / "startup-error.log"));
  EXPECT_FALSE(std::filesystem::exists(root / "tmp/orvex-startup-error.log"));
  first.send("close");
  EXPECT_EQ(first.wait_exit(), 0);
}

TEST(Program, BusyLockWithNoInstanceToAnswerReportsBusyAndExitsOne) {
  ScratchFolder root;
  // The lock is held, as by an instance still starting that has no window yet.
  auto lock = storage::acquire_app_data_lock(root / "data" / kAppFolder);
  ASSERT_TRUE(lock.has_value());
  ProgramUnderTest program(kProgram, root.path());
  EXPECT_EQ(program.wait_exit(), 1);
  EXPECT_EQ(program.wait_for("report "), "report busy APP_DATA_BUSY");
  const std::string log = read_all(root / "state" / kAppFolder / "startup-error.log");
  EXPECT_TRUE(log.starts_with("timestamp_unix=")) << log;
  EXPECT_NE(log.find(" identifier=ru.quandrel.orvex elevated="), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with(" stage=busy detail=APP_DATA_BUSY\n")) << log;
}

TEST(Program, RelativeDataFolderIsRefused) {
  ScratchFolder root;
  ProgramUnderTest program(kProgram, root.path(),
                           {{"ORVEX_APP_DATA", "relative/data"}, {"PELMORA_APP_DATA", "/tmp"}});
  EXPECT_EQ(program.wait_exit(), 1);
  EXPECT_EQ(program.wait_for("report "), "report storage APP_DATA_MUST_BE_ABSOLUTE");
  const std::string log = read_all(root / "state" / kAppFolder / "startup-error.log");
  EXPECT_TRUE(log.ends_with(" stage=storage detail=APP_DATA_MUST_BE_ABSOLUTE\n")) << log;
  EXPECT_FALSE(std::filesystem::exists(root / "home/relative"));
}

TEST(Program, LegacyFolderIsMovedOnceAndItsWalletOpened) {
  ScratchFolder root;
  const std::filesystem::path legacy = root / "data/org.pelmora.demo";
  const auto make_legacy = [&] {
    std::filesystem::create_directories(legacy);
    std::filesystem::permissions(legacy, std::filesystem::perms::owner_all);
    std::filesystem::copy_file(
        std::filesystem::path(ORVEX_SOURCE_DIR) / "src/signer/testdata/keyfile/ours-twelve.json",
        legacy / "wallet.json", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(legacy / "wallet.json",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  };
  make_legacy();
  {
    ProgramUnderTest program(kProgram, root.path());
    const auto state = program.wait_for(std::string(kStateReply));
    ASSERT_TRUE(state.has_value());
    // The moved key file is the wallet now.
    EXPECT_NE(state->find("\"hasWallet\":true"), std::string::npos) << *state;
    program.send("close");
    EXPECT_EQ(program.wait_exit(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(legacy));
  EXPECT_TRUE(std::filesystem::is_regular_file(root / "data" / kAppFolder / "wallet.json"));

  // Another legacy folder appearing later is left alone: the new folder exists.
  make_legacy();
  ProgramUnderTest again(kProgram, root.path());
  wait_until_running(again);
  again.send("close");
  EXPECT_EQ(again.wait_exit(), 0);
  EXPECT_TRUE(std::filesystem::exists(legacy / "wallet.json"));
}

TEST(Program, NavigationToAnotherOriginIsRefusedAndTheWalletStays) {
  ScratchFolder root;
  ProgramUnderTest program(kProgram, root.path());
  wait_until_running(program);
  program.send("navigate https://127.0.0.1:9/elsewhere");
  EXPECT_EQ(program.wait_for("navigation-refused "),
            "navigation-refused https://127.0.0.1:9/elsewhere");
  // The page is still the wallet's: it still gets answers.
  program.send("probe-inline-script");
  EXPECT_EQ(program.wait_for("inline-script "), "inline-script blocked");
  for (const std::string& line : program.lines()) {
    EXPECT_FALSE(line.starts_with("loaded https:")) << line;
  }
  program.send("close");
  EXPECT_EQ(program.wait_exit(), 0);
}

TEST(Program, MessageFromAPageOfAnotherOriginIsNotDispatched) {
  ScratchFolder root;
  ProgramUnderTest program(kProgram, root.path());
  wait_until_running(program);
  program.send("foreign-page http://127.0.0.1:9/");
  const std::string prefix = "reply http://127.0.0.1:9 wallet_state ";
  const auto reply = program.wait_for(prefix);
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply_text(*reply, prefix).starts_with("{\"ok\":false,\"error\":")) << *reply;
  program.send("close");
  EXPECT_EQ(program.wait_exit(), 0);
}

}  // namespace
}  // namespace orvex::program::testing

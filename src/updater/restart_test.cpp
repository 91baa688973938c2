// End to end: a program run from a folder of its own checks the reference service's feed,
// installs the signed package and restarts into it. The package is a small program that
// records its process id and arguments: the same id proves that the process image was
// replaced (no second process), and the arguments that it was restarted as it was started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <vector>

#include "reference_service.h"
#include "storage/files_test_support.h"
#include "updater/install.h"
#include "updater/minisign_test_support.h"

extern char** environ;

namespace orvex::updater {
namespace {

namespace fs = std::filesystem;
using storage::testing::read_file;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(UpdateRestart, InstallsTheSignedPackageAndRestartsIntoItWithTheSameArguments) {
  orvex::testing::ReferenceService service;
  storage::testing::ScratchFolder scratch;
  const fs::path folder = scratch / "apps/orvex";
  const fs::path program = folder / "orvex-wallet";
  const fs::path temp = scratch / "tmp";
  fs::create_directories(folder);
  fs::create_directories(temp);
  const std::string old_program = read_file(ORVEX_UPDATE_DRIVER);
  storage::testing::write_file(program, old_program, 0755);

  const auto key = testing::make_test_key();
  const std::string package = read_file(ORVEX_UPDATE_RECORDER);
  ASSERT_FALSE(package.empty());
  const std::string path = service.add_package("orvex-wallet-0.4.0", package);
  service.set_feed({{"version", "0.4.0"},
                    {"notes", "Restart test"},
                    {"pub_date", "2026-12-01T10:00:00Z"},
                    {"platforms",
                     {{"linux-x86_64",
                       {{"url", service.base_url() + path},
                        {"signature", testing::sign_for_feed(key, package, "0.4.0")}}}}},
                    {"channel", "stable"}});

  const fs::path record = scratch / "record.txt";
  const fs::path output = scratch / "driver.out";
  std::vector<std::string> environment{
      "TMPDIR=" + temp.string(),
      "PATH=/usr/bin:/bin",
      "ORVEX_TEST_RECORD_FILE=" + record.string(),
      "ORVEX_TEST_SERVICE_URL=" + service.base_url(),
      "ORVEX_TEST_CA_FILE=" + service.ca_file(),
      "ORVEX_TEST_UPDATE_KEY=" + testing::public_key_setting(key),
  };
  const std::vector<std::string> arguments{"orvex-wallet", "--window", "two words", ""};
  std::vector<char*> argv;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);

  const auto printed = lines_of(read_file(output));
  // The driver's wallet folder, whatever happened.
  if (!printed.empty() && printed[0].starts_with("/tmp/orvex-test-")) {
    std::error_code ignored;
    fs::remove_all(printed[0], ignored);
  }
  ASSERT_TRUE(WIFEXITED(status)) << read_file(output);
  ASSERT_EQ(WEXITSTATUS(status), 0) << read_file(output);

  // The recorder ran in the very process that was started, with its arguments.
  auto recorded = lines_of(read_file(record));
  ASSERT_EQ(recorded.size(), 1 + arguments.size()) << read_file(record);
  EXPECT_EQ(recorded[0], std::to_string(pid));
  EXPECT_EQ(std::vector<std::string>(recorded.begin() + 1, recorded.end()), arguments);

  // The new program is in place with the old mode; the old one is in the backup.
  EXPECT_EQ(read_file(program), package);
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].starts_with(kBackupPrefix));
  EXPECT_EQ(names[1], "orvex-wallet");
  const fs::path backup = folder / names[0];
  EXPECT_EQ(read_file(backup / "orvex-wallet"), old_program);
  EXPECT_EQ(read_file(backup / "recovery.json"),
            "{\n  \"bundle\": \"" + fs::canonical(program).string() +
                "\",\n  \"offeredVersion\": \"0.4.0\",\n  \"phase\": \"installed\",\n"
                "  \"previousVersion\": \"0.3.0\"\n}");
  // The feed and the package were each fetched once.
  EXPECT_EQ(service.await_requests(1, "/desktop-updates/orvex/latest.json").size(), 1u);
  EXPECT_EQ(service.await_requests(1, path).size(), 1u);
}

}  // namespace
}  // namespace orvex::updater

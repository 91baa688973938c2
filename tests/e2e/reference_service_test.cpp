// The launcher itself: where the service keeps its authority, and that it stops with its owner.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "reference_service.h"
#include "storage/files_test_support.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

TEST(ReferenceServiceLauncher, WritesItsAuthorityIntoAGivenFolderAndLeavesTheFolderBehind) {
  storage::testing::ScratchFolder folder;
  const fs::path state = folder.path() / "service";
  std::string base_url;
  {
    testing::ReferenceServiceOptions options;
    options.state_dir = state.string();
    options.access_codes = {std::string(32, 'c')};
    testing::ReferenceService service(options);
    EXPECT_EQ(service.ca_file(), (state / "ca.pem").string());
    EXPECT_TRUE(fs::is_regular_file(service.ca_file()));
    EXPECT_EQ(service.access_code(), std::string(32, 'c'));
    EXPECT_EQ(service.login_host(), testing::build_login_host());
    EXPECT_EQ(service.base_url().rfind("https://127.0.0.1:", 0), 0u) << service.base_url();
    EXPECT_TRUE(service.state().at("registered").empty());
  }
  // The folder belongs to the test that named it: the service's files stay for it to inspect.
  EXPECT_TRUE(fs::is_regular_file(state / "ca.pem"));
}

TEST(ReferenceServiceLauncher, AFreshFolderIsRemovedWithTheService) {
  std::string ca_file;
  {
    testing::ReferenceService service;
    ca_file = service.ca_file();
    EXPECT_TRUE(fs::is_regular_file(ca_file));
    EXPECT_EQ(service.access_code().size(), 32u);
  }
  EXPECT_FALSE(fs::exists(fs::path(ca_file).parent_path()));
}

}  // namespace
}  // namespace orvex

/*
 * Tests choose_app_data_folder and its helpers against an in-memory environment built by env_of,
 * so no result depends on the process environment. The override cases use no_probe, which fails
 * the test if the legacy wallet is ever probed. LegacyFixture builds a real scratch share folder
 * holding the new and legacy names as siblings. Its tests check the move, the conditions that skip
 * it, and how the probe's result is handled.
 */
#include "program/data_folder.h"

#include <gtest/gtest.h>

#include <map>

#include "storage/files_test_support.h"

namespace orvex::program {
namespace {

using storage::testing::ScratchFolder;
using storage::testing::write_file;

constexpr std::string_view kStable = "ru.quandrel.orvex";
constexpr std::string_view kBeta = "ru.quandrel.orvex.beta";

// The map is captured by value, so the returned lookup owns its variables. A name missing from the
// map reads as unset, and a present empty value reads as set.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// A probe that must not be reached.
std::optional<std::string> no_probe(const std::filesystem::path& folder) {
  // ADD_FAILURE records the failure but lets the test continue; returning none then lets the move
  // go ahead.
  ADD_FAILURE() << "probed " << folder;
  return std::nullopt;
}

TEST(DataFolder, XdgFoldersAndTheirFallbacks) {
  EXPECT_EQ(platform_data_folder(kStable, env_of({{"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}})),
            std::filesystem::path("/d/ru.quandrel.orvex"));
  // Unset, empty and relative values are all ignored, as the XDG rules say.
  for (const char* value : {"", "rel/d"}) {
    // Both "" and "rel/d" fall back to HOME's .local/share and .local/state.
    EXPECT_EQ(platform_data_folder(kStable, env_of({{"XDG_DATA_HOME", value}, {"HOME", "/h"}})),
              std::filesystem::path("/h/.local/share/ru.quandrel.orvex"));
    EXPECT_EQ(platform_state_folder(kStable, env_of({{"XDG_STATE_HOME", value}, {"HOME", "/h"}})),
              std::filesystem::path("/h/.local/state/ru.quandrel.orvex"));
  }
  // With an absolute XDG_STATE_HOME no home folder is needed, so the missing HOME does not matter.
  EXPECT_EQ(platform_state_folder(kStable, env_of({{"XDG_STATE_HOME", "/s"}})),
            std::filesystem::path("/s/ru.quandrel.orvex"));
  EXPECT_EQ(webview_data_folder("/s/id", false), std::filesystem::path("/s/id/webview"));
  EXPECT_EQ(webview_data_folder("/s/id", true), std::filesystem::path("/s/id/webview-elevated"));
}

TEST(DataFolder, OverrideVariablesByEdition) {
  struct Case {
    std::string_view identifier;
    std::map<std::string, std::string> vars;
    std::string expected;  // empty: APP_DATA_MUST_BE_ABSOLUTE
  };
  // The XDG folder need not exist. When the stable identifier reaches the legacy check, no key
  // file is found there and the platform folder is returned without probing.
  const std::map<std::string, std::string> base = {{"XDG_DATA_HOME", "/nonexistent-xdg"}};
  // insert keeps keys already in extra, so a test's own entries override base.
  auto with = [&](std::map<std::string, std::string> extra) {
    extra.insert(base.begin(), base.end());
    return extra;
  };
  // ORVEX_APP_DATA beats PELMORA_APP_DATA, an invalid ORVEX_APP_DATA never falls back to
  // PELMORA_APP_DATA, and each edition ignores the other editions' variables.
  const Case cases[] = {
      {kStable, with({{"ORVEX_APP_DATA", "/a"}, {"PELMORA_APP_DATA", "/p"}}), "/a"},
      {kStable, with({{"PELMORA_APP_DATA", "/p"}}), "/p"},
      {kStable, with({{"ORVEX_APP_DATA", "rel"}, {"PELMORA_APP_DATA", "/p"}}), ""},
      {kStable, with({{"ORVEX_APP_DATA", ""}, {"PELMORA_APP_DATA", "/p"}}), ""},
      {kStable, with({{"PELMORA_APP_DATA", "./p"}}), ""},
      {kStable, with({{"ORVEX_BETA_APP_DATA", "/b"}}), "/nonexistent-xdg/ru.quandrel.orvex"},
      {kBeta, with({{"ORVEX_BETA_APP_DATA", "/b"}}), "/b"},
      {kBeta, with({{"ORVEX_BETA_APP_DATA", "b"}}), ""},
      {kBeta, with({{"ORVEX_APP_DATA", "/a"}, {"PELMORA_APP_DATA", "/p"}}),
       "/nonexistent-xdg/ru.quandrel.orvex.beta"},
      {"org.example.other", with({{"ORVEX_APP_DATA", "/a"}}),
       "/nonexistent-xdg/org.example.other"},
  };
  for (const Case& c : cases) {
    auto chosen = choose_app_data_folder(c.identifier, env_of(c.vars), no_probe);
    if (c.expected.empty()) {
      ASSERT_FALSE(chosen.has_value()) << c.identifier;
      EXPECT_EQ(chosen.error().kind, FolderFailure::Kind::kReport);
      EXPECT_EQ(chosen.error().stage, "storage");
      EXPECT_EQ(chosen.error().detail, "APP_DATA_MUST_BE_ABSOLUTE");
    } else {
      ASSERT_TRUE(chosen.has_value()) << c.identifier << " " << c.expected;
      EXPECT_EQ(*chosen, std::filesystem::path(c.expected));
    }
  }
}

struct LegacyFixture : ::testing::Test {
  ScratchFolder root;
  // The target and the legacy folder are siblings under share, since move_legacy_folder looks for
  // the legacy folder in the target's parent.
  std::filesystem::path target() const { return root / "share/ru.quandrel.orvex"; }
  std::filesystem::path legacy() const { return root / "share/org.pelmora.demo"; }
  // Only XDG_DATA_HOME is set, so the platform folder is root/share joined with the identifier.
  EnvLookup env() const { return env_of({{"XDG_DATA_HOME", (root / "share").string()}}); }
  void make_legacy_wallet() const {
    std::filesystem::create_directories(legacy());
    write_file(legacy() / "wallet.json", "{}");
    // metadata.json shows that the whole folder moves, not only the key file.
    write_file(legacy() / "metadata.json", "{\"backup\":true}");
  }
};

TEST_F(LegacyFixture, LegacyFolderIsMovedOnceAndThenLeftAlone) {
  make_legacy_wallet();
  int probes = 0;
  // Counts the calls and checks that the probe is handed the legacy folder.
  ProbeWallet probe = [&](const std::filesystem::path& folder) -> std::optional<std::string> {
    ++probes;
    EXPECT_EQ(folder, legacy());
    return std::nullopt;
  };
  auto chosen = choose_app_data_folder(kStable, env(), probe);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, target());
  EXPECT_EQ(probes, 1);
  EXPECT_TRUE(std::filesystem::is_regular_file(target() / "metadata.json"));
  EXPECT_FALSE(std::filesystem::exists(legacy()));

  // A later start finds the folder and never looks at a legacy folder again.
  make_legacy_wallet();
  auto again = choose_app_data_folder(kStable, env(), probe);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, target());
  EXPECT_EQ(probes, 1);
  EXPECT_TRUE(std::filesystem::exists(legacy() / "wallet.json"));
}

TEST_F(LegacyFixture, NoLegacyKeyFileMeansTheNewFolder) {
  // Without wallet.json no probe runs and the legacy folder is left as it is.
  std::filesystem::create_directories(legacy());
  write_file(legacy() / "metadata.json", "{}");
  auto chosen = choose_app_data_folder(kStable, env(), no_probe);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, target());
  EXPECT_TRUE(std::filesystem::exists(legacy() / "metadata.json"));
}

TEST_F(LegacyFixture, AnEntryAtTheNewNameIsUsedEvenWhenItIsADanglingLink) {
  make_legacy_wallet();
  std::filesystem::create_directories(root / "share");
  // lstat sees the dangling link, so the target is used even though it leads nowhere, and no_probe
  // confirms the legacy folder was never probed.
  std::filesystem::create_symlink(root / "nowhere", target());
  auto chosen = choose_app_data_folder(kStable, env(), no_probe);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, target());
  EXPECT_TRUE(std::filesystem::exists(legacy() / "wallet.json"));
}

TEST_F(LegacyFixture, BusyLegacyFolderIsReportedWithTheCoreCode) {
  make_legacy_wallet();
  auto chosen = choose_app_data_folder(
      kStable, env(), [](const std::filesystem::path&) { return std::string("APP_DATA_BUSY"); });
  ASSERT_FALSE(chosen.has_value());
  EXPECT_EQ(chosen.error().stage, "storage");
  EXPECT_EQ(chosen.error().detail, "APP_DATA_BUSY");
  EXPECT_TRUE(std::filesystem::exists(legacy() / "wallet.json"));
  EXPECT_FALSE(std::filesystem::exists(target()));
}

TEST_F(LegacyFixture, NewFolderAppearingDuringTheProbeWinsAndTheLegacyStays) {
  make_legacy_wallet();
  // The probe both creates the target and returns an error. Because the target is checked again
  // after the probe, the target is used and the error is dropped.
  auto chosen = choose_app_data_folder(kStable, env(), [&](const std::filesystem::path&) {
    std::filesystem::create_directories(target());
    return std::optional<std::string>("APP_DATA_BUSY");
  });
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, target());
  EXPECT_TRUE(std::filesystem::exists(legacy() / "wallet.json"));
}

}  // namespace
}  // namespace orvex::program

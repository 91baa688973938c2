// The catalogue shared by the interface and the back end: the command names, the event names
// and the error codes. The back end's side is config::kCommands, the events the application
// emits, and the one text table of each module's codes; the interface's side is read from its
// sources (ui/src/bridge/bridge.ts, ui/src/texts.ts). Any difference fails here, so the two
// sides cannot drift apart unnoticed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/errors.h"
#include "app/app_state.h"
#include "app/command_call.h"
#include "app/errors.h"
#include "app/testing/headless_host.h"
#include "config/errors.h"
#include "config/permissions.h"
#include "core/errors.h"
#include "signer/error.h"
#include "storage/codes.h"
#include "storage/files_test_support.h"

#if __has_include("updater/errors.h")
#include "updater/errors.h"
#define ORVEX_CATALOGUE_HAS_UPDATER 1
#endif

namespace orvex {
namespace {

namespace fs = std::filesystem;

std::string ui_source(std::string_view relative) {
  return storage::testing::read_file(fs::path(ORVEX_SOURCE_DIR) / "ui/src" / relative);
}

// The quoted members of the TypeScript union `export type <name> = 'a' | 'b' ...;`.
std::vector<std::string> union_members(const std::string& source, std::string_view name) {
  const std::string head = "export type " + std::string(name) + " =";
  const auto start = source.find(head);
  if (start == std::string::npos) return {};
  const auto end = source.find(';', start);
  const std::string body = source.substr(start + head.size(), end - start - head.size());
  std::vector<std::string> members;
  const std::regex quoted("'([^']*)'");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), quoted); it != std::sregex_iterator();
       ++it) {
    members.push_back((*it)[1]);
  }
  return members;
}

// The keys of every `new Map<string, string>([...])` table of a source: the codes the
// interface has a text for.
std::set<std::string> text_table_codes(const std::string& source, std::size_t& tables) {
  std::set<std::string> codes;
  const std::string head = "new Map<string, string>([";
  const std::regex entry(R"(\[\s*'([^']*)'\s*,)");
  tables = 0;
  for (auto start = source.find(head); start != std::string::npos;
       start = source.find(head, start + head.size())) {
    ++tables;
    const auto end = source.find("]);", start);
    const std::string body = source.substr(start + head.size(), end - start - head.size());
    for (auto it = std::sregex_iterator(body.begin(), body.end(), entry);
         it != std::sregex_iterator(); ++it) {
      codes.insert((*it)[1]);
    }
  }
  return codes;
}

// One module's code table: the text of each value 0..last. `reads_unknown`: the table answers
// a value beyond its codes with a fixed text (the storage table stops the program instead).
struct CodeTable {
  const char* module;
  int last;
  std::function<std::string_view(int)> text;
  bool reads_unknown = true;
};

const std::vector<CodeTable>& code_tables() {
  static const std::vector<CodeTable> tables = {
      {"storage", static_cast<int>(storage::StorageError::kDestinationExistsOrWriteFailed),
       [](int v) { return storage::storage_error_code(static_cast<storage::StorageError>(v)); },
       false},
      {"signer", static_cast<int>(signer::SignerError::kCannotReadFile),
       [](int v) { return signer::signer_error_text(static_cast<signer::SignerError>(v)); }},
      {"core", static_cast<int>(core::WalletErrorCode::kInvalidTimestamp),
       [](int v) { return core::wallet_error_code_text(static_cast<core::WalletErrorCode>(v)); }},
      {"api", static_cast<int>(api::kApiErrorCodeCount) - 1,
       [](int v) { return api::api_error_code(static_cast<api::ApiErrorCode>(v)); }},
      {"config", static_cast<int>(config::ConfigError::kAssetCorrupt),
       [](int v) { return config::config_error_code(static_cast<config::ConfigError>(v)); }},
      {"app", static_cast<int>(app::AppErrorCode::kNativeTaskFailed),
       [](int v) { return app::app_error_code_text(static_cast<app::AppErrorCode>(v)); }},
#ifdef ORVEX_CATALOGUE_HAS_UPDATER
      {"updater", static_cast<int>(updater::UpdateErrorCode::kRollbackFailed),
       [](int v) { return updater::update_error_code_text(static_cast<updater::UpdateErrorCode>(v)); }},
#endif
  };
  return tables;
}

// Every code the back end can answer a command with.
std::set<std::string> back_end_codes() {
  std::set<std::string> codes;
  for (const CodeTable& table : code_tables()) {
    for (int v = 0; v <= table.last; ++v) codes.insert(std::string(table.text(v)));
  }
  return codes;
}

// The interface keeps a text for these codes although no module produces them: each is listed
// among the interface's failure or update-panel texts and kept for a back end that may send it.
// Remove a code here once a module produces it.
const std::set<std::string> kTextsWithoutProducer = {
    "AUTH_REQUIRED",
    "HISTORY_FULL",
    "STORAGE_BLOCKED",
    "UPDATE_PLATFORM_UNSUPPORTED",
};

// Until the updater module is built, the update panel's texts of its codes have no producer.
const std::set<std::string> kUpdaterCodesUntilBuilt = {
#ifndef ORVEX_CATALOGUE_HAS_UPDATER
    "UPDATE_BACKUP_FAILED",  "UPDATE_BUSY",           "UPDATE_CHANNEL_MISMATCH",
    "UPDATE_CHECK_FAILED",   "UPDATE_CONFIG_INVALID", "UPDATE_DOWNLOAD_FAILED",
    "UPDATE_INSTALL_FAILED", "UPDATE_LOCATION_INVALID", "UPDATE_NOT_AVAILABLE",
    "UPDATE_PENDING_OPERATIONS", "UPDATE_ROLLBACK_FAILED",
#endif
};

// A table's last value is its last code: the value after it reads as the table's text for an
// unknown value, so a code added at the end without updating code_tables() fails here (the
// storage module's own tests list its codes). No two codes of a table share a text.
TEST(Catalogue, EachCodeTableIsReadToItsEnd) {
  for (const CodeTable& table : code_tables()) {
    SCOPED_TRACE(table.module);
    if (table.reads_unknown) {
      EXPECT_EQ(table.text(table.last + 1), table.text(255));
    }
    std::set<std::string_view> seen;
    for (int v = 0; v <= table.last; ++v) {
      EXPECT_FALSE(table.text(v).empty()) << v;
      EXPECT_TRUE(seen.insert(table.text(v)).second) << table.text(v);
    }
  }
}

TEST(Catalogue, TheInterfaceCallsExactlyTheBackEndsCommands) {
  const std::vector<std::string> ui = union_members(ui_source("bridge/bridge.ts"), "CommandName");
  ASSERT_FALSE(ui.empty()) << "ui/src/bridge/bridge.ts declares no CommandName union";
  const std::set<std::string> ui_set(ui.begin(), ui.end());
  EXPECT_EQ(ui_set.size(), ui.size()) << "a command is listed twice in CommandName";
  const std::set<std::string> back_end(config::kCommands.begin(), config::kCommands.end());
  EXPECT_EQ(ui_set, back_end);
}

TEST(Catalogue, TheInterfaceListensToExactlyTheEventsTheBackEndEmits) {
  const std::vector<std::string> ui = union_members(ui_source("bridge/bridge.ts"), "EventName");
  const std::set<std::string> ui_set(ui.begin(), ui.end());
  const std::set<std::string> back_end{std::string(app::kWalletStateEvent),
                                       std::string(app::kUpdaterStateEvent)};
  EXPECT_EQ(ui_set, back_end);
}

// The dispatcher has a handler for every catalogued command: none of them is answered as an
// unknown command.
TEST(Catalogue, TheDispatcherAnswersEveryCatalogueCommand) {
  app::testing::HeadlessHost harness;
  const nlohmann::json unknown = std::string(app::kUnknownCommandMessage);
  for (const std::string_view command : config::kCommands) {
    SCOPED_TRACE(command);
    const app::testing::Reply reply = harness.call(command);
    if (!reply.ok()) {
      EXPECT_NE(reply.error(), unknown);
    }
  }
  EXPECT_EQ(harness.call("wallet_unknown").error(), unknown);
}

// Every code the interface has a text for is one the back end can send, apart from the listed
// few; and each of those few still has no producer.
TEST(Catalogue, TheInterfaceHasTextsOnlyForCodesTheBackEndSends) {
  std::size_t tables = 0;
  const std::set<std::string> ui = text_table_codes(ui_source("texts.ts"), tables);
  ASSERT_GE(tables, 2u) << "ui/src/texts.ts no longer holds the interface's code tables";
  const std::set<std::string> back_end = back_end_codes();
  for (const std::string& code : ui) {
    if (back_end.contains(code) || kUpdaterCodesUntilBuilt.contains(code)) continue;
    EXPECT_TRUE(kTextsWithoutProducer.contains(code))
        << code << ": the interface has a text for a code that no module produces";
  }
  for (const std::string& code : kTextsWithoutProducer) {
    EXPECT_FALSE(back_end.contains(code)) << code << " is produced now: remove it from the list";
  }
}

}  // namespace
}  // namespace orvex

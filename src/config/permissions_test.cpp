/*
 * Checks the set built by wallet_permissions against hand-written expectations and exercises
 * permits across callers and operations. The first test pins each command's allow and deny name in
 * manifest order and the exact granted list. The second crosses nine window and origin pairs with
 * all nineteen operations and tries names that must be refused. The third edits granted to show
 * that a deny entry overrides an allow, and that removing one event permission refuses that event.
 */
#include "config/permissions.h"

#include <gtest/gtest.h>

#include <set>

#include "config/app_context.h"

namespace orvex::config {
namespace {

TEST(Permissions, ManifestNamesAnAllowAndADenyPermissionPerCommand) {
  const PermissionSet set = wallet_permissions();
  EXPECT_EQ(set.capability, "wallet");
  EXPECT_EQ(set.windows, std::vector<std::string>{"main"});
  EXPECT_EQ(set.origin, kPageOrigin);
  EXPECT_EQ(set.acl.key, "__app-acl__");
  EXPECT_EQ(set.acl.name, "orvex-desktop");

  struct Expected {
    std::string_view command, allow, deny;
  };
  const Expected expected[] = {
      {"updater_check", "allow-updater-check", "deny-updater-check"},
      {"updater_install", "allow-updater-install", "deny-updater-install"},
      {"updater_state", "allow-updater-state", "deny-updater-state"},
      {"wallet_activity", "allow-wallet-activity", "deny-wallet-activity"},
      {"wallet_cancel_draft", "allow-wallet-cancel-draft", "deny-wallet-cancel-draft"},
      {"wallet_confirm", "allow-wallet-confirm", "deny-wallet-confirm"},
      {"wallet_copy_address", "allow-wallet-copy-address", "deny-wallet-copy-address"},
      {"wallet_create", "allow-wallet-create", "deny-wallet-create"},
      {"wallet_export", "allow-wallet-export", "deny-wallet-export"},
      {"wallet_import", "allow-wallet-import", "deny-wallet-import"},
      {"wallet_lock", "allow-wallet-lock", "deny-wallet-lock"},
      {"wallet_login", "allow-wallet-login", "deny-wallet-login"},
      {"wallet_open_explorer", "allow-wallet-open-explorer", "deny-wallet-open-explorer"},
      {"wallet_prepare", "allow-wallet-prepare", "deny-wallet-prepare"},
      {"wallet_refresh", "allow-wallet-refresh", "deny-wallet-refresh"},
      {"wallet_state", "allow-wallet-state", "deny-wallet-state"},
      {"wallet_unlock", "allow-wallet-unlock", "deny-wallet-unlock"},
  };
  // The size check guards the indexed loop below, which compares entry i with row i and so also
  // pins the manifest's order.
  ASSERT_EQ(set.acl.commands.size(), std::size(expected));
  std::set<std::string> names;
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(set.acl.commands[i].command, expected[i].command);
    EXPECT_EQ(set.acl.commands[i].allow, expected[i].allow);
    EXPECT_EQ(set.acl.commands[i].deny, expected[i].deny);
    names.insert(set.acl.commands[i].allow);
    names.insert(set.acl.commands[i].deny);
  }
  // Seventeen commands times two names gives 34, so no allow or deny name repeats across commands.
  EXPECT_EQ(names.size(), 34u);

  // Granted: the two event operations and every command's allow permission, no deny.
  std::set<std::string> granted(set.granted.begin(), set.granted.end());
  std::set<std::string> expected_granted = {"event:allow-listen", "event:allow-unlisten"};
  for (const Expected& e : expected) expected_granted.emplace(e.allow);
  // Nineteen is the seventeen allow names plus the two event permissions; the size check also
  // catches duplicates that the set comparison would hide.
  EXPECT_EQ(set.granted.size(), 19u);
  EXPECT_EQ(granted, expected_granted);
}

TEST(Permissions, OnlyTheMainWindowOnTheOwnOriginMayCallTheNineteenOperations) {
  const PermissionSet set = wallet_permissions();
  std::vector<std::string_view> operations(kCommands.begin(), kCommands.end());
  operations.push_back(kEventListen);
  operations.push_back(kEventUnlisten);
  ASSERT_EQ(operations.size(), 19u);

  struct Source {
    std::string_view window, origin;
    bool allowed;
  };
  // Only the first row passes; each other row changes one thing: another label, a different case,
  // an empty label, another origin, a trailing slash, a loopback http address, the text "null", or
  // no origin at all.
  const Source sources[] = {
      {"main", "orvex://localhost", true},
      {"other", "orvex://localhost", false},
      {"Main", "orvex://localhost", false},
      {"", "orvex://localhost", false},
      {"main", "https://api.orvex.quandrel.ru", false},
      {"main", "orvex://localhost/", false},
      {"main", "http://127.0.0.1:1420", false},
      {"main", "null", false},
      {"main", "", false},
  };
  for (const Source& source : sources) {
    for (std::string_view operation : operations) {
      EXPECT_EQ(permits(set, source.window, source.origin, operation), source.allowed)
          << source.window << " " << source.origin << " " << operation;
    }
  }

  // Each name is close to a real operation but not equal to one: an unknown command, hyphen or
  // upper-case spelling, a trailing space, empty text, a permission name instead of an operation,
  // or shell operations outside the list.
  const std::string_view refused[] = {
      "wallet_delete", "wallet-state", "WALLET_STATE", "wallet_state ", "", "event:emit",
      "allow-wallet-state", "window:close", "dialog:open", "updater:install",
  };
  for (std::string_view operation : refused) {
    EXPECT_FALSE(permits(set, "main", kPageOrigin, operation)) << operation;
  }
}

TEST(Permissions, ADeniedCommandStaysRefusedEvenWhenAlsoAllowed) {
  PermissionSet set = wallet_permissions();
  // With the deny name granted, operation_permitted refuses the command even though its allow name
  // is still granted.
  set.granted.push_back("deny-wallet-export");
  EXPECT_FALSE(permits(set, "main", kPageOrigin, "wallet_export"));
  EXPECT_TRUE(permits(set, "main", kPageOrigin, "wallet_import"));
  // Removing one event permission refuses only that event; listening stays allowed.
  std::erase(set.granted, std::string("event:allow-unlisten"));
  EXPECT_FALSE(permits(set, "main", kPageOrigin, kEventUnlisten));
  EXPECT_TRUE(permits(set, "main", kPageOrigin, kEventListen));
}

}  // namespace
}  // namespace orvex::config

/*
 * Builds the program's single permission set and decides whether a call may proceed.
 * wallet_permissions grants the two event permissions plus the allow permission of each entry in
 * kCommands, and records both allow and deny names in the manifest. permits requires an exact
 * caller match and then an operation that is granted and not denied.
 */
#include "config/permissions.h"

#include <algorithm>

#include "config/app_context.h"

namespace orvex::config {
namespace {

constexpr std::string_view kListenPermission = "event:allow-listen";
constexpr std::string_view kUnlistenPermission = "event:allow-unlisten";

std::string permission_name(std::string_view prefix, std::string_view command) {
  std::string name(prefix);
  name += command;
  // Rewrites underscores only after the prefix, so "wallet_cancel_draft" with "allow-" becomes
  // "allow-wallet-cancel-draft" while the prefix is left as given.
  std::replace(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), '_', '-');
  return name;
}

[[nodiscard]] bool contains(const std::vector<std::string>& names, std::string_view name) noexcept {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

PermissionSet wallet_permissions() {
  PermissionSet set;
  set.capability = "wallet";
  set.windows = {"main"};
  set.origin = std::string(kPageOrigin);
  set.acl.key = "__app-acl__";
  set.acl.name = std::string(kPackageName);
  set.granted = {std::string(kListenPermission), std::string(kUnlistenPermission)};
  // Commands keep kCommands order in the manifest; deny names are recorded there but never added
  // to granted.
  for (std::string_view command : kCommands) {
    CommandPermission permission{std::string(command), permission_name("allow-", command),
                                 permission_name("deny-", command)};
    set.granted.push_back(permission.allow);
    set.acl.commands.push_back(std::move(permission));
  }
  return set;
}

bool caller_permitted(const PermissionSet& permissions, std::string_view window_label,
                      std::string_view origin) noexcept {
  return origin == permissions.origin && contains(permissions.windows, window_label);
}

bool operation_permitted(const PermissionSet& permissions, std::string_view operation) noexcept {
  // Event operations are checked against their own fixed permission names before the command
  // table, so they need no manifest entry.
  if (operation == kEventListen) return contains(permissions.granted, kListenPermission);
  if (operation == kEventUnlisten) return contains(permissions.granted, kUnlistenPermission);
  // Lookup is by exact, case-sensitive name; the first matching entry decides, and an operation
  // with no entry falls through to false.
  for (const CommandPermission& command : permissions.acl.commands) {
    if (command.command == operation) {
      return contains(permissions.granted, command.allow) &&
             !contains(permissions.granted, command.deny);
    }
  }
  return false;
}

bool permits(const PermissionSet& permissions, std::string_view window_label,
             std::string_view origin, std::string_view operation) noexcept {
  return caller_permitted(permissions, window_label, origin) &&
         operation_permitted(permissions, operation);
}

}  // namespace orvex::config

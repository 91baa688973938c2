// What the page may ask of the program. The page in the main window, loaded from the
// program's own origin, may subscribe to events, cancel a subscription and call the seventeen
// commands; nothing else, and nothing at all from another window or origin.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::config {

// The shell's own operations for event subscriptions.
inline constexpr std::string_view kEventListen = "event:listen";
inline constexpr std::string_view kEventUnlisten = "event:unlisten";

// Every command the back end answers, in the order of the program's permission manifest.
inline constexpr std::array<std::string_view, 17> kCommands = {
    "updater_check",        "updater_install",      "updater_state",      "wallet_activity",
    "wallet_cancel_draft",  "wallet_confirm",       "wallet_copy_address", "wallet_create",
    "wallet_export",        "wallet_import",        "wallet_lock",        "wallet_login",
    "wallet_open_explorer", "wallet_prepare",       "wallet_refresh",     "wallet_state",
    "wallet_unlock",
};

// One command's pair of permissions: "allow-" / "deny-" and the command name with every '_'
// written as '-'.
struct CommandPermission {
  std::string command;
  std::string allow;
  std::string deny;
};

// The program's own permission manifest.
struct AppAcl {
  std::string key;   // "__app-acl__"
  std::string name;  // "orvex-desktop"
  std::vector<CommandPermission> commands;
};

// The one capability, "wallet", and the manifest its permission names refer to.
struct PermissionSet {
  std::string capability;
  std::vector<std::string> windows;  // window labels the capability applies to: "main"
  std::string origin;                // the only page origin it applies to
  // Granted permission names: "event:allow-listen", "event:allow-unlisten" and the allow
  // permission of each command.
  std::vector<std::string> granted;
  AppAcl acl;
};

// The permission set of the program.
PermissionSet wallet_permissions();

// Takes the permission set, the label of the window the call comes from and the origin of the
// page that made it. Returns true only when both match the capability exactly.
[[nodiscard]]
bool caller_permitted(const PermissionSet& permissions, std::string_view window_label,
                      std::string_view origin) noexcept;

// Takes the permission set and an operation (kEventListen, kEventUnlisten or a command name).
// Returns true only when the operation's allow permission is granted and its deny permission
// is not.
[[nodiscard]] bool operation_permitted(const PermissionSet& permissions, std::string_view operation) noexcept;

// The whole rule: caller_permitted and operation_permitted.
[[nodiscard]]
bool permits(const PermissionSet& permissions, std::string_view window_label,
             std::string_view origin, std::string_view operation) noexcept;

}  // namespace orvex::config

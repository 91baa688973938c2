// The handlers of the seventeen commands, one group of commands per file:
//   commands_sync.cpp      wallet_state, wallet_lock, wallet_activity, wallet_copy_address,
//                          wallet_open_explorer, updater_* (through UpdaterCommands)
//   commands_keys.cpp      wallet_create, wallet_import, wallet_export, wallet_unlock
//   commands_session.cpp   wallet_login, wallet_refresh
//   commands_transfer.cpp  wallet_prepare, wallet_confirm, wallet_cancel_draft
// The dispatcher's table (dispatcher.cpp) names each handler, whether it runs inside the
// dispatcher or as a task, what it needs injected (including a shared count of the update
// gate, handed over in CommandContext::gate) and which JSON keys it takes.
//
// A handler reads its JSON arguments first; an argument error is returned as the shell's
// argument error (shell_argument_error) before the command's body runs.
#pragma once

#include <asio/awaitable.hpp>

#include "app/command_args.h"
#include "app/command_call.h"
#include "app/dispatcher.h"

namespace orvex::app {

using SyncHandler = CommandResult (*)(CommandContext& ctx, const CommandArgs& args);
using TaskHandler = asio::awaitable<CommandResult> (*)(CommandContext ctx, CommandArgs args);

// The shell's argument error as a command result: a JSON string naming the fault.
inline std::unexpected<records::CommandError> shell_argument_error(const ArgError& error) {
  return std::unexpected(records::CommandError{nlohmann::json(error.message)});
}

// Synchronous (inside the dispatcher, main thread).
[[nodiscard]] CommandResult wallet_state(CommandContext& ctx, const CommandArgs& args);
[[nodiscard]] CommandResult wallet_lock(CommandContext& ctx, const CommandArgs& args);
[[nodiscard]] CommandResult wallet_activity(CommandContext& ctx, const CommandArgs& args);
[[nodiscard]] CommandResult wallet_copy_address(CommandContext& ctx, const CommandArgs& args);
[[nodiscard]] CommandResult wallet_open_explorer(CommandContext& ctx, const CommandArgs& args);
[[nodiscard]] CommandResult wallet_confirm(CommandContext& ctx, const CommandArgs& args);
[[nodiscard]] CommandResult updater_state(CommandContext& ctx, const CommandArgs& args);

// Tasks (detached on the runtime).
asio::awaitable<CommandResult> wallet_create(CommandContext ctx, CommandArgs args);
asio::awaitable<CommandResult> wallet_import(CommandContext ctx, CommandArgs args);
asio::awaitable<CommandResult> wallet_export(CommandContext ctx, CommandArgs args);
asio::awaitable<CommandResult> wallet_unlock(CommandContext ctx, CommandArgs args);
asio::awaitable<CommandResult> wallet_login(CommandContext ctx, CommandArgs args);
asio::awaitable<CommandResult> wallet_refresh(CommandContext ctx, CommandArgs args);
asio::awaitable<CommandResult> wallet_prepare(CommandContext ctx, CommandArgs args);
asio::awaitable<CommandResult> wallet_cancel_draft(CommandContext ctx, CommandArgs args);
asio::awaitable<CommandResult> updater_check(CommandContext ctx, CommandArgs args);
asio::awaitable<CommandResult> updater_install(CommandContext ctx, CommandArgs args);

// The reply of a command that answers the wallet state: the snapshot's JSON, or its error.
[[nodiscard]] inline CommandResult snapshot_result(AppResult<records::WalletSnapshot> result) {
  if (!result) return command_failure(result.error());
  return records::wallet_state_event_bytes(std::move(*result));
}

}  // namespace orvex::app

// Key-file commands: creation, import, backup export, unlock.
#include "app/commands.h"

namespace orvex::app {

asio::awaitable<CommandResult> wallet_create(CommandContext, CommandArgs) { co_return command_not_built(); }
asio::awaitable<CommandResult> wallet_import(CommandContext, CommandArgs) { co_return command_not_built(); }
asio::awaitable<CommandResult> wallet_export(CommandContext, CommandArgs) { co_return command_not_built(); }
asio::awaitable<CommandResult> wallet_unlock(CommandContext, CommandArgs) { co_return command_not_built(); }

}  // namespace orvex::app

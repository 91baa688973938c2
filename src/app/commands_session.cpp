// Session commands: log-in and the refresh.
#include "app/commands.h"

namespace orvex::app {

asio::awaitable<CommandResult> wallet_login(CommandContext, CommandArgs) { co_return command_not_built(); }
asio::awaitable<CommandResult> wallet_refresh(CommandContext, CommandArgs) { co_return command_not_built(); }

}  // namespace orvex::app

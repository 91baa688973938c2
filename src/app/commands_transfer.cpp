// Product-token transfer commands: preparation, confirmation, draft cancellation.
#include "app/commands.h"

namespace orvex::app {

asio::awaitable<CommandResult> wallet_prepare(CommandContext, CommandArgs) { co_return command_not_built(); }
CommandResult wallet_confirm(CommandContext&, const CommandArgs&) { return command_not_built(); }
asio::awaitable<CommandResult> wallet_cancel_draft(CommandContext, CommandArgs) { co_return command_not_built(); }

}  // namespace orvex::app

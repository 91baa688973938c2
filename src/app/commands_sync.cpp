// The commands that run to the end inside the dispatcher, on the main thread: none of them
// waits for the service or the network lock, and none holds the wallet-core mutex while it
// emits an event or calls the clipboard or the link opener.
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/commands.h"
#include "app/logout_task.h"
#include "config/explorer.h"
#include "core/ticket.h"
#include "core/wallet_core.h"

namespace orvex::app {

namespace {

std::string snapshot_body(records::WalletSnapshot snapshot) {
  return records::wallet_state_event_bytes(std::move(snapshot));
}

// "0x" (lower-case x) and 64 hexadecimal digits of either case.
[[nodiscard]] bool is_transaction_hash(std::string_view hash) {
  if (hash.size() != 66 || hash[0] != '0' || hash[1] != 'x') return false;
  for (char c : hash.substr(2)) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

// The explorer link of the operation `operation_id` in the view, or none when the view does
// not allow one (locked, not logged in, product-token view not ready, no such operation, not
// confirmed, no valid hash).
[[nodiscard]]
std::optional<std::string> explorer_link(const records::WalletView& view, std::string_view operation_id) {
  if (!view.authenticated || view.locked) return std::nullopt;
  if (!view.orvex.ready) return std::nullopt;
  for (const auto& operation : view.orvex.operations) {
    if (operation.operation_id != operation_id) continue;
    // Only the first entry with this id counts, whatever its state.
    if (operation.status != records::OperationStatus::kConfirmed) return std::nullopt;
    if (!operation.transaction_hash || !is_transaction_hash(*operation.transaction_hash)) {
      return std::nullopt;
    }
    std::string link(config::kExplorerBaseUrl);
    link += "/tx/";
    link += *operation.transaction_hash;
    if (!link.starts_with("https://") && !link.starts_with("http://")) return std::nullopt;
    return link;
  }
  return std::nullopt;
}

}  // namespace

CommandResult wallet_state(CommandContext& ctx, const CommandArgs& /*args*/) {
  // No gate count: the state answers even while an update installation runs.
  auto snapshot = wallet_state_snapshot(*ctx.host);
  if (!snapshot) return command_failure(snapshot.error());
  return snapshot_body(std::move(*snapshot));
}

CommandResult wallet_lock(CommandContext& ctx, const CommandArgs& /*args*/) {
  AppState& host = *ctx.host;
  // Supersede every unlock, log-in, creation, import or export in flight, before the mutex.
  host.action_generation.fetch_add(1);

  std::optional<core::Ticket> ticket;
  records::WalletSnapshot snapshot;
  {
    auto guard = lock_core(host);
    if (!guard) return command_failure(guard.error());  // the generation stays advanced
    // Only a wallet that is unlocked and logged in (after the idle rule) has a session to end
    // at the service; "LOCKED" / "LOGIN_REQUIRED" simply mean there is none.
    if (auto t = core::profile_ticket((*guard)->core)) ticket.emplace(std::move(*t));
    core::lock_wallet((*guard)->core);
    snapshot = wallet_snapshot_locked(*guard);
  }

  if (ticket) {
    ctx.app.runtime.spawn(logout_task(host.api, std::move(*ticket), std::move(ctx.gate)));
  } else {
    // No session to end at the service (it ended already, for instance by the idle rule), but
    // the connections that carried its token may still be open.
    host.api->end_kept_connections();
  }
  emit_snapshot(ctx.app.events, snapshot);
  // Whatever was typed for the session that ended (an access code never sent) is let go of
  // once the page shows the locked wallet.
  ctx.app.events.release_typed_text();
  ctx.gate.release();  // no-op when the log-out task took it
  return snapshot_body(std::move(snapshot));
}

CommandResult wallet_activity(CommandContext& ctx, const CommandArgs& /*args*/) {
  AppState& host = *ctx.host;
  auto guard = lock_core(host);
  if (!guard) return command_failure(guard.error());
  auto recorded = core::record_activity((*guard)->core);
  ctx.gate.release();
  if (!recorded) return command_failure(recorded.error());
  return std::string(kNullReply);
}

CommandResult wallet_copy_address(CommandContext& ctx, const CommandArgs& /*args*/) {
  AppState& host = *ctx.host;
  auto snapshot = wallet_state_snapshot(host);
  if (!snapshot) return command_failure(snapshot.error());
  // A known address is enough: the wallet may be locked.
  if (!snapshot->wallet.address) return command_failure(core::WalletErrorCode::kNoWallet);
  if (!ctx.app.clipboard.set_text(*snapshot->wallet.address)) {
    return command_failure(AppErrorCode::kClipboardFailed);
  }
  return std::string(kNullReply);
}

CommandResult wallet_open_explorer(CommandContext& ctx, const CommandArgs& args) {
  auto operation_id = args.text(ArgKey::kOperationId);
  if (!operation_id) return shell_argument_error(operation_id.error());
  AppState& host = *ctx.host;
  auto snapshot = wallet_state_snapshot(host);
  if (!snapshot) return command_failure(snapshot.error());
  auto link = explorer_link(snapshot->wallet, *operation_id);
  if (!link || !ctx.app.links.open_url(*link)) {
    return command_failure(AppErrorCode::kExplorerUnavailable);
  }
  return std::string(kNullReply);
}

CommandResult updater_state(CommandContext& ctx, const CommandArgs& /*args*/) {
  return ctx.updater->state();
}

asio::awaitable<CommandResult> updater_check(CommandContext ctx, CommandArgs /*args*/) {
  co_return co_await ctx.updater->check(ctx.app);
}

asio::awaitable<CommandResult> updater_install(CommandContext ctx, CommandArgs /*args*/) {
  co_return co_await ctx.updater->install(ctx.app, ctx.host);
}

}  // namespace orvex::app

// wallet_create, wallet_import, wallet_export and wallet_unlock: the commands that make, restore,
// copy and open the wallet's key file.
#include <filesystem>
#include <optional>
#include <utility>

#include "app/commands.h"
#include "app/file_dialog.h"
#include "app/keystore_task.h"
#include "core/key_lifecycle.h"

namespace orvex::app {

namespace {

// The dialogs' texts as the user sees them.
constexpr std::string_view kImportDialogTitle = "Восстановить кошелёк из зашифрованной копии";
constexpr std::string_view kExportDialogTitle = "Сохранить зашифрованную копию";
constexpr std::string_view kBackupFilterName = "Копия кошелька";
constexpr std::string_view kBackupExtension = "json";
constexpr std::string_view kProposedBackupName = "Orvex-wallet.json";

// The one dialog setting that import and export share: one filter for backup files.
platform::FileDialogRequest backup_dialog(platform::FileDialogKind kind, std::string_view title,
                                          std::string_view proposed_name) {
  return {.kind = kind,
          .title = std::string(title),
          .proposed_name = std::string(proposed_name),
          .filter_name = std::string(kBackupFilterName),
          .extension = std::string(kBackupExtension)};
}

// The dialog's answer as a local path, or the code that ends the command.
[[nodiscard]] AppResult<std::filesystem::path> dialog_path(const platform::FileDialogAnswer& answer) {
  switch (answer.outcome) {
    case platform::FileDialogOutcome::kFailed:
      return std::unexpected(AppErrorCode::kDialogFailed);
    case platform::FileDialogOutcome::kCancelled:
      return std::unexpected(AppErrorCode::kDialogCancelled);
    case platform::FileDialogOutcome::kChosen:
      break;
  }
  // The toolkit answers an empty path for a location that is not a local file.
  if (answer.path.empty()) return std::unexpected(core::WalletErrorCode::kInvalidBackupPath);
  return answer.path;
}

// The end of create, import and unlock: the wallet's state is emitted whatever the outcome (the
// key-file step or the unlock may have changed the wallet even when it failed), then the gate
// count goes, then the command answers.
[[nodiscard]]
CommandResult finish_with_state(Shell& app, AppState& host, SupersedingStart& start,
                                AppResult<records::WalletSnapshot> result) {
  emit_wallet_state(app.events, host);
  start.gate.release();
  return snapshot_result(std::move(result));
}

}  // namespace

asio::awaitable<CommandResult> wallet_create(CommandContext ctx, CommandArgs args) {
  auto password = args.secret_text(ArgKey::kPassword);
  if (!password) co_return shell_argument_error(password.error());
  AppState& host = *ctx.host;
  auto start = begin_superseding(host);
  if (!start) co_return command_failure(start.error());
  auto result = co_await run_keystore_task(ctx.app.runtime, std::move(*password), std::nullopt,
                                           ctx.host, start->generation);
  co_return finish_with_state(ctx.app, host, *start, std::move(result));
}

asio::awaitable<CommandResult> wallet_import(CommandContext ctx, CommandArgs args) {
  auto password = args.secret_text(ArgKey::kPassword);
  if (!password) co_return shell_argument_error(password.error());
  AppState& host = *ctx.host;
  // Before the dialog opens: an unlock or log-in in flight is superseded even if the user then
  // cancels.
  auto start = begin_superseding(host);
  if (!start) co_return command_failure(start.error());
  // Named and moved in (the compiler rule in runtime.h).
  auto dialog = backup_dialog(platform::FileDialogKind::kOpenFile, kImportDialogTitle, {});
  const platform::FileDialogAnswer answer = co_await await_file_dialog(ctx.app.dialogs, std::move(dialog));
  auto source = dialog_path(answer);
  if (!source) co_return command_failure(source.error());
  auto result = co_await run_keystore_task(ctx.app.runtime, std::move(*password),
                                           std::move(*source), ctx.host, start->generation);
  co_return finish_with_state(ctx.app, host, *start, std::move(result));
}

asio::awaitable<CommandResult> wallet_export(CommandContext ctx, CommandArgs /*args*/) {
  AppState& host = *ctx.host;
  {
    auto snapshot = wallet_state_snapshot(host);
    if (!snapshot) co_return command_failure(snapshot.error());
    if (snapshot->wallet.locked) co_return command_failure(AppErrorCode::kWalletLocked);
  }
  // Read, not raised: an export supersedes nothing, it only notices being superseded.
  const std::uint64_t generation = host.action_generation.load();
  auto dialog = backup_dialog(platform::FileDialogKind::kSaveFile, kExportDialogTitle,
                              kProposedBackupName);
  const platform::FileDialogAnswer answer = co_await await_file_dialog(ctx.app.dialogs, std::move(dialog));
  auto destination = dialog_path(answer);
  if (!destination) co_return command_failure(destination.error());

  auto guard = lock_core(host);
  if (!guard) co_return command_failure(guard.error());
  // While the dialog was open the wallet may have been locked and unlocked again, or replaced:
  // the user chose to save the wallet they saw when they asked.
  if (host.action_generation.load() != generation) {
    co_return command_failure(AppErrorCode::kStaleAction);
  }
  if (auto exported = core::export_backup((*guard)->core, *destination); !exported) {
    co_return command_failure(exported.error());
  }
  co_return snapshot_result(wallet_snapshot_locked(*guard));
}

asio::awaitable<CommandResult> wallet_unlock(CommandContext ctx, CommandArgs args) {
  auto password = args.secret_text(ArgKey::kPassword);
  if (!password) co_return shell_argument_error(password.error());
  AppState& host = *ctx.host;
  auto start = begin_superseding(host);
  if (!start) co_return command_failure(start.error());

  auto handle = begin_unlock_guarded(host, start->generation);
  if (!handle) co_return command_failure(handle.error());
  // The job's own count keeps an update out until the decryption itself has ended, even if
  // this command is gone by then.
  auto job_gate = acquire_update_shared(host.update_gate);
  if (!job_gate) co_return command_failure(job_gate.error());

  // Named and moved in (the compiler rule in runtime.h): the record the blocking job takes over
  // whole.
  auto decrypt = [handle = std::move(*handle), password = std::move(*password),
                  job_gate = std::move(*job_gate)]() mutable -> std::optional<core::UnlockResult> {
    core::UnlockResult result = core::decrypt_for_unlock(std::move(handle), std::move(password));
    // Right after the decryption, before the result reaches the command.
    job_gate.release();
    return result;
  };
  std::optional<core::UnlockResult> decrypted;
  try {
    decrypted = co_await ctx.app.runtime.run_blocking(std::move(decrypt));
  } catch (...) {
    decrypted.reset();
  }
  if (!decrypted) co_return command_failure(AppErrorCode::kNativeTaskFailed);

  auto result = finish_unlock_guarded(host, start->generation, std::move(*decrypted));
  // Also on failure: begin_unlock has locked the wallet, and the interface must see it.
  co_return finish_with_state(ctx.app, host, *start, std::move(result));
}

}  // namespace orvex::app

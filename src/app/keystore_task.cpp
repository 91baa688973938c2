#include "app/keystore_task.h"

#include <exception>
#include <utility>

#include "core/key_lifecycle.h"

namespace orvex::app {

AppResult<records::WalletSnapshot> keystore_task_finish(KeystoreJob job) {
  AppResult<records::WalletSnapshot> answer = std::unexpected(AppErrorCode::kCoreUnavailable);
  {
    auto guard = lock_core(*job.host);
    if (guard) {
      core::WalletCore& core = (*guard)->core;
      if (job.host->action_generation.load() != job.generation) {
        answer = std::unexpected(AppErrorCode::kStaleAction);
      } else {
        core::CoreStatus step;
        if (job.source) {
          auto imported = core::import_wallet(core, *job.source, std::move(job.password));
          if (!imported) step = std::unexpected(imported.error());
        } else {
          auto created = core::create_wallet(core, std::move(job.password));
          if (!created) step = std::unexpected(created.error());
        }
        job.source.reset();
        if (job.host->action_generation.load() != job.generation) {
          // Superseded while the key file was being made: whatever the step installed must
          // not stay unlocked behind the newer command's back.
          core::lock_wallet(core);
          answer = std::unexpected(AppErrorCode::kStaleAction);
        } else if (!step) {
          answer = std::unexpected(step.error());
        } else {
          answer = wallet_snapshot_locked(*guard);
        }
      }
    }
  }
  job.gate.release();
  job.host.reset();
  return answer;
}

asio::awaitable<AppResult<records::WalletSnapshot>> run_keystore_task(
    Runtime& runtime, records::SecretString password, std::optional<std::filesystem::path> source,
    std::shared_ptr<AppState> host, std::uint64_t generation) {
  auto gate = acquire_update_shared(host->update_gate);
  if (!gate) co_return std::unexpected(gate.error());
  KeystoreJob job{.password = std::move(password),
                  .source = std::move(source),
                  .gate = std::move(*gate),
                  .host = std::move(host),
                  .generation = generation};
  // A named job, moved in (the compiler rule in runtime.h).
  auto finish = [job = std::move(job)]() mutable { return keystore_task_finish(std::move(job)); };
  try {
    co_return co_await runtime.run_blocking(std::move(finish));
  } catch (...) {
    // The job stopped on an unrecoverable error (a core guard it held has poisoned the mutex).
    co_return std::unexpected(AppErrorCode::kNativeTaskFailed);
  }
}

}  // namespace orvex::app

#include "updater/commands.h"

#include <mutex>
#include <utility>
#include <vector>

#include "app/commands.h"
#include "app/errors.h"
#include "core/orvex_refresh.h"
#include "core/wallet_core.h"
#include "records/interface.h"
#include "updater/feed.h"
#include "updater/install.h"

namespace orvex::updater {
namespace {

std::unexpected<records::CommandError> failure(UpdaterError error) {
  return std::unexpected(records::command_error(error.text()));
}

std::filesystem::path executable_of(const UpdaterSetup& setup) {
  if (!setup.executable.empty()) return setup.executable;
  auto running = running_executable();
  return running ? *running : std::filesystem::path();
}

std::filesystem::path temp_folder_of(const UpdaterSetup& setup) {
  return setup.temp_folder.empty() ? reported_temp_folder() : setup.temp_folder;
}

[[nodiscard]] std::expected<void, UpdateErrorCode> config_valid(const UpdaterSetup& setup) {
  if (!setup.context) return std::unexpected(UpdateErrorCode::kConfigInvalid);
  return validate_updater_config(*setup.context);
}

// What the command and the install step share about the step's progress.
struct InstallProgress {
  // The new program is in place under the old name: from then on the gate stays exclusive
  // until the process ends, whatever happens to the step.
  std::atomic<bool> new_program_in_place{false};
};

// Guards that must outlive an install step whose new program is in place: the gate stays
// exclusive (no wallet operation starts against a program about to be replaced) until the
// process ends.
void keep_until_exit(app::UpdateExclusiveGuard guard) {
  static std::mutex mutex;
  static std::vector<app::UpdateExclusiveGuard> kept;
  std::lock_guard lock(mutex);
  kept.push_back(std::move(guard));
}

// The exclusive hold handed to the install step: released when the step ends, unless the new
// program is already in place.
class InstallGate {
 public:
  InstallGate(app::UpdateExclusiveGuard guard, std::shared_ptr<InstallProgress> progress)
      : guard_(std::move(guard)), progress_(std::move(progress)) {}
  InstallGate(InstallGate&&) noexcept = default;
  InstallGate& operator=(InstallGate&&) = delete;
  ~InstallGate() {
    if (progress_ && progress_->new_program_in_place.load() && guard_.held()) {
      keep_until_exit(std::move(guard_));
    }
  }

 private:
  app::UpdateExclusiveGuard guard_;
  std::shared_ptr<InstallProgress> progress_;
};

// Everything the install step owns; moved to the blocking pool whole.
struct InstallStep {
  std::shared_ptr<UpdaterState> state;
  std::shared_ptr<app::AppState> host;
  platform::EventSink* events = nullptr;
  UpdateOffer offer;
  std::string package;
  InstallGate gate;
  app::AsyncSemaphore::Permit permit;
  std::shared_ptr<InstallProgress> progress;
  std::filesystem::path executable;
  std::filesystem::path temp_folder;

  // Returns the error the command ends with. On success it does not return: the process image
  // is replaced by the new program.
  UpdaterError run() {
    // The arguments are read while nothing has changed yet, so the restart repeats them whole.
    auto arguments = running_arguments();
    auto exe = check_install_location(executable, temp_folder);
    if (!exe || !arguments) return state->set_updater_error(UpdateErrorCode::kLocationInvalid);
    if (auto quiet = quiesce(); !quiet) return quiet.error();

    const InstallVersions versions{.previous = offer.current_version, .offered = offer.version};
    auto backup = swap_program(*exe, package, versions);
    if (!backup) return state->set_updater_error(backup.error());
    progress->new_program_in_place.store(true);
    std::string().swap(package);

    if (restart_or_roll_back(*exe, *backup, *arguments, versions) == UpdateErrorCode::kRollbackFailed) {
      // A new attempt could only fail: the gate stays exclusive, and the state tells the user
      // to put the old program back by hand.
      return state->set_restore_required();
    }
    progress->new_program_in_place.store(false);
    return state->set_updater_error(UpdateErrorCode::kInstallFailed);
  }

  // Nothing of the wallet goes on while the program is swapped: work in flight (unlock, log-in,
  // create, import) ends as stale, the wallet locks, the interface shows it locked and the
  // status becomes "installing".
  UpdaterResult<void> quiesce() {
    host->action_generation.fetch_add(1);
    {
      auto core = host->core_mutex.lock();
      if (!core) return std::unexpected(state->set_updater_error(app::AppErrorCode::kCoreUnavailable));
      core::lock_wallet((*core)->core);
    }
    app::emit_wallet_state(*events, *host);
    if (!state->set_installing()) return std::unexpected(app::AppErrorCode::kCoreUnavailable);
    return {};
  }
};

}  // namespace

UpdaterResult<app::UpdateExclusiveGuard> acquire_update_exclusive(app::AppState& host) {
  auto guard = app::acquire_update_exclusive(host.update_gate);
  if (!guard) return std::unexpected(guard.error());
  auto core = host.core_mutex.lock();
  if (!core) return std::unexpected(app::AppErrorCode::kCoreUnavailable);
  if (core::has_unfinished_operations((*core)->core)) {
    return std::unexpected(UpdateErrorCode::kPendingOperations);
  }
  return std::move(*guard);
}

app::CommandResult UpdaterCommandSet::state() {
  auto snapshot = state_->snapshot();
  if (!snapshot) return app::command_failure(snapshot.error());
  return updater_snapshot_bytes(std::move(*snapshot));
}

asio::awaitable<app::CommandResult> UpdaterCommandSet::check(app::Shell& app) {
  auto permit = state_->busy_lock().try_acquire();
  if (!permit) co_return failure(app::AppErrorCode::kUpdateBusy);
  if (state_->restore_required()) co_return failure(UpdateErrorCode::kRollbackFailed);
  if (!config_valid(setup_)) {
    co_return failure(state_->set_updater_error(UpdateErrorCode::kConfigInvalid));
  }
  auto checking = state_->set_checking();
  if (!checking) co_return app::command_failure(checking.error());

  // The job is a named local: g++ 12 destroys a lambda temporary inside a co_await twice.
  auto read_feed = [context = setup_.context, transport = setup_.transport,
                    current = checking->current_version] {
    return run_update_check(*context, transport, current, kUpdateTarget);
  };
  auto outcome = co_await app.runtime.run_blocking(std::move(read_feed));

  app::AppResult<UpdaterSnapshot> last = std::unexpected(app::AppErrorCode::kCoreUnavailable);
  if (!outcome) {
    co_return failure(state_->set_updater_error(outcome.error()));
  }
  switch (outcome->kind) {
    case CheckOutcome::Kind::kTargetMissing:
      last = state_->set_up_to_date();
      break;
    case CheckOutcome::Kind::kNoUpdate:
      last = state_->set_check_result(std::nullopt);
      break;
    case CheckOutcome::Kind::kUpdate: {
      auto offer = checked_offer(*setup_.context, std::move(*outcome->offer));
      if (!offer) co_return failure(state_->set_updater_error(offer.error()));
      CheckedUpdate checked{.version = offer->version,
                            .notes = offer->notes,
                            .offer = std::make_shared<const UpdateOffer>(std::move(*offer))};
      last = state_->set_check_result(std::move(checked));
      break;
    }
  }
  if (!last) co_return app::command_failure(last.error());
  co_return updater_snapshot_bytes(std::move(*last));
}

asio::awaitable<app::CommandResult> UpdaterCommandSet::install(app::Shell& app,
                                                               std::shared_ptr<app::AppState> host) {
  auto permit = state_->busy_lock().try_acquire();
  if (!permit) co_return failure(app::AppErrorCode::kUpdateBusy);
  if (state_->restore_required()) co_return failure(UpdateErrorCode::kRollbackFailed);
  const auto fail = [this](UpdaterError error) { return failure(state_->set_updater_error(error)); };
  if (auto valid = config_valid(setup_); !valid) co_return fail(valid.error());

  const std::filesystem::path executable = executable_of(setup_);
  const std::filesystem::path temp_folder = temp_folder_of(setup_);
  if (auto location = check_install_location(executable, temp_folder); !location) {
    co_return fail(location.error());
  }

  auto held = state_->offered_update();
  if (!held) co_return app::command_failure(held.error());
  if (!*held) co_return failure(UpdateErrorCode::kNotAvailable);
  auto checked = checked_offer(*setup_.context, **held);
  if (!checked) co_return fail(checked.error());
  UpdateOffer offer = std::move(*checked);
  offer.download_timeout = kDownloadTimeout;

  auto guard = acquire_update_exclusive(*host);
  if (!guard) co_return fail(guard.error());

  if (!state_->set_downloading()) co_return failure(app::AppErrorCode::kCoreUnavailable);
  auto fetch_package = [context = setup_.context, transport = setup_.transport, offer, state = state_] {
    return download_update(*context, transport, offer,
                           [&state](std::uint64_t chunk, std::optional<std::uint64_t> length) {
                             (void)state->add_download_progress(chunk, length);
                           });
  };
  auto package = co_await app.runtime.run_blocking(std::move(fetch_package));
  if (!package) co_return fail(package.error());

  auto progress = std::make_shared<InstallProgress>();
  auto step = std::make_shared<InstallStep>(InstallStep{
      .state = state_,
      .host = host,
      .events = &app.events,
      .offer = std::move(offer),
      .package = std::move(*package),
      .gate = InstallGate(std::move(*guard), progress),
      .permit = std::move(*permit),
      .progress = progress,
      .executable = executable,
      .temp_folder = temp_folder,
  });
  try {
    // The job's result is optional only because the runtime needs a default value for it.
    auto run_step = [step = std::move(step)]() mutable -> std::optional<UpdaterError> {
      // The step's inputs are released when the step ends, however it ends.
      auto owned = std::move(step);
      return owned->run();
    };
    const std::optional<UpdaterError> error = co_await app.runtime.run_blocking(std::move(run_step));
    co_return failure(error.value_or(app::AppErrorCode::kNativeTaskFailed));
  } catch (...) {
    // The step ended abnormally. The status must not stay "installing" (the interface would
    // keep its dialog open for ever); the gate and the busy permit went with the step's inputs,
    // except the gate when the new program is already in place.
    if (!progress->new_program_in_place.load()) {
      (void)state_->set_updater_error(app::AppErrorCode::kNativeTaskFailed);
    }
  }
  co_return failure(app::AppErrorCode::kNativeTaskFailed);
}

}  // namespace orvex::updater

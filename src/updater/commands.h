// The updater's side of the dispatcher: the three updater commands over the one UpdaterState.
// The program builds it at setup and hands it to the back end (Backend::manage_updater).
#pragma once

#include <filesystem>
#include <memory>

#include "app/app_state.h"
#include "app/updater_commands.h"
#include "config/app_context.h"
#include "updater/check.h"
#include "updater/errors.h"
#include "updater/state.h"

namespace orvex::updater {

// What the check and the installation need besides the state.
struct UpdaterSetup {
  // The application context: identifier and updater settings (endpoints, public key). Without
  // one, checks and installations are refused with "UPDATE_CONFIG_INVALID".
  std::shared_ptr<const config::AppContext> context;
  // The certificate authorities the feed and the package are checked against; the program
  // passes the API client's (empty in a release build: the system's store).
  UpdaterTransport transport;
  // The program file to replace; empty: the running program. Tests point it at a copy.
  std::filesystem::path executable;
  // The temporary folder; empty: as the system reports it.
  std::filesystem::path temp_folder;
};

// acquire_update_exclusive: the gate taken exclusively (0 -> 2^64-1), then, under the
// wallet-core mutex, the test that no wallet operation is still unfinished. Errors:
// "UPDATE_BUSY" (a shared count or another exclusive hold), "CORE_UNAVAILABLE",
// "UPDATE_PENDING_OPERATIONS"; the gate is free again after each of them.
[[nodiscard]]
UpdaterResult<app::UpdateExclusiveGuard> acquire_update_exclusive(app::AppState& host);

class UpdaterCommandSet final : public app::UpdaterCommands {
 public:
  explicit UpdaterCommandSet(std::shared_ptr<UpdaterState> state, UpdaterSetup setup = {})
      : state_(std::move(state)), setup_(std::move(setup)) {}

  // updater_state: the snapshot as JSON, or "CORE_UNAVAILABLE".
  [[nodiscard]] app::CommandResult state() override;
  // updater_check: reads the feed and records "available", "upToDate" or "error". Refused
  // with "UPDATE_ROLLBACK_FAILED", nothing changed, once the state requires a restore by hand.
  asio::awaitable<app::CommandResult> check(app::Shell& app) override;
  // updater_install: downloads and verifies the offered package, locks the wallet, backs the
  // program up, moves the new one in and restarts it. Answers only failures: on success the
  // process image is replaced. When the restart fails the old program is put back; when that
  // fails too, the state requires a restore by hand and later installations are refused.
  asio::awaitable<app::CommandResult> install(app::Shell& app, std::shared_ptr<app::AppState> host) override;

  const std::shared_ptr<UpdaterState>& updater_state() const noexcept { return state_; }

 private:
  std::shared_ptr<UpdaterState> state_;
  UpdaterSetup setup_;
};

}  // namespace orvex::updater

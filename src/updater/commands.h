// The updater's side of the dispatcher: the three updater commands over the one UpdaterState.
// The program builds it at setup and hands it to the back end (Backend::manage_updater).
#pragma once

#include <memory>

#include "app/updater_commands.h"
#include "updater/state.h"

namespace orvex::updater {

class UpdaterCommandSet final : public app::UpdaterCommands {
 public:
  explicit UpdaterCommandSet(std::shared_ptr<UpdaterState> state) : state_(std::move(state)) {}

  // updater_state: the snapshot as JSON, or "CORE_UNAVAILABLE".
  app::CommandResult state() override;
  asio::awaitable<app::CommandResult> check(app::Shell& app) override;
  asio::awaitable<app::CommandResult> install(app::Shell& app, std::shared_ptr<app::AppState> host) override;

  const std::shared_ptr<UpdaterState>& updater_state() const noexcept { return state_; }

 private:
  std::shared_ptr<UpdaterState> state_;
};

}  // namespace orvex::updater

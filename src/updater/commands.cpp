#include "updater/commands.h"

#include <utility>

#include "app/commands.h"

namespace orvex::updater {

app::CommandResult UpdaterCommandSet::state() {
  auto snapshot = state_->snapshot();
  if (!snapshot) return app::command_failure(snapshot.error());
  return updater_snapshot_bytes(std::move(*snapshot));
}

asio::awaitable<app::CommandResult> UpdaterCommandSet::check(app::Shell& /*app*/) {
  co_return app::command_not_built();
}

asio::awaitable<app::CommandResult> UpdaterCommandSet::install(app::Shell& /*app*/,
                                                               std::shared_ptr<app::AppState> /*host*/) {
  co_return app::command_not_built();
}

}  // namespace orvex::updater

// How the dispatcher reaches the three updater commands. The updater is built above this
// module, so it implements this interface and the program hands the implementation to the
// dispatcher at setup.
#pragma once

#include <memory>

#include <asio/awaitable.hpp>

#include "app/app_state.h"
#include "app/command_call.h"
#include "app/shell.h"

namespace orvex::app {

class UpdaterCommands {
 public:
  virtual ~UpdaterCommands() = default;
  // updater_state, answered inside the dispatcher: the snapshot's JSON text, or
  // "CORE_UNAVAILABLE".
  virtual CommandResult state() = 0;
  // updater_check, run as a task.
  virtual asio::awaitable<CommandResult> check(Shell& app) = 0;
  // updater_install, run as a task; `host` is the shared state (gate, wallet core).
  virtual asio::awaitable<CommandResult> install(Shell& app, std::shared_ptr<AppState> host) = 0;
};

}  // namespace orvex::app

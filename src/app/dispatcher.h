// The page's one way in: every script message goes to Backend::handle_page_message, which
// reads the envelope {"command": <name>, "args": {...}}, checks the caller's permission,
// dispatches by name and answers exactly once through the reply function.
//
// Seven commands run to the end inside the dispatcher on the main thread (wallet_state,
// wallet_lock, wallet_activity, wallet_copy_address, wallet_open_explorer, updater_state,
// wallet_confirm); the other ten are started as detached runtime tasks and answer when they end.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/command_args.h"
#include "app/command_call.h"
#include "app/shell.h"
#include "app/updater_commands.h"
#include "config/permissions.h"
#include "records/secret.h"

namespace orvex::app {

// What a command receives besides its JSON arguments: the injected `app`, `host`, `updater`.
// `host` / `updater` are never null inside a command that declares it needs them.
struct CommandContext {
  Shell& app;
  std::shared_ptr<AppState> host;
  std::shared_ptr<UpdaterCommands> updater;
  // The shared count of the update gate that the dispatcher took for a gated command (held for
  // the whole command unless the command releases it or hands it to a task); empty otherwise.
  UpdateSharedGuard gate;
};

// One message from a page.
struct PageMessage {
  std::string window_label;    // the label of the window whose page sent it
  std::string origin;          // the sending page's origin, e.g. "orvex://localhost"
  bool main_frame = false;     // sent by the window's main frame (not an embedded frame)
  records::SecretString text;  // the message text; wiped after reading
};

// One dispatched call: the name, the arguments object's raw text and the resolver.
struct CommandCall {
  std::string command;
  std::string_view args_text;  // valid until the call is dispatched (the message's buffer)
  Resolver resolver;
};

// The window events the back end hears of.
enum class WindowEvent { kCloseRequested, kFocused, kDestroyed, kOther };

class Backend {
 public:
  Backend(Shell app, config::PermissionSet permissions);

  // The managed states, registered at setup on the main thread before the window loads.
  void manage(std::shared_ptr<AppState> host) { host_ = std::move(host); }
  void manage_updater(std::shared_ptr<UpdaterCommands> updater) { updater_ = std::move(updater); }
  Shell& app() noexcept { return app_; }

  // The entry point for the toolkit's script-message handler. Main thread.
  // Takes the message (its text is wiped before this returns) and the reply function, which
  // is called exactly once, possibly later and from a runtime thread. A message from another
  // window, origin or frame than the permission set allows, or with an unreadable envelope,
  // is refused without reaching the dispatcher.
  void handle_page_message(PageMessage message, ReplyFunction reply);

  // Dispatches one permitted call by name. Returns false (and leaves the resolver unanswered)
  // for a name that is no command: the caller answers it with the shell's not-found error.
  // Main thread.
  [[nodiscard]] bool invoke_handler(CommandCall& call);

  // Called for every event of every window. Only kDestroyed acts: it supersedes work in
  // flight (action generation + 1) and locks the wallet. No update-gate count, no log-out, no
  // event. Main thread.
  void on_window_event(std::string_view window_label, WindowEvent event);

 private:
  Shell app_;
  config::PermissionSet permissions_;
  std::shared_ptr<AppState> host_;
  std::shared_ptr<UpdaterCommands> updater_;
};

}  // namespace orvex::app

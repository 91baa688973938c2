// One call from the page: how it is answered.
//
// The reply text is compact JSON: {"ok":true,"value":<reply>} or {"ok":false,"error":<error>},
// where <error> is the command's {"code": ...} or, for the shell's own refusals (unknown
// command, argument errors, permission), a JSON string. Every call is answered exactly once:
// the Resolver answers at most once, and if it is destroyed unanswered (a task ended
// abnormally, the runtime stopped) it answers the shell's "command ended abnormally".
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/errors.h"
#include "records/interface.h"

namespace orvex::app {

// Hands one reply text to the page. May be called from any thread; the program's
// implementation moves it to the main thread itself.
using ReplyFunction = std::function<void(std::string reply_text)>;

// The outcome of a command: the reply body (JSON text, "null" for none) or the error value.
using CommandResult = std::expected<std::string, records::CommandError>;

// The error side of a command result from an error code: {"code": <code>}.
inline std::unexpected<records::CommandError> command_failure(const AppError& error) {
  return std::unexpected(records::command_error(error.text()));
}

// The reply body of a command without a value.
inline constexpr std::string_view kNullReply = "null";

// The shell's own refusals (reach the page as a JSON string, not a code).
inline constexpr std::string_view kUnknownCommandMessage = "unknown command";
inline constexpr std::string_view kNotPermittedMessage = "command not allowed from this page";
inline constexpr std::string_view kInvalidMessageMessage = "invalid command message";
inline constexpr std::string_view kStateNotManagedMessage = "state not managed";
inline constexpr std::string_view kAbnormalEndMessage = "command ended abnormally";

// {"ok":true,"value":<body>}; `body` must be JSON text. Built in the body's own buffer, so a
// large reply (a snapshot with a full history) is not copied into a second allocation.
std::string success_reply(std::string body);
// {"ok":false,"error":<error value>}.
std::string failure_reply(const records::CommandError& error);
// {"ok":false,"error":"<message>"}: the shell's own refusal.
std::string shell_failure_reply(std::string_view message);

// Answers one call exactly once. Move-only.
class Resolver {
 public:
  explicit Resolver(ReplyFunction reply);
  Resolver(Resolver&&) noexcept = default;
  Resolver& operator=(Resolver&&) = delete;
  Resolver(const Resolver&) = delete;
  // Answers kAbnormalEndMessage if nothing was answered yet.
  ~Resolver();

  void resolve(std::string body);
  void reject(const records::CommandError& error);
  void reject_shell(std::string_view message);
  // resolve or reject by the result.
  void finish(CommandResult result);
  bool answered() const noexcept;

 private:
  void send(std::string text);
  struct State {
    ReplyFunction reply;
    std::atomic<bool> answered{false};
  };
  std::unique_ptr<State> state_;
};

}  // namespace orvex::app

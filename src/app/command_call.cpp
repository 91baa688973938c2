/*
 * Builds the JSON reply envelopes sent to the page, and a Resolver that sends at most one of them
 * per call. Failures carry either a command error's JSON value or a shell message written as a
 * JSON string. The answered flag is exchanged atomically, so only the first send goes out, and a
 * Resolver destroyed unanswered sends the abnormal-end failure.
 */
#include "app/command_call.h"

#include <utility>

#include "records/json.h"

namespace orvex::app {

// The body must already be serialized JSON and is spliced in unchanged; for example, the body 5
// becomes {"ok":true,"value":5}.
std::string success_reply(std::string body) {
  body.insert(0, "{\"ok\":true,\"value\":");
  body.push_back('}');
  return body;
}

std::string failure_reply(const records::CommandError& error) {
  // The error value is built by the program from its own ASCII codes, never from page text.
  return "{\"ok\":false,\"error\":" + error.value.dump() + "}";
}

std::string shell_failure_reply(std::string_view message) {
  std::string out = "{\"ok\":false,\"error\":";
  records::write_string(out, message);
  out += '}';
  return out;
}

Resolver::Resolver(ReplyFunction reply) : state_(std::make_unique<State>()) {
  state_->reply = std::move(reply);
}

Resolver::~Resolver() {
  if (state_ && !state_->answered.load()) send(shell_failure_reply(kAbnormalEndMessage));
}

void Resolver::send(std::string text) {
  if (!state_ || state_->answered.exchange(true)) return;
  if (state_->reply) state_->reply(std::move(text));
}

void Resolver::resolve(std::string body) { send(success_reply(std::move(body))); }

void Resolver::reject(const records::CommandError& error) { send(failure_reply(error)); }

void Resolver::reject_shell(std::string_view message) { send(shell_failure_reply(message)); }

void Resolver::finish(CommandResult result) {
  if (result) {
    resolve(std::move(*result));
  } else {
    reject(result.error());
  }
}

bool Resolver::answered() const noexcept { return !state_ || state_->answered.load(); }

}  // namespace orvex::app

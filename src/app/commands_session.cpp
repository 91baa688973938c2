// wallet_login and wallet_refresh: the commands that talk to the service under the network lock.
#include <optional>
#include <string>
#include <utility>

#include "api/client.h"
#include "api/paths.h"
#include "app/access_code.h"
#include "app/commands.h"
#include "app/refresh.h"
#include "core/login.h"
#include "records/json.h"
#include "records/login.h"

namespace orvex::app {

namespace {

// Both log-in bodies start in a buffer of this size; the challenge body always fits, so the
// access code in it is never left behind in a grown-out allocation.
constexpr std::size_t kLoginBodyCapacity = 128;

// {"accessCode": <code>, "address": <address>}, or {"address": <address>} without a code.
records::SecretString challenge_body(const std::optional<records::SecretString>& access_code,
                                     std::string_view address) {
  records::SecretString body;
  body.reserve(kLoginBodyCapacity);
  std::string& out = body.raw();
  out.push_back('{');
  if (access_code) records::write_string_field(out, "accessCode", access_code->view());
  records::write_string_field(out, "address", address);
  out.push_back('}');
  return body;
}

records::SecretString verify_body(const records::VerifyRequest& request) {
  std::string text;
  text.reserve(kLoginBodyCapacity);
  records::write_verify_request(request, text);
  records::SecretString body(text);
  records::wipe_string(text);
  return body;
}

// The access code was typed into a plain text field, whose text the web view keeps for input
// methods; once the log-in is answered, whichever way, the code has served and the view lets
// go of it.
class TypedTextRelease {
 public:
  explicit TypedTextRelease(platform::EventSink& events) : events_(events) {}
  TypedTextRelease(const TypedTextRelease&) = delete;
  TypedTextRelease& operator=(const TypedTextRelease&) = delete;
  ~TypedTextRelease() { events_.release_typed_text(); }

 private:
  platform::EventSink& events_;
};

}  // namespace

asio::awaitable<CommandResult> wallet_login(CommandContext ctx, CommandArgs args) {
  const TypedTextRelease release(ctx.app.events);
  auto given_code = args.optional_secret_text(ArgKey::kAccessCode);
  if (!given_code) co_return shell_argument_error(given_code.error());
  AppState& host = *ctx.host;
  auto start = begin_superseding(host);
  if (!start) co_return command_failure(start.error());
  // Held until the reply is ready: no refresh or submission talks to the service meanwhile.
  auto permit = co_await host.network_lock.acquire();

  auto ticket = begin_login_guarded(host, start->generation);
  if (!ticket) co_return command_failure(ticket.error());

  std::optional<records::SecretString> access_code;
  {
    std::optional<std::string_view> text;
    if (*given_code) text = (*given_code)->view();
    auto normalized = normalize_access_code(text);
    // The earlier session has already ended and the attempt stays open; a later log-in
    // replaces it.
    if (!normalized) {
      co_return command_failure(api::to_api_error_code(api::ServiceErrorCode::kInvalidAccessCode));
    }
    access_code = std::move(*normalized);
    given_code->reset();
  }

  const api::ApiClient& client = *host.api;
  // Requests are built as named values and moved in (the compiler rule in runtime.h).
  api::ApiRequest challenge_request{.body = challenge_body(access_code, ticket->wallet_address),
                                    .method = api::HttpMethod::kPost,
                                    .client = client,
                                    .path = std::string(api::kChallengePath),
                                    .session_token = std::nullopt};
  auto challenge = co_await api::api_request(std::move(challenge_request));
  access_code.reset();
  // Not handed to intercept_unregistered: there is no session yet that a refusal could end.
  if (!challenge) co_return command_failure(AppError(challenge.error().code));

  std::optional<records::VerifyRequest> verify;
  {
    auto guard = lock_core(host);
    if (!guard) co_return command_failure(guard.error());
    auto answered = core::answer_challenge((*guard)->core, *ticket, challenge->view());
    if (!answered) co_return command_failure(answered.error());
    verify = std::move(*answered);
  }
  challenge->clear();

  api::ApiRequest verify_request{.body = verify_body(*verify),
                                 .method = api::HttpMethod::kPost,
                                 .client = client,
                                 .path = std::string(api::kVerifyPath),
                                 .session_token = std::nullopt};
  auto session = co_await api::api_request(std::move(verify_request));
  if (!session) co_return command_failure(AppError(session.error().code));
  {
    auto guard = lock_core(host);
    if (!guard) co_return command_failure(guard.error());
    if (auto accepted = core::accept_session((*guard)->core, *ticket, session->view()); !accepted) {
      co_return command_failure(accepted.error());
    }
  }
  session->clear();

  // Still holding the permit. A failed refresh does not undo the log-in: the session stays
  // and the reply carries the refresh's code.
  const RefreshOutcome refreshed = co_await refresh_wallet(ctx.host);
  emit_wallet_state(ctx.app.events, host);
  if (refreshed) co_return command_failure(*refreshed);
  co_return snapshot_result(wallet_state_snapshot(host));
}

asio::awaitable<CommandResult> wallet_refresh(CommandContext ctx, CommandArgs /*args*/) {
  AppState& host = *ctx.host;
  auto permit = co_await host.network_lock.acquire();
  const RefreshOutcome outcome = co_await refresh_wallet(ctx.host);
  emit_wallet_state(ctx.app.events, host);
  if (outcome) co_return command_failure(*outcome);
  // Taken while the permit is still held, after the emitted snapshot: its revision is higher.
  co_return snapshot_result(wallet_state_snapshot(host));
}

}  // namespace orvex::app

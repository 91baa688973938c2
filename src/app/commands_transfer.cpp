// Product-token transfer commands: preparation (with the polling of the service's proposal),
// confirmation (with its background submission) and draft cancellation.
//
// None of them holds the wallet-core mutex across a request, an encoding, a parse or a sleep:
// the core hands out a ticket, the request goes out with the core unlocked, and the answer is
// handed back with the ticket, which the core refuses once a lock, log-out or new log-in has
// made it stale.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "api/paths.h"
#include "app/commands.h"
#include "app/refresh.h"
#include "app/submit_task.h"
#include "core/clock.h"
#include "core/orvex_transfer.h"
#include "records/json.h"
#include "records/product.h"

namespace orvex::app {

namespace {

// Pause after each answer that the service is not ready yet.
constexpr std::chrono::milliseconds kPollInterval{400};
// Polling gives up only once more than this has passed since the start (exactly this much
// still sleeps and polls again).
constexpr core::Elapsed kPollingLimit = std::chrono::seconds(25);
// First capacity of an encoded request body; the bodies are a few hundred bytes at most.
constexpr std::size_t kRequestBodyCapacity = 128;

// The request body of a record writer, handed to the request core in a buffer that is wiped
// when the core is done with it. The plain text it is first written into is released without
// a wipe: the bodies written here (prepare, submit) carry no secret.
template <class Record, class Writer>
records::SecretString encode_body(const Record& record, Writer write) {
  std::string text;
  text.reserve(kRequestBodyCapacity);
  write(record, text);
  return records::SecretString(text);
}

// The prepare answer must name the operation that was sent: an object whose member
// "operationId" is a string equal, byte for byte, to `operation_id`. Other members are ignored.
// The body is first walked by the strict reader (bounded depth, no recursion), so the parse
// that follows never meets hostile nesting; a repeated "operationId" is not guessed at.
bool echoes_operation(std::string_view body, std::string_view operation_id) {
  auto whole = records::parse_whole<std::string_view>(
      body, [](records::JsonReader& reader) { return reader.skip_value(); });
  if (!whole) return false;
  int named = 0;
  const nlohmann::json value = nlohmann::json::parse(
      body,
      [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1 && parsed == "operationId") {
          ++named;
        }
        return true;
      },
      /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object() || named != 1) return false;
  const auto member = value.find("operationId");
  return member != value.end() && member->is_string() &&
         member->get_ref<const std::string&>() == operation_id;
}

// Steps 3 to 7 of a preparation whose draft exists: the prepare request, the echo check and
// the polling. Every answer body is wiped when it goes out of scope: each not-ready poll answer
// before the next poll, the last one and then the prepare answer when the polling ends.
asio::awaitable<AppResult<records::PrepareReply>> prepare_and_poll(
    AppState& host, Timers& timers, const core::Ticket& ticket,
    const records::PrepareRequestV& request, const std::string& operation_id,
    const core::Clock& clock) {
  // Every request record and body here is a named value rather than a temporary inside the
  // co_await expression (the compiler rule in runtime.h).
  api::ApiRequest prepare_request{
      .body = encode_body(request, records::write_prepare_request_v),
      .method = api::HttpMethod::kPost,
      .client = *host.api,
      .path = std::string(api::kPreparePath),
      .session_token = ticket.bearer(),
  };
  auto prepared = co_await api::api_request(std::move(prepare_request));
  if (!prepared) co_return std::unexpected(intercept_unregistered(host, ticket, prepared.error()));
  if (!echoes_operation(prepared->view(), operation_id)) {
    co_return std::unexpected(AppError(core::WalletErrorCode::kInvalidResponse));
  }

  const core::Elapsed start = clock.elapsed();
  const std::string poll_path = api::draft_path(operation_id);
  for (;;) {
    auto answer = co_await api::api_get(*host.api, poll_path, ticket.bearer());
    if (!answer) co_return std::unexpected(intercept_unregistered(host, ticket, answer.error()));
    {
      auto guard = lock_core(host);
      if (!guard) co_return std::unexpected(guard.error());
      auto accepted =
          core::accept_orvex_draft_response((*guard)->core, ticket, operation_id, answer->view());
      if (!accepted) co_return std::unexpected(AppError(accepted.error()));
      if (accepted->has_value()) {
        records::WalletSnapshot snapshot = wallet_snapshot_locked(*guard);
        co_return records::PrepareReply{std::move(snapshot), std::move(**accepted)};
      }
    }
    if (core::elapsed_between(start, clock.elapsed()) > kPollingLimit) {
      co_return std::unexpected(AppError(api::to_api_error_code(api::ServiceErrorCode::kDraftNotReady)));
    }
    co_await timers.sleep_for(kPollInterval);
  }
}

// The clean-up after a failed preparation: the draft is dropped here and at the service. The
// local cancel's outcome is not used (the draft may be gone already), and the service's answer
// is neither reported nor allowed to end the session. Returns the preparation's answer: `error`,
// or "CORE_UNAVAILABLE" when the mutex is poisoned (no cancel of either kind then).
asio::awaitable<AppError> clean_up_preparation(AppState& host, const core::Ticket& ticket,
                                               const std::string& operation_id, AppError error) {
  {
    auto guard = lock_core(host);
    if (!guard) co_return guard.error();
    (void)core::cancel_orvex_draft((*guard)->core, operation_id);
  }
  const nlohmann::json empty_body = nlohmann::json::object();
  (void)co_await api::post_json(*host.api, api::cancel_draft_path(operation_id), empty_body,
                                ticket.bearer());
  co_return error;
}

}  // namespace

asio::awaitable<CommandResult> wallet_prepare(CommandContext ctx, CommandArgs args) {
  // The page may send the input as an object or as the array of its four fields in order.
  auto input = args.transfer_input(ArgKey::kInput);
  if (!input) co_return shell_argument_error(input.error());

  AppState& host = *ctx.host;

  std::optional<core::OrvexPreparation> preparation;
  std::shared_ptr<const core::Clock> clock;
  {
    auto guard = lock_core(host);
    if (!guard) co_return command_failure(guard.error());
    auto prepared = core::prepare_orvex_draft((*guard)->core, *input);
    if (!prepared) co_return command_failure(prepared.error());
    preparation.emplace(std::move(*prepared));
    clock = (*guard)->core.clock;
  }

  // From here on the core holds a draft for this operation id: every failure cleans it up.
  auto reply = co_await prepare_and_poll(host, ctx.app.runtime.timers(), preparation->ticket,
                                         preparation->request, preparation->operation_id, *clock);
  if (!reply) {
    co_return command_failure(co_await clean_up_preparation(
        host, preparation->ticket, preparation->operation_id, reply.error()));
  }
  co_return records::write_state_and_draft(std::move(*reply));
}

CommandResult wallet_confirm(CommandContext& ctx, const CommandArgs& args) {
  auto draft_id = args.text(ArgKey::kDraftId);
  if (!draft_id) return shell_argument_error(draft_id.error());

  AppState& host = *ctx.host;

  std::optional<core::OrvexConfirmation> confirmation;
  records::WalletSnapshot snapshot;
  {
    auto guard = lock_core(host);
    if (!guard) return command_failure(guard.error());
    // Signs, and writes the pending entry to disk before anything can be sent.
    auto confirmed = core::confirm_orvex_draft((*guard)->core, *draft_id);
    if (!confirmed) return command_failure(confirmed.error());
    confirmation.emplace(std::move(*confirmed));
    snapshot = wallet_snapshot_locked(*guard);
  }

  // The gate count moves into the task: no update installation starts until the submission,
  // its refresh and its event are over.
  ctx.app.runtime.spawn(submit_draft_task(ctx.app, std::move(confirmation->ticket),
                                          std::move(confirmation->request), std::move(*draft_id),
                                          std::move(ctx.gate), ctx.host));
  return records::wallet_state_event_bytes(std::move(snapshot));
}

asio::awaitable<void> submit_draft_task(Shell app, core::Ticket ticket,
                                        records::SubmitRequestV request, std::string draft_id,
                                        UpdateSharedGuard gate, std::shared_ptr<AppState> host) {
  {
    AsyncSemaphore::Permit permit = co_await host->network_lock.acquire();
    bool current = false;
    if (auto guard = lock_core(*host)) {
      current = core::check_orvex_ticket((*guard)->core, ticket).has_value();
    }
    // A lock, log-out or new log-in since the confirmation: nothing is sent, reported or
    // emitted, and the pending entry stays for the refreshes to follow.
    if (current) {
      api::ApiRequest submission{
          .body = encode_body(request, records::write_submit_request_v),
          .method = api::HttpMethod::kPost,
          .client = *host->api,
          .path = api::submit_draft_path(draft_id),
          .session_token = ticket.bearer(),
      };
      auto answer = co_await api::api_request(std::move(submission));
      // A refused submission is not reported as such: the refresh and the pending-transfer
      // rules decide what becomes of the entry, and the interface learns it from the state.
      if (!answer) (void)intercept_unregistered(*host, ticket, answer.error());
      (void)co_await refresh_wallet(host);
      emit_wallet_state(app.events, *host);
    }
    permit.release();
  }
  gate.release();
  host.reset();
}

asio::awaitable<CommandResult> wallet_cancel_draft(CommandContext ctx, CommandArgs args) {
  auto draft_id = args.text(ArgKey::kDraftId);
  if (!draft_id) co_return shell_argument_error(draft_id.error());

  AppState& host = *ctx.host;

  std::optional<core::Ticket> ticket;
  {
    auto guard = lock_core(host);
    if (!guard) co_return command_failure(guard.error());
    auto cancelled = core::cancel_orvex_draft((*guard)->core, *draft_id);
    if (!cancelled) co_return command_failure(cancelled.error());
    ticket.emplace(std::move(*cancelled));
  }
  {
    // The draft stays dropped locally whatever the service answers; nothing is retried.
    const nlohmann::json empty_body = nlohmann::json::object();
    auto answer = co_await api::post_json(*host.api, api::cancel_draft_path(*draft_id), empty_body,
                                          ticket->bearer());
    if (!answer) co_return command_failure(intercept_unregistered(host, *ticket, answer.error()));
  }
  auto snapshot = wallet_state_snapshot(host);
  if (!snapshot) co_return command_failure(snapshot.error());
  co_return records::wallet_state_event_bytes(std::move(*snapshot));
}

}  // namespace orvex::app

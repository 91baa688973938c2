#include "app/refresh.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "api/client.h"
#include "api/paths.h"
#include "core/orvex_refresh.h"
#include "core/orvex_transfer.h"

namespace orvex::app {

namespace {

// A pending transfer the service does not know (yet): the submission may not have arrived.
[[nodiscard]] bool is_unknown_operation(const api::ApiError& error) noexcept {
  return error.status == 404 &&
         error.code == api::to_api_error_code(api::ServiceErrorCode::kNotFound);
}

// Every end of the session (a lock, a log-out, a refused session) raises the core's generation.
// From then on the pass sends nothing more with its copy of the token: the token was for that
// session, which the log-out has ended at the service too, and the copy goes with the pass.
// Applies no idle rule: a background pass is no user activity.
std::optional<AppError> ended_session(AppState& host, const core::Ticket& ticket) {
  auto guard = lock_core(host);
  if (!guard) return guard.error();
  const core::WalletCore& core = (*guard)->core;
  if (core::is_current_ticket(core, ticket)) return std::nullopt;
  return AppError(core::is_unlocked(core) ? core::WalletErrorCode::kStaleTicket
                                          : core::WalletErrorCode::kLocked);
}

}  // namespace

asio::awaitable<RefreshOutcome> refresh_body(std::shared_ptr<AppState> host) {
  const api::ApiClient& client = *host->api;

  core::Ticket ticket;
  {
    auto guard = lock_core(*host);
    if (!guard) co_return guard.error();
    auto made = core::orvex_ticket((*guard)->core);
    if (!made) co_return AppError(made.error());
    ticket = std::move(*made);
  }

  // The three answers stay until the final hand-over; each is wiped when released.
  std::vector<records::SecretString> answers;
  answers.reserve(3);
  for (const std::string_view path : {api::kProfilePath, api::kBalancePath, api::kHistoryPath}) {
    if (auto ended = ended_session(*host, ticket)) co_return *ended;
    auto answer = co_await api::api_get(client, std::string(path), ticket.bearer());
    if (!answer) co_return intercept_unregistered(*host, ticket, answer.error());
    answers.push_back(std::move(*answer));
  }

  std::vector<std::string> pending;
  {
    auto guard = lock_core(*host);
    if (!guard) co_return guard.error();
    pending = core::pending_orvex_ids((*guard)->core, ticket);
  }

  std::vector<records::OperationV> polled;
  polled.reserve(pending.size());
  // Ids the service does not know: skipped here; the wallet core decides whether one has been
  // unknown for so long past its approval's expiry that it can never arrive.
  std::vector<std::string> unknown;
  for (const std::string& id : pending) {
    if (auto ended = ended_session(*host, ticket)) co_return *ended;
    auto answer = co_await api::api_get(client, api::operation_path(id), ticket.bearer());
    if (!answer) {
      if (is_unknown_operation(answer.error())) {
        unknown.push_back(id);
        continue;
      }
      co_return intercept_unregistered(*host, ticket, answer.error());
    }
    auto guard = lock_core(*host);
    if (!guard) co_return guard.error();
    auto operation = core::accept_orvex_operation((*guard)->core, ticket, id, answer->view());
    if (!operation) co_return AppError(operation.error());
    polled.push_back(std::move(*operation));
  }

  auto guard = lock_core(*host);
  if (!guard) co_return guard.error();
  if (auto accepted = core::accept_orvex_refresh((*guard)->core, ticket, answers[0].view(),
                                                 answers[1].view(), answers[2].view(), polled,
                                                 unknown);
      !accepted) {
    co_return AppError(accepted.error());
  }
  co_return std::nullopt;
}

asio::awaitable<RefreshOutcome> refresh_wallet(std::shared_ptr<AppState> host) {
  auto gate = acquire_update_shared(host->update_gate);
  if (!gate) co_return gate.error();
  // Read before the pass and compared under the mutex after it: a command that superseded the
  // pass meanwhile (lock, unlock, log-in, creation, import, the window closing) has already
  // changed what the outcome would describe.
  const std::uint64_t generation = host->action_generation.load();
  {
    auto guard = lock_core(*host);
    if (!guard) co_return guard.error();
  }

  const RefreshOutcome outcome = co_await refresh_body(host);

  auto guard = lock_core(*host);
  if (!guard) co_return guard.error();
  if (host->action_generation.load() == generation) {
    CoreState& core_state = **guard;
    if (outcome) {
      core_state.sync_error = std::string(outcome->text());
    } else {
      core_state.sync_error.reset();
      core_state.last_sync_at = static_cast<std::uint64_t>(core_state.core.clock->wall_millis());
    }
  }
  co_return outcome;
}

namespace {

// One turn of a background task.
using BackgroundPass = std::function<asio::awaitable<void>(const Shell& app, const std::shared_ptr<AppState>& host)>;

// Runs `pass` every `period` after the previous turn ended, forever. A turn that throws (memory
// exhausted, a desktop seam failing) ends that turn only: what it changed stays as it left it
// (a wallet-core guard it held has poisoned the mutex on the way out) and the next turn comes
// at its time. Nothing may escape, or the detached task would end for the rest of the run.
asio::awaitable<void> repeat_every(Shell app, std::shared_ptr<AppState> host,
                                   std::chrono::milliseconds period, BackgroundPass pass) {
  for (;;) {
    co_await app.runtime.timers().sleep_for(period);
    try {
      co_await pass(app, host);
    } catch (...) {
      // Dropped like any other failure of a turn: the tasks never fail.
    }
  }
}

// What the ticker remembers from one turn to the next: the wallet core's count of ended
// sessions at the previous turn. A session may end without a command (the idle rule, the
// session's expiry), and then nothing else closes the kept service connections that still hold
// its token in their buffers.
struct TickerMemory {
  std::optional<std::uint64_t> sessions_ended;
  bool close_connections = false;
};

asio::awaitable<void> state_ticker_pass(const Shell& app, const std::shared_ptr<AppState>& host,
                                        TickerMemory& memory) {
  std::optional<records::WalletSnapshot> snapshot;
  bool locked_by_idle_rule = false;
  {
    auto guard = lock_core(*host);
    if (!guard) co_return;  // poisoned: nothing is emitted
    const bool was_unlocked = core::is_unlocked((*guard)->core);
    snapshot = wallet_snapshot_locked(*guard);  // applies the idle rule
    locked_by_idle_rule = was_unlocked && !core::is_unlocked((*guard)->core);
    const std::uint64_t ended = (*guard)->core.generation;
    if (memory.sessions_ended && *memory.sessions_ended != ended) memory.close_connections = true;
    memory.sessions_ended = ended;
  }
  // Only between a log-in's, refresh's or submission's requests, so none of them opens a
  // connection again for the ended session after they were closed.
  if (memory.close_connections) {
    if (auto permit = host->network_lock.try_acquire()) {
      host->api->end_kept_connections();
      memory.close_connections = false;
    }
  }
  emit_snapshot(app.events, *snapshot);
  // A lock without a command: what was typed for the session (an access code never sent) is let
  // go of as well, once the page shows the locked wallet.
  if (locked_by_idle_rule) app.events.release_typed_text();
}

asio::awaitable<void> auto_refresh_pass(const Shell& app, const std::shared_ptr<AppState>& host) {
  // Only looked at, not emitted; it still takes a revision.
  auto snapshot = wallet_state_snapshot(*host);
  if (!snapshot || !snapshot->wallet.authenticated) co_return;
  // Never queue behind a log-in, a user's refresh or a submission: skip this turn instead.
  auto permit = host->network_lock.try_acquire();
  if (!permit) co_return;
  (void)co_await refresh_wallet(host);
  emit_wallet_state(app.events, *host);
}

}  // namespace

asio::awaitable<void> state_ticker_task(Shell app, std::shared_ptr<AppState> host) {
  auto memory = std::make_shared<TickerMemory>();
  BackgroundPass pass = [memory](const Shell& shell, const std::shared_ptr<AppState>& shared_host) {
    return state_ticker_pass(shell, shared_host, *memory);
  };
  return repeat_every(app, std::move(host), kStateTickerPeriod, std::move(pass));
}

asio::awaitable<void> auto_refresh_task(Shell app, std::shared_ptr<AppState> host) {
  return repeat_every(app, std::move(host), kAutoRefreshPeriod, BackgroundPass(&auto_refresh_pass));
}

void start_background_tasks(const Shell& app, std::shared_ptr<AppState> host) {
  // Not Runtime::spawn: that counts tasks which are expected to end, and these never do.
  asio::co_spawn(app.runtime.executor(), state_ticker_task(app, host), asio::detached);
  asio::co_spawn(app.runtime.executor(), auto_refresh_task(app, std::move(host)), asio::detached);
}

}  // namespace orvex::app

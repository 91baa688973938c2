// Keeping the interface's picture of the wallet current: one refresh pass against the service,
// the wrapper that records its outcome, and the two background tasks (the one-second
// "wallet-state" ticker and the four-second refresh while logged in). The refresh command,
// wallet_refresh, is in commands_session.cpp.
//
// Every refresh runs with the network lock held by its caller, so no log-in, other refresh or
// submission talks to the service at the same time; the wallet-core mutex is taken only for
// short steps between requests, never while one is outstanding.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "app/app_state.h"
#include "app/errors.h"
#include "app/shell.h"

namespace orvex::app {

// The outcome of a refresh: none when the pass succeeded, otherwise its error code.
using RefreshOutcome = std::optional<AppError>;

inline constexpr std::chrono::milliseconds kStateTickerPeriod = std::chrono::seconds(1);
inline constexpr std::chrono::milliseconds kAutoRefreshPeriod = std::chrono::seconds(4);

// One refresh pass: the product-token profile, balance and history, then one poll of every
// pending transfer in the order of the pending list, and one final hand-over of all answers to
// the wallet core, which is the only step that changes its product-token data. A poll answered
// 404 "NOT_FOUND" skips that transfer (the final step is told which ones); every other failure
// ends the pass with its code (a 401, or a 403 "WALLET_UNREGISTERED", ends the log-in session
// first). Nothing is retried. Emits no event and builds no snapshot. The caller holds the
// network lock.
// Errors: "CORE_UNAVAILABLE"; "LOCKED", "LOGIN_REQUIRED" (no request is made); the request's
// code; the wallet core's refusal of an answer.
asio::awaitable<RefreshOutcome> refresh_body(std::shared_ptr<AppState> host);

// Runs refresh_body under its own count of the update gate and records the outcome: syncError
// becomes the pass's code (none on success) and, on success, lastSyncAt the wall-clock time;
// neither changes when the action generation moved during the pass (a lock, unlock, log-in,
// creation, import or the window's closing superseded it). The caller holds the network lock.
// Returns the pass's outcome, also when it was not recorded.
// Errors: "UPDATE_IN_PROGRESS", "CORE_UNAVAILABLE" (nothing recorded); those of refresh_body.
asio::awaitable<RefreshOutcome> refresh_wallet(std::shared_ptr<AppState> host);

// Emits "wallet-state" every second, forever. Each tick builds a snapshot (so the idle rule and
// session expiry reach the interface without it asking). When a session ended since the
// previous tick, the API client's kept connections are closed as soon as the network lock is
// free (no log-out is sent for a session the wallet core ended by itself).
asio::awaitable<void> state_ticker_task(Shell app, std::shared_ptr<AppState> host);

// Every four seconds after the previous cycle ended, forever: refreshes and emits
// "wallet-state" when the wallet is logged in and the network lock is free at that moment (it
// never queues behind a user action; a busy or logged-out turn is skipped).
asio::awaitable<void> auto_refresh_task(Shell app, std::shared_ptr<AppState> host);

// Starts both background tasks on the app's runtime (setup calls this once). They are never
// awaited or stopped: they end with the runtime. A turn of either that throws is dropped and
// the task goes on at its next turn.
void start_background_tasks(const Shell& app, std::shared_ptr<AppState> host);

}  // namespace orvex::app

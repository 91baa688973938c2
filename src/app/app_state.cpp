/*
 * Implements the update gate's shared and exclusive holds on one atomic counter, the wallet-core
 * mutex that poisons itself when an exception escapes a holder, and the generation-checked steps
 * that commands run on the core. A superseding command first takes a shared gate count and raises
 * the action generation; its later steps lock the core and answer STALE_ACTION if another command
 * has raised the generation since. Snapshots are built under the mutex and emitted only after it
 * is released.
 */
#include "app/app_state.h"

#include <exception>
#include <string>
#include <utility>

#include "core/login.h"
#include "core/wallet_view.h"

namespace orvex::app {

// ---- The update gate ----

UpdateSharedGuard& UpdateSharedGuard::operator=(UpdateSharedGuard&& other) noexcept {
  // Without this check a self-move would release the count and then take back the pointer that
  // release had just emptied.
  if (this != &other) {
    release();
    gate_ = std::move(other.gate_);
  }
  return *this;
}

void UpdateSharedGuard::release() noexcept {
  // Moving the pointer out first makes a second release, or the destructor after an explicit
  // release, do nothing.
  if (auto gate = std::move(gate_)) gate->counter.fetch_sub(1);
}

UpdateExclusiveGuard& UpdateExclusiveGuard::operator=(UpdateExclusiveGuard&& other) noexcept {
  if (this != &other) {
    release();
    gate_ = std::move(other.gate_);
  }
  return *this;
}

void UpdateExclusiveGuard::release() noexcept {
  // Storing 0 instead of subtracting undoes the exclusive value 2^64-1 in a single step.
  if (auto gate = std::move(gate_)) gate->counter.store(0);
}

AppResult<UpdateSharedGuard> acquire_update_shared(const std::shared_ptr<UpdateGate>& gate) {
  std::uint64_t seen = gate->counter.load();
  for (;;) {
    // This bound is checked before every attempt, so shared counting stops at 2^64-2 and can never
    // produce the exclusive value.
    if (seen >= kGateLastShared) return std::unexpected(AppErrorCode::kUpdateInProgress);
    // On failure `seen` is refreshed with the value another thread left, and the bound is
    // checked again before the next attempt.
    if (gate->counter.compare_exchange_weak(seen, seen + 1)) return UpdateSharedGuard(gate);
  }
}

AppResult<UpdateExclusiveGuard> acquire_update_exclusive(const std::shared_ptr<UpdateGate>& gate) {
  std::uint64_t expected = 0;
  // The exchange succeeds only from 0: with two shared counts held, for example, the counter is 2
  // and the exchange fails without changing it.
  if (!gate->counter.compare_exchange_strong(expected, kGateExclusive)) {
    return std::unexpected(AppErrorCode::kUpdateBusy);
  }
  return UpdateExclusiveGuard(gate);
}

// ---- The wallet-core mutex ----

CoreMutex::Guard::Guard(CoreMutex& owner, std::unique_lock<std::mutex> lock) noexcept
    : owner_(&owner),
      state_(&owner.state_),
      lock_(std::move(lock)),
      exceptions_at_lock_(std::uncaught_exceptions()) {}

CoreMutex::Guard::~Guard() {
  // A moved-from guard owns no lock and must not poison anything.
  if (!lock_.owns_lock()) return;  // moved from
  // More exceptions in flight than when the mutex was taken: one is leaving the holder's scope
  // while the core may be half-changed. Nobody may trust the core again.
  if (std::uncaught_exceptions() > exceptions_at_lock_) owner_->poisoned_.store(true);
}

AppResult<CoreMutex::Guard> CoreMutex::lock() {
  std::unique_lock lock(mutex_);
  // When the mutex is poisoned, returning destroys `lock`, so the mutex is released at once.
  if (poisoned_.load()) return std::unexpected(AppErrorCode::kCoreUnavailable);
  return Guard(*this, std::move(lock));
}

// ---- Guarded operations ----

AppResult<CoreMutex::Guard> lock_core(AppState& host) { return host.core_mutex.lock(); }

records::WalletSnapshot wallet_snapshot_locked(const CoreMutex::Guard& guard) {
  CoreState& state = *guard;
  records::WalletSnapshot snapshot;
  snapshot.wallet = core::status_snapshot(state.core);
  // The revision is incremented before it is read, so the first snapshot is revision 1 and every
  // snapshot gets a new number even when nothing else changed.
  snapshot.revision = ++state.revision;
  // The stored values are cleared here, not just hidden, so a later session never inherits the
  // last sync time or error of an earlier one.
  if (!snapshot.wallet.authenticated) {
    state.last_sync_at.reset();
    state.sync_error.reset();
  }
  snapshot.last_sync_at = state.last_sync_at;
  snapshot.sync_error = state.sync_error;
  return snapshot;
}

AppResult<records::WalletSnapshot> wallet_state_snapshot(AppState& host) {
  auto guard = lock_core(host);
  if (!guard) return std::unexpected(guard.error());
  return wallet_snapshot_locked(*guard);
}

AppResult<SupersedingStart> begin_superseding(AppState& host) {
  auto gate = acquire_update_shared(host.update_gate);
  if (!gate) return std::unexpected(gate.error());
  // fetch_add returns the old value, so adding one gives this command's own value: 6 becomes 7,
  // and 7 is returned.
  const std::uint64_t generation = host.action_generation.fetch_add(1) + 1;
  return SupersedingStart{.gate = std::move(*gate), .generation = generation};
}

AppResult<core::Ticket> begin_login_guarded(AppState& host, std::uint64_t generation) {
  auto guard = lock_core(host);
  if (!guard) return std::unexpected(guard.error());
  // A command that raised the generation after this one started wins, and this step refuses
  // without touching the core.
  if (host.action_generation.load() != generation) {
    return std::unexpected(AppErrorCode::kStaleAction);
  }
  auto ticket = core::begin_login((*guard)->core);
  if (!ticket) return std::unexpected(ticket.error());
  return std::move(*ticket);
}

AppResult<core::UnlockHandle> begin_unlock_guarded(AppState& host, std::uint64_t generation) {
  auto guard = lock_core(host);
  if (!guard) return std::unexpected(guard.error());
  if (host.action_generation.load() != generation) {
    return std::unexpected(AppErrorCode::kStaleAction);
  }
  auto handle = core::begin_unlock((*guard)->core);
  if (!handle) return std::unexpected(handle.error());
  return std::move(*handle);
}

namespace {
// Only a present outcome holds key material that needs wiping.
void wipe_unlock_key(core::UnlockResult& result) noexcept {
  if (result.outcome) result.outcome->wipe();
}
}  // namespace

AppResult<records::WalletSnapshot> finish_unlock_guarded(AppState& host, std::uint64_t generation,
                                                         core::UnlockResult&& result) {
  auto guard = lock_core(host);
  if (!guard) {
    // The key is wiped on each refusal that happens before the core receives the result; once
    // finish_unlock has it, the core owns it.
    wipe_unlock_key(result);
    return std::unexpected(guard.error());
  }
  if (host.action_generation.load() != generation) {
    wipe_unlock_key(result);
    return std::unexpected(AppErrorCode::kStaleAction);
  }
  if (auto done = core::finish_unlock((*guard)->core, std::move(result)); !done) {
    return std::unexpected(done.error());
  }
  // The snapshot is built under the same hold, so it shows exactly the state finish_unlock left.
  return wallet_snapshot_locked(*guard);
}

AppError intercept_unregistered(AppState& host, const core::Ticket& ticket, const api::ApiError& error) {
  // A 401 ends the session whatever its code; a 403 ends it only with WALLET_UNREGISTERED, which
  // is compared through to_api_error_code so both sides use the same mapping.
  const bool ends_session =
      error.status == 401 ||
      (error.status == 403 && error.code == api::to_api_error_code(api::ServiceErrorCode::kWalletUnregistered));
  if (ends_session) {
    // With a poisoned mutex the session end is skipped, but the kept connections are still closed.
    if (auto guard = lock_core(host)) {
      // A rejection that belongs to an older session never ends a newer one; the core checks.
      (void)core::end_ticket_session((*guard)->core, ticket);
    }
    // The service refused the token: the connections that carried it are closed.
    host.api->end_kept_connections();
  }
  return AppError(error.code);
}

void emit_snapshot(platform::EventSink& events, const records::WalletSnapshot& snapshot) {
  std::string payload;
  payload.reserve(128);
  records::write_wallet_state_event(snapshot, payload);
  (void)events.emit(kWalletStateEvent, payload);
}

void emit_wallet_state(platform::EventSink& events, AppState& host) {
  auto snapshot = wallet_state_snapshot(host);  // the mutex is released when this returns
  // A poisoned mutex yields no snapshot, so nothing is emitted.
  if (!snapshot) return;
  emit_snapshot(events, *snapshot);
}

}  // namespace orvex::app

// The one shared record of the back end and the guards through which every command and task
// reaches the wallet core.
//
// Lock order, always: a shared count of the update gate, then (log-in, refreshes, submissions)
// the network lock, then the wallet-core mutex. Nothing takes the gate or the network lock
// while holding the wallet-core mutex, and the mutex is never held across a service request,
// a dialog, a blocking-pool job or a timer wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "api/client.h"
#include "app/async_semaphore.h"
#include "app/errors.h"
#include "core/key_lifecycle.h"
#include "core/ticket.h"
#include "core/wallet_core.h"
#include "platform/desktop.h"
#include "records/interface.h"

namespace orvex::app {

// ---- The update gate ----

// The counter's two edges: the value that means "held exclusively by an update installation",
// and the largest number of shared counts, which is one below it, so counting can never reach
// the exclusive value.
inline constexpr std::uint64_t kGateExclusive = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::uint64_t kGateLastShared = kGateExclusive - 1;

// The counter lives in its own small shared record, so a count handed to a task can outlive
// the command that took it.
struct UpdateGate {
  // 0: free; 1 .. 2^64-2: shared counts held; 2^64-1: held exclusively.
  std::atomic<std::uint64_t> counter{0};
};

// One shared count of the gate. Released (counter - 1) when destroyed or by release(), on any
// thread. Move-only.
class [[nodiscard]] UpdateSharedGuard {
 public:
  UpdateSharedGuard() = default;
  UpdateSharedGuard(UpdateSharedGuard&& other) noexcept = default;
  UpdateSharedGuard& operator=(UpdateSharedGuard&& other) noexcept;
  UpdateSharedGuard(const UpdateSharedGuard&) = delete;
  UpdateSharedGuard& operator=(const UpdateSharedGuard&) = delete;
  ~UpdateSharedGuard() { release(); }

  bool held() const noexcept { return gate_ != nullptr; }
  void release() noexcept;

 private:
  friend AppResult<UpdateSharedGuard> acquire_update_shared(const std::shared_ptr<UpdateGate>&);
  explicit UpdateSharedGuard(std::shared_ptr<UpdateGate> gate) noexcept : gate_(std::move(gate)) {}
  std::shared_ptr<UpdateGate> gate_;
};

// The exclusive hold of an update installation. Releasing stores 0. Move-only.
class [[nodiscard]] UpdateExclusiveGuard {
 public:
  UpdateExclusiveGuard() = default;
  UpdateExclusiveGuard(UpdateExclusiveGuard&& other) noexcept = default;
  UpdateExclusiveGuard& operator=(UpdateExclusiveGuard&& other) noexcept;
  UpdateExclusiveGuard(const UpdateExclusiveGuard&) = delete;
  UpdateExclusiveGuard& operator=(const UpdateExclusiveGuard&) = delete;
  ~UpdateExclusiveGuard() { release(); }

  bool held() const noexcept { return gate_ != nullptr; }
  void release() noexcept;

 private:
  friend AppResult<UpdateExclusiveGuard> acquire_update_exclusive(const std::shared_ptr<UpdateGate>&);
  explicit UpdateExclusiveGuard(std::shared_ptr<UpdateGate> gate) noexcept : gate_(std::move(gate)) {}
  std::shared_ptr<UpdateGate> gate_;
};

// Takes one shared count. Returns the guard, or "UPDATE_IN_PROGRESS" when the counter holds
// 2^64-2 or 2^64-1 (nothing changes then). Lock-free; retries only when another thread moved
// the counter in between.
AppResult<UpdateSharedGuard> acquire_update_shared(const std::shared_ptr<UpdateGate>& gate);

// Takes the gate exclusively (0 -> 2^64-1). Returns the guard, or "UPDATE_BUSY" while any
// shared count (or another exclusive hold) is held.
AppResult<UpdateExclusiveGuard> acquire_update_exclusive(const std::shared_ptr<UpdateGate>& gate);

// ---- The wallet-core mutex ----

// What the wallet-core mutex guards.
struct CoreState {
  // Time of the last successful refresh, milliseconds since the Unix epoch.
  std::optional<std::uint64_t> last_sync_at;
  core::WalletCore core;
  // Revision of the last snapshot built; the first snapshot of a process is 1.
  std::uint64_t revision = 0;
  // Error code of the last refresh.
  std::optional<std::string> sync_error;
};

// A blocking mutex with a poisoned flag. A holder that lets an exception escape while holding
// it poisons it for the rest of the run (the core may be half-changed); a poisoned mutex is
// still taken and released normally, but lock() then answers "CORE_UNAVAILABLE".
class CoreMutex {
 public:
  explicit CoreMutex(core::WalletCore core)
      : state_{.last_sync_at = std::nullopt, .core = std::move(core), .revision = 0, .sync_error = std::nullopt} {}
  CoreMutex(const CoreMutex&) = delete;
  CoreMutex& operator=(const CoreMutex&) = delete;

  class [[nodiscard]] Guard {
   public:
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    // Releases the mutex; marks it poisoned when an exception is escaping through this scope.
    ~Guard();

    CoreState& operator*() const noexcept { return *state_; }
    CoreState* operator->() const noexcept { return state_; }

   private:
    friend class CoreMutex;
    Guard(CoreMutex& owner, std::unique_lock<std::mutex> lock) noexcept;
    CoreMutex* owner_;
    CoreState* state_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;
  };

  // Blocks until the mutex is free. Returns the guard, or "CORE_UNAVAILABLE" when it is
  // poisoned (it is then released at once).
  AppResult<Guard> lock();
  bool poisoned() const noexcept { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  CoreState state_;
};

// ---- The shared application state ----

struct AppState {
  AppState(std::shared_ptr<const api::ApiClient> client, core::WalletCore core)
      : api(std::move(client)), core_mutex(std::move(core)) {}

  // The service client; read-only after creation and shared with tasks that outlive a command.
  std::shared_ptr<const api::ApiClient> api;
  std::shared_ptr<UpdateGate> update_gate = std::make_shared<UpdateGate>();
  CoreMutex core_mutex;
  // Bumped by every command that supersedes work in flight (create, import, unlock, log-in,
  // lock, the window's destruction, an update installation).
  std::atomic<std::uint64_t> action_generation{0};
  // Serialises the log-in, the refreshes and the submission tasks.
  AsyncSemaphore network_lock{1};
};

// Takes the wallet-core mutex and hands it to the caller, who releases it before any wait.
// Errors: "CORE_UNAVAILABLE".
AppResult<CoreMutex::Guard> lock_core(AppState& host);

// Builds a snapshot under a held mutex: status_snapshot (the idle rule first), revision + 1,
// and, when the view is not authenticated, clears the stored lastSyncAt and syncError for good
// and carries null for both. Cannot fail.
records::WalletSnapshot wallet_snapshot_locked(const CoreMutex::Guard& guard);

// lock_core + wallet_snapshot_locked; the mutex is released before this returns.
// Errors: "CORE_UNAVAILABLE" (nothing built, revision unchanged).
AppResult<records::WalletSnapshot> wallet_state_snapshot(AppState& host);

// The start of a command that supersedes work in flight (create, import, unlock, log-in): a
// shared count of the update gate, then the action generation raised by one, in that order.
struct SupersedingStart {
  UpdateSharedGuard gate;
  // The generation right after this command's own increment.
  std::uint64_t generation = 0;
};
// Errors: "UPDATE_IN_PROGRESS" (the generation has not moved).
AppResult<SupersedingStart> begin_superseding(AppState& host);

// The generation-checked steps. Each takes the mutex ("CORE_UNAVAILABLE"), answers
// "STALE_ACTION" when action_generation is no longer `generation` (the value the command
// recorded right after its own increment), and otherwise runs the wallet-core step and passes
// its result or error through.
AppResult<core::Ticket> begin_login_guarded(AppState& host, std::uint64_t generation);
AppResult<core::UnlockHandle> begin_unlock_guarded(AppState& host, std::uint64_t generation);
// On success also builds the snapshot under the same hold. When it refuses before the wallet
// core sees the result (poisoned, stale), the decrypted key in `result` is wiped.
AppResult<records::WalletSnapshot> finish_unlock_guarded(AppState& host, std::uint64_t generation,
                                                         core::UnlockResult&& result);

// For every failed service request of a command or refresh: on HTTP 401 (any code), or 403
// with "WALLET_UNREGISTERED", ends the ticket's session if it is still the current one (a
// poisoned mutex: nothing). Returns the error's code unchanged.
AppError intercept_unregistered(AppState& host, const core::Ticket& ticket, const api::ApiError& error);

// The names of the two events the page listens to.
inline constexpr std::string_view kWalletStateEvent = "wallet-state";
inline constexpr std::string_view kUpdaterStateEvent = "updater-state";

// Emits "wallet-state" with `snapshot` to every web view; a failed emission is ignored.
void emit_snapshot(platform::EventSink& events, const records::WalletSnapshot& snapshot);

// Builds a snapshot (revision + 1) and emits it as "wallet-state", with the mutex released
// before the emission. A poisoned mutex: nothing is emitted. Emission failures are ignored.
void emit_wallet_state(platform::EventSink& events, AppState& host);

}  // namespace orvex::app

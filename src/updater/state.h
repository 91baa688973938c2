// The updater's one shared state: what the self-updater is doing, as the interface sees it.
//
// Every change of status goes through a transition below; each one changes the record under
// the state's mutex, copies the snapshot, releases the mutex and only then publishes
// "updater-state" with that copy (a failed publication is ignored). The mutex is never held
// across input or output, while another lock is taken, or while publishing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/async_semaphore.h"
#include "app/errors.h"
#include "config/app_context.h"
#include "platform/desktop.h"
#include "updater/errors.h"

namespace orvex::updater {

// What the update check accepted (its fields are the check's business); held for the
// installation and dropped when replaced or cleared.
struct UpdateOffer;

enum class UpdaterStatus : std::uint8_t {
  kIdle,
  kChecking,
  kAvailable,
  kUpToDate,
  kDownloading,
  kInstalling,
  kError,
};
// "idle", "checking", "available", "upToDate", "downloading", "installing", "error".
[[nodiscard]] std::string_view updater_status_text(UpdaterStatus status) noexcept;

inline constexpr std::string_view kStableChannel = "stable";
inline constexpr std::string_view kBetaChannel = "beta";

// The payload of "updater-state" and the reply of the three updater commands.
struct UpdaterSnapshot {
  std::optional<std::uint64_t> downloaded;  // bytes received so far in the current download
  std::optional<std::uint64_t> total;       // the download's announced length
  std::string current_version;              // the running program's version
  std::optional<std::string> version;       // version on offer
  std::optional<std::string> notes;         // its release notes
  UpdaterStatus status = UpdaterStatus::kIdle;
  std::string_view channel = kStableChannel;
  std::optional<std::string_view> error;  // the last failure's code (with status "error")
  bool operator==(const UpdaterSnapshot&) const = default;
};

// The record behind the mutex: the snapshot's fields and the offer.
struct UpdaterRecord {
  UpdaterSnapshot fields;
  std::shared_ptr<const UpdateOffer> offered_update;
  // The new program is on disk but could not be started, and the old one could not be put
  // back: only the user can mend that, so every later check and installation is refused.
  bool restore_required = false;
};

// An accepted update as the check hands it to set_check_result.
struct CheckedUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::shared_ptr<const UpdateOffer> offer;
};

// {"status","currentVersion","channel"[,"version"][,"notes"][,"downloaded"][,"total"][,"error"]}:
// compact, keys in this order, absent keys left out (never null). Appends to `out`.
void write_updater_snapshot(const UpdaterSnapshot& snapshot, std::string& out);
// The reply body of an updater command: the snapshot written into a fresh buffer.
[[nodiscard]] std::string updater_snapshot_bytes(UpdaterSnapshot snapshot);

class UpdaterState {
 public:
  // new_updater_state: the running version and channel from the configuration (the channel of
  // update_channel_for_identifier, "stable" for an identifier it refuses); status "idle",
  // nothing optional set, no offer, the busy lock's permit free.
  UpdaterState(const config::AppContext& context, platform::EventSink& events);
  // The same from the two values (tests, and a program without a full context).
  UpdaterState(std::string current_version, std::string_view identifier, platform::EventSink& events);

  // A copy of the snapshot fields; "CORE_UNAVAILABLE" when the mutex is poisoned. Changes and
  // publishes nothing.
  [[nodiscard]] app::AppResult<UpdaterSnapshot> snapshot() const;
  // The offer held for an installation (none when there is none); "CORE_UNAVAILABLE".
  [[nodiscard]] app::AppResult<std::shared_ptr<const UpdateOffer>> offered_update() const;

  // Transitions: each returns the new snapshot (set_updater_error: its code as the error), or
  // "CORE_UNAVAILABLE" when the mutex is poisoned (nothing changes, nothing is published).
  [[nodiscard]] app::AppResult<UpdaterSnapshot> set_checking();
  [[nodiscard]]
  app::AppResult<UpdaterSnapshot> set_check_result(std::optional<CheckedUpdate> update);
  [[nodiscard]] app::AppResult<UpdaterSnapshot> set_up_to_date();
  [[nodiscard]] app::AppResult<UpdaterSnapshot> set_downloading();
  [[nodiscard]]
  app::AppResult<UpdaterSnapshot> add_download_progress(std::uint64_t chunk,
                                                        std::optional<std::uint64_t> length);
  [[nodiscard]] app::AppResult<UpdaterSnapshot> set_installing();
  // Status "error" with the error's code. Returns the error to end the command with: `error`,
  // or "CORE_UNAVAILABLE" when the mutex is poisoned (nothing changes then).
  UpdaterError set_updater_error(UpdaterError error);
  // A restart into the new program failed and so did putting the old one back: status "error"
  // with "UPDATE_ROLLBACK_FAILED", the offer dropped, and restore_required() true for the rest
  // of the process. Returns that code, or "CORE_UNAVAILABLE" (nothing changes then).
  UpdaterError set_restore_required();
  // True once set_restore_required succeeded; the check and the installation are then refused
  // with "UPDATE_ROLLBACK_FAILED" before they change anything. False when the mutex is poisoned
  // (the transitions report that themselves).
  [[nodiscard]] bool restore_required() const;

  // The general transition the named ones are built on: applies `change` to the record under
  // the mutex, copies the snapshot, releases, publishes. An exception escaping `change` poisons
  // the mutex for good (the record may be half-changed) and propagates.
  [[nodiscard]]
  app::AppResult<UpdaterSnapshot> transition(const std::function<void(UpdaterRecord&)>& change);

  // Taken with try_acquire only, by the check and the installation for their whole run.
  app::AsyncSemaphore& busy_lock() noexcept { return busy_lock_; }

 private:
  void publish(const UpdaterSnapshot& snapshot);

  platform::EventSink& events_;
  mutable std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  UpdaterRecord record_;
  app::AsyncSemaphore busy_lock_{1};
};

}  // namespace orvex::updater

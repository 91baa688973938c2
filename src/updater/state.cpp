/*
 * Keeps the updater's status record behind one mutex and turns each change into a published JSON
 * snapshot. Each named setter hands a lambda to transition, which edits the record under the lock,
 * copies the snapshot fields out, drops the lock and then emits that copy through the event sink
 * as text from write_updater_snapshot. The readers snapshot, offered_update and restore_required
 * take the same lock and copy out. Once a lambda throws, poisoned_ stays set, and every later read
 * or transition answers kCoreUnavailable without touching the record.
 */
#include "updater/state.h"

#include <exception>
#include <utility>

#include "app/app_state.h"
#include "config/semver.h"
#include "records/json.h"
#include "updater/check.h"
#include "updater/errors.h"

namespace orvex::updater {

std::string_view updater_status_text(UpdaterStatus status) noexcept {
  switch (status) {
    case UpdaterStatus::kIdle: return "idle";
    case UpdaterStatus::kChecking: return "checking";
    case UpdaterStatus::kAvailable: return "available";
    case UpdaterStatus::kUpToDate: return "upToDate";
    case UpdaterStatus::kDownloading: return "downloading";
    case UpdaterStatus::kInstalling: return "installing";
    case UpdaterStatus::kError: return "error";
  }
  // Reached only for a value outside the seven enumerators, such as one cast from a stray integer;
  // it is reported as "error".
  return "error";
}

void write_updater_snapshot(const UpdaterSnapshot& s, std::string& out) {
  out += '{';
  records::write_string_field(out, "status", updater_status_text(s.status));
  records::write_string_field(out, "currentVersion", s.current_version);
  records::write_string_field(out, "channel", s.channel);
  // Each optional is written when it holds a value, even an empty one: right after
  // set_downloading, downloaded holds 0 and comes out as "downloaded":0, while an empty notes
  // string still gives "notes":"".
  if (s.version) records::write_string_field(out, "version", *s.version);
  if (s.notes) records::write_string_field(out, "notes", *s.notes);
  if (s.downloaded) records::write_u64_field(out, "downloaded", *s.downloaded);
  if (s.total) records::write_u64_field(out, "total", *s.total);
  if (s.error) records::write_string_field(out, "error", *s.error);
  out += '}';
}

// The reserve is only a first guess; longer notes make the string grow as usual.
std::string updater_snapshot_bytes(UpdaterSnapshot snapshot) {
  std::string out;
  out.reserve(128);
  write_updater_snapshot(snapshot, out);
  return out;
}

UpdaterState::UpdaterState(const config::AppContext& context, platform::EventSink& events)
    : UpdaterState(config::semver_text(context.package.version), context.identity.identifier, events) {}

UpdaterState::UpdaterState(std::string current_version, std::string_view identifier,
                           platform::EventSink& events)
    : events_(events) {
  // The version is moved in before the channel lookup, and every optional field starts empty, so a
  // fresh snapshot writes only the three fixed keys.
  record_.fields.current_version = std::move(current_version);
  // Until the configuration test refuses it, an unknown identifier shows the stable channel.
  record_.fields.channel = update_channel_for_identifier(identifier).value_or(kStableChannel);
}

app::AppResult<UpdaterSnapshot> UpdaterState::snapshot() const {
  std::lock_guard lock(mutex_);
  if (poisoned_) return std::unexpected(app::AppErrorCode::kCoreUnavailable);
  return record_.fields;
}

app::AppResult<std::shared_ptr<const UpdateOffer>> UpdaterState::offered_update() const {
  std::lock_guard lock(mutex_);
  if (poisoned_) return std::unexpected(app::AppErrorCode::kCoreUnavailable);
  return record_.offered_update;
}

app::AppResult<UpdaterSnapshot> UpdaterState::transition(const std::function<void(UpdaterRecord&)>& change) {
  UpdaterSnapshot copy;
  {
    std::lock_guard lock(mutex_);
    if (poisoned_) return std::unexpected(app::AppErrorCode::kCoreUnavailable);
    try {
      change(record_);
      copy = record_.fields;
    } catch (...) {
      // The flag is set before rethrowing because the lambda may have left the record
      // half-changed; the lock_guard still releases the mutex while the exception unwinds.
      poisoned_ = true;
      throw;
    }
  }
  // Publishing happens after the lock's scope has closed, so an event handler that calls
  // snapshot() or another transition does not block on this mutex.
  publish(copy);
  return copy;
}

void UpdaterState::publish(const UpdaterSnapshot& snapshot) {
  std::string payload;
  payload.reserve(128);
  write_updater_snapshot(snapshot, payload);
  (void)events_.emit(app::kUpdaterStateEvent, payload);
}

app::AppResult<UpdaterSnapshot> UpdaterState::set_checking() {
  // Clearing the offer here means an installation started after a new check has begun finds no
  // offer to install.
  return transition([](UpdaterRecord& r) {
    r.fields.status = UpdaterStatus::kChecking;
    r.fields.error.reset();
    r.fields.version.reset();
    r.fields.notes.reset();
    r.fields.downloaded.reset();
    r.fields.total.reset();
    r.offered_update.reset();
  });
}

// Only status, version, notes and the offer change; downloaded, total and error are left as they
// were.
app::AppResult<UpdaterSnapshot> UpdaterState::set_check_result(std::optional<CheckedUpdate> update) {
  return transition([&](UpdaterRecord& r) {
    if (update) {
      r.fields.status = UpdaterStatus::kAvailable;
      r.fields.version = std::move(update->version);
      r.fields.notes = std::move(update->notes);
      r.offered_update = std::move(update->offer);
    } else {
      r.fields.status = UpdaterStatus::kUpToDate;
      r.fields.version.reset();
      r.fields.notes.reset();
      r.offered_update.reset();
    }
  });
}

app::AppResult<UpdaterSnapshot> UpdaterState::set_up_to_date() { return set_check_result(std::nullopt); }

app::AppResult<UpdaterSnapshot> UpdaterState::set_downloading() {
  return transition([](UpdaterRecord& r) {
    r.fields.status = UpdaterStatus::kDownloading;
    r.fields.error.reset();
    // Zero rather than empty, so the first snapshot of a download already carries "downloaded":0;
    // total is cleared until a chunk reports a length.
    r.fields.downloaded = 0;
    r.fields.total.reset();
  });
}

app::AppResult<UpdaterSnapshot> UpdaterState::add_download_progress(std::uint64_t chunk,
                                                                    std::optional<std::uint64_t> length) {
  return transition([&](UpdaterRecord& r) {
    // Chunks add up: 100, 200 and 50 give 350. total is replaced by each call's length, so a call
    // without a length drops "total" from the snapshot.
    r.fields.downloaded = r.fields.downloaded.value_or(0) + chunk;
    r.fields.total = length;
  });
}

app::AppResult<UpdaterSnapshot> UpdaterState::set_installing() {
  // Only the status changes; version, notes and the download counts stay visible during
  // installation.
  return transition([](UpdaterRecord& r) { r.fields.status = UpdaterStatus::kInstalling; });
}

UpdaterError UpdaterState::set_updater_error(UpdaterError error) {
  auto done = transition([&](UpdaterRecord& r) {
    r.fields.status = UpdaterStatus::kError;
    // The offer, version and notes are kept, so the installation can be tried again after this
    // error.
    r.fields.error = error.text();
  });
  // A poisoned state turns into "CORE_UNAVAILABLE", which the caller returns in place of the error
  // it passed in.
  if (!done) return done.error();
  return error;
}

UpdaterError UpdaterState::set_restore_required() {
  const UpdaterError error = UpdateErrorCode::kRollbackFailed;
  auto done = transition([&](UpdaterRecord& r) {
    r.fields.status = UpdaterStatus::kError;
    r.fields.error = error.text();
    r.offered_update.reset();
    // No transition clears this flag, so it lasts as long as this object.
    r.restore_required = true;
  });
  if (!done) return done.error();
  return error;
}

bool UpdaterState::restore_required() const {
  std::lock_guard lock(mutex_);
  // A poisoned state reads as false here; the transition the caller runs next reports the
  // poisoning.
  return !poisoned_ && record_.restore_required;
}

}  // namespace orvex::updater

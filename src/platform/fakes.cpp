/*
 * Recording fakes of the desktop interfaces for tests. Each fake guards its state with its own
 * mutex, so a test thread can read what runtime threads recorded. The event sink and the file
 * dialogs also signal a condition variable, so a test can wait for an event count or an open
 * dialog. Setting failing changes what a call returns but still records the call; the clipboard,
 * however, then counts only the attempt and stores no text.
 */
#include "platform/fakes.h"

#include <utility>

namespace orvex::platform::testing {

bool FakeEventSink::emit(std::string_view event, std::string_view payload_json) {
  std::lock_guard lock(mutex_);
  // Recorded even when failing, so a test still sees deliveries whose result the caller ignored.
  events_.push_back({std::string(event), std::string(payload_json)});
  changed_.notify_all();
  return !failing_;
}

void FakeEventSink::release_typed_text() {
  std::lock_guard lock(mutex_);
  ++typed_text_releases_;
}

std::size_t FakeEventSink::typed_text_releases() const {
  std::lock_guard lock(mutex_);
  return typed_text_releases_;
}

void FakeEventSink::set_failing(bool failing) {
  std::lock_guard lock(mutex_);
  failing_ = failing;
}

std::vector<RecordedEvent> FakeEventSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<RecordedEvent> FakeEventSink::events_named(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedEvent> out;
  for (const auto& e : events_) {
    if (e.name == name) out.push_back(e);
  }
  return out;
}

std::size_t FakeEventSink::count() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

bool FakeEventSink::wait_for_count(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // Returns false when fewer than n events have arrived within limit. The predicate also counts
  // events emitted before the wait began and guards against spurious wakeups.
  return changed_.wait_for(lock, limit, [&] { return events_.size() >= n; });
}

bool FakeClipboard::set_text(std::string_view utf8_text) {
  std::lock_guard lock(mutex_);
  ++attempts_;
  if (failing_) return false;
  texts_.emplace_back(utf8_text);
  return true;
}

void FakeClipboard::set_failing(bool failing) {
  std::lock_guard lock(mutex_);
  failing_ = failing;
}

std::vector<std::string> FakeClipboard::texts() const {
  std::lock_guard lock(mutex_);
  return texts_;
}

std::size_t FakeClipboard::attempts() const {
  std::lock_guard lock(mutex_);
  return attempts_;
}

bool FakeLinkOpener::open_url(std::string_view url) {
  std::lock_guard lock(mutex_);
  urls_.emplace_back(url);
  return !failing_;
}

void FakeLinkOpener::set_failing(bool failing) {
  std::lock_guard lock(mutex_);
  failing_ = failing;
}

std::vector<std::string> FakeLinkOpener::urls() const {
  std::lock_guard lock(mutex_);
  return urls_;
}

void FakeFileDialogs::show(FileDialogRequest request, std::function<void(FileDialogAnswer)> done) {
  std::lock_guard lock(mutex_);
  // requests_ keeps every request ever shown, while open_ holds only those still waiting for an
  // answer, oldest first.
  requests_.push_back(request);
  open_.push_back({std::move(request), std::move(done)});
  changed_.notify_all();
}

bool FakeFileDialogs::wait_for_open(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return !open_.empty(); });
}

std::optional<FileDialogRequest> FakeFileDialogs::open_request() const {
  std::lock_guard lock(mutex_);
  if (open_.empty()) return std::nullopt;
  // Peeks at the oldest open dialog without answering it.
  return open_.front().request;
}

bool FakeFileDialogs::answer(FileDialogAnswer answer) {
  std::function<void(FileDialogAnswer)> done;
  {
    std::lock_guard lock(mutex_);
    if (open_.empty()) return false;
    done = std::move(open_.front().done);
    open_.pop_front();
  }
  // Called outside the lock: the completion may resume a task that shows the next dialog.
  done(std::move(answer));
  return true;
}

// Destroys the oldest pending completion without calling it, which the FileDialogs contract treats
// as kFailed. Returns false when no dialog is open.
bool FakeFileDialogs::drop() {
  std::function<void(FileDialogAnswer)> done;
  {
    std::lock_guard lock(mutex_);
    if (open_.empty()) return false;
    done = std::move(open_.front().done);
    open_.pop_front();
  }
  done = nullptr;  // released without an answer, outside the lock
  return true;
}

std::vector<FileDialogRequest> FakeFileDialogs::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace orvex::platform::testing

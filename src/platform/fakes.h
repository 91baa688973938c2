// In-memory stand-ins for the desktop seams, for tests: each records what it receives, can be
// told to fail, and lets a test wait for what it expects without sleeping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"

namespace orvex::platform::testing {

struct RecordedEvent {
  std::string name;
  std::string payload;
};

// Records every event. Safe from any thread.
class FakeEventSink final : public EventSink {
 public:
  [[nodiscard]] bool emit(std::string_view event, std::string_view payload_json) override;
  void release_typed_text() override;

  // Further emissions report failure (they are still recorded, as the page may have seen them).
  void set_failing(bool failing);
  std::vector<RecordedEvent> events() const;
  std::vector<RecordedEvent> events_named(std::string_view name) const;
  std::size_t count() const;
  // How often the web views were asked to let go of typed text.
  std::size_t typed_text_releases() const;
  // Waits until at least `n` events have been emitted in total; false after `limit`.
  [[nodiscard]]
  bool wait_for_count(std::size_t n,
                                    std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
  std::size_t typed_text_releases_ = 0;
  bool failing_ = false;
};

// Records every text set; answers from a script (success by default).
class FakeClipboard final : public Clipboard {
 public:
  [[nodiscard]] bool set_text(std::string_view utf8_text) override;
  void set_failing(bool failing);
  std::vector<std::string> texts() const;  // texts successfully set, in order
  std::size_t attempts() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
  std::size_t attempts_ = 0;
  bool failing_ = false;
};

// Records every URL it is asked to open.
class FakeLinkOpener final : public LinkOpener {
 public:
  [[nodiscard]] bool open_url(std::string_view url) override;
  void set_failing(bool failing);
  std::vector<std::string> urls() const;  // every URL asked for, also the failed ones

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> urls_;
  bool failing_ = false;
};

// Holds every dialog request until the test answers it, so a test can act while a dialog is
// "open" (lock the wallet, start an update) and then answer.
class FakeFileDialogs final : public FileDialogs {
 public:
  void show(FileDialogRequest request, std::function<void(FileDialogAnswer)> done) override;

  // Waits until a dialog is open (shown and not yet answered); false after `limit`.
  [[nodiscard]]
  bool wait_for_open(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // The oldest open dialog's request, if any.
  [[nodiscard]] std::optional<FileDialogRequest> open_request() const;
  // Answers the oldest open dialog; false when none is open.
  [[nodiscard]] bool answer(FileDialogAnswer answer);
  // Drops the oldest open dialog's completion without calling it (the channel closes).
  [[nodiscard]] bool drop();
  std::vector<FileDialogRequest> requests() const;  // every request ever shown

 private:
  struct Open {
    FileDialogRequest request;
    std::function<void(FileDialogAnswer)> done;
  };
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Open> open_;
  std::vector<FileDialogRequest> requests_;
};

}  // namespace orvex::platform::testing

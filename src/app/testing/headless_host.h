// The back end without a window, for tests: AppState over a real wallet core in a scratch
// folder, the real runtime, the recording fakes of the desktop seams and an API client pointed
// at a given base URL and CA file. Commands are called by name with JSON argument text, through
// the same entry point and envelope as the page uses, and each call's answers are recorded so a
// test can check that it was answered exactly once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/dispatcher.h"
#include "app/runtime.h"
#include "app/timers.h"
#include "core/clock.h"
#include "platform/fakes.h"
#include "storage/files_test_support.h"

namespace orvex::app::testing {

// The answers one call received. Shared with the reply function, which may run on any thread.
class PendingReply {
 public:
  // Waits (on a condition) for the first answer; throws std::runtime_error after `limit`.
  std::string wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  // Every answer so far (a correct back end gives exactly one).
  std::vector<std::string> answers() const;
  void record(std::string text);

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> answers_;
};

// One parsed reply {"ok":..,"value"|"error":..}.
struct Reply {
  std::string text;
  nlohmann::json json;
  [[nodiscard]] bool ok() const { return json.at("ok").get<bool>(); }
  const nlohmann::json& value() const { return json.at("value"); }
  const nlohmann::json& error() const { return json.at("error"); }
  // The error's "code", or "" when the error is not a {"code": ...} object.
  std::string code() const;
};

struct HeadlessOptions {
  // Where the API client sends requests (tests: a loopback server) and the CA it trusts.
  std::string base_url = "https://127.0.0.1:9";
  std::string ca_file;
  // The wallet core's clock; a system clock when none.
  std::shared_ptr<const core::Clock> clock;
  // The runtime's timers; real ones when none.
  std::shared_ptr<Timers> timers;
  unsigned threads = 3;
};

// Options with only the wallet core's clock / the runtime's timers set.
inline HeadlessOptions with_clock(std::shared_ptr<const core::Clock> clock) {
  HeadlessOptions options;
  options.clock = std::move(clock);
  return options;
}
inline HeadlessOptions with_timers(std::shared_ptr<Timers> timers) {
  HeadlessOptions options;
  options.timers = std::move(timers);
  return options;
}

class HeadlessHost {
 public:
  explicit HeadlessHost(HeadlessOptions options = {});
  // The same on the application-data folder `folder`, which outlives the harness: a test that
  // starts the program again on the data a run left behind.
  HeadlessHost(HeadlessOptions options, std::filesystem::path folder);
  // Waits for the runtime's tasks to end, then stops it.
  ~HeadlessHost();
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  // Sends {"command": <command>, "args": <args_json>} from the main window's main frame on
  // the page origin, and waits for the answer.
  Reply call(std::string_view command, std::string_view args_json = "{}");
  // The same without waiting: the caller waits on the returned reply.
  std::shared_ptr<PendingReply> call_async(std::string_view command, std::string_view args_json = "{}");
  // Sends any message text from any window/origin/frame.
  std::shared_ptr<PendingReply> send(std::string text, std::string window_label = "main",
                                     std::string origin = "orvex://localhost", bool main_frame = true);

  // Runs `f` on the wallet core under its mutex (fixtures: install a key, start a session).
  void with_core(const std::function<void(CoreState&)>& f);

  // The shared application state, named `host` as everywhere in the back end.
  AppState& host() { return *host_; }
  const std::shared_ptr<AppState>& shared_host() { return host_; }
  Backend& backend() { return *backend_; }
  Runtime& runtime() { return *runtime_; }
  const std::filesystem::path& folder() const { return data_folder_; }

  platform::testing::FakeEventSink events;
  platform::testing::FakeClipboard clipboard;
  platform::testing::FakeLinkOpener links;
  platform::testing::FakeFileDialogs dialogs;

 private:
  storage::testing::ScratchFolder folder_;
  std::filesystem::path data_folder_;
  std::unique_ptr<Runtime> runtime_;
  std::shared_ptr<AppState> host_;
  std::unique_ptr<Backend> backend_;
};

// Parses a reply text; a reply that is not of the reply shape fails the calling test.
Reply parse_reply(std::string text);

}  // namespace orvex::app::testing

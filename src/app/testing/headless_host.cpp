/*
 * Implements the test harness. Each command goes in as page-message text through
 * Backend::handle_page_message, and its reply callback records every answer into a PendingReply
 * that the caller can block on. The constructor builds the runtime, API client, wallet core and
 * AppState in that order because each step needs the earlier ones, then gives the Backend a Shell
 * over the runtime and the recording fakes. The destructor drains the runtime before tearing down
 * the backend, the state and the runtime in turn.
 */
#include "app/testing/headless_host.h"

#include <stdexcept>
#include <utility>

#include "config/app_context.h"
#include "config/permissions.h"
#include "core/wallet_core.h"
#include "records/json.h"

namespace orvex::app::testing {

std::string PendingReply::wait(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The predicate form rechecks after every wake-up. An answer recorded before wait() was called
  // is therefore seen at once, and a spurious wake-up on an empty list keeps waiting.
  if (!changed_.wait_for(lock, limit, [&] { return !answers_.empty(); })) {
    throw std::runtime_error("no answer to the command in time");
  }
  // Only the first answer is returned; a second answer from a faulty back end is visible only
  // through answers().
  return answers_.front();
}

std::vector<std::string> PendingReply::answers() const {
  std::lock_guard lock(mutex_);
  return answers_;
}

void PendingReply::record(std::string text) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(text));
  // The notify happens while the mutex is still held, so a waiter cannot check the list between
  // the push and the wake-up and miss it.
  changed_.notify_all();
}

std::string Reply::code() const {
  // at() throws nlohmann's out_of_range for an ok reply, which has no "error" key.
  const auto& e = json.at("error");
  if (e.is_object() && e.contains("code") && e.at("code").is_string()) return e.at("code").get<std::string>();
  return "";
}

Reply parse_reply(std::string text) {
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // The reply must have exactly two keys. "ok" must be a boolean, and the second key must be
  // "value" when ok is true or "error" when it is false. For example, {"ok":true,"error":1} fails
  // because "value" is missing, and {"ok":false,"error":{},"x":1} fails because it has three keys.
  if (json.is_discarded() || !json.is_object() || !json.contains("ok") || !json.at("ok").is_boolean() ||
      json.size() != 2 || !json.contains(json.at("ok").get<bool>() ? "value" : "error")) {
    throw std::runtime_error("reply is not {\"ok\":...,\"value\"|\"error\":...}");
  }
  return Reply{std::move(text), std::move(json)};
}

HeadlessHost::HeadlessHost(HeadlessOptions options) : HeadlessHost(std::move(options), {}) {}

HeadlessHost::HeadlessHost(HeadlessOptions options, std::filesystem::path folder) {
  runtime_ = std::make_unique<Runtime>(RuntimeOptions{
      .threads = options.threads, .blocking_threads = 2, .timers = std::move(options.timers)});
  auto client = api::ApiClient::create({.base_url = options.base_url, .ca_file = options.ca_file});
  if (!client) throw std::runtime_error("the API client cannot be built");
  auto clock = options.clock ? std::move(options.clock) : core::make_system_clock();
  // With no folder given, the harness's own scratch folder is used; a given folder is used as is.
  data_folder_ = folder.empty() ? folder_.path() : std::move(folder);
  auto core = core::open_wallet_core_with_clock(data_folder_, std::move(clock));
  // The core's error text is copied into the exception message so a failing fixture shows why the
  // open failed.
  if (!core) throw std::runtime_error("open failed: " + std::string(core.error().text()));
  host_ = std::make_shared<AppState>(std::shared_ptr<const api::ApiClient>(std::move(*client)),
                                     std::move(*core));
  // The Shell holds references to *runtime_ and to the fake members, so all of them must outlive
  // backend_.
  backend_ = std::make_unique<Backend>(Shell{*runtime_, events, clipboard, links, dialogs},
                                       config::wallet_permissions());
  backend_->manage(host_);
}

HeadlessHost::~HeadlessHost() {
  (void)runtime_->wait_idle();
  backend_.reset();
  host_.reset();
  runtime_.reset();
}

std::shared_ptr<PendingReply> HeadlessHost::send(std::string text, std::string window_label,
                                                 std::string origin, bool main_frame) {
  // The reply callback captures this shared_ptr, so answers are still recorded after the caller
  // drops its handle.
  auto pending = std::make_shared<PendingReply>();
  PageMessage message{std::move(window_label), std::move(origin), main_frame,
                      records::SecretString(text)};
  // The plain copy is wiped once the text is inside a SecretString, so argument text such as a
  // password does not linger in this buffer.
  records::wipe_string(text);
  backend_->handle_page_message(std::move(message),
                                [pending](std::string reply) { pending->record(std::move(reply)); });
  return pending;
}

// args_json is spliced in unchecked, so it must already be valid JSON text. With the default "{}",
// the envelope ends in ,"args":{}}.
std::shared_ptr<PendingReply> HeadlessHost::call_async(std::string_view command, std::string_view args_json) {
  std::string text = "{\"command\":";
  records::write_string(text, command);
  text += ",\"args\":";
  text += args_json;
  text += '}';
  return send(std::move(text));
}

Reply HeadlessHost::call(std::string_view command, std::string_view args_json) {
  // Blocks for wait()'s default limit of 30 seconds; throws if no answer arrives or if the first
  // answer is not of the reply shape.
  return parse_reply(call_async(command, args_json)->wait());
}

void HeadlessHost::with_core(const std::function<void(CoreState&)>& f) {
  auto guard = lock_core(*host_);
  // The guard is falsy only when the mutex is poisoned. Otherwise f runs with the core mutex held
  // until it returns.
  if (!guard) throw std::runtime_error("the wallet-core mutex is poisoned");
  f(**guard);
}

}  // namespace orvex::app::testing

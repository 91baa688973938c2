// The reference service (tests/service/server.mjs) as a child process of a test.
//
// The constructor starts `node server.mjs --port 0 --state-dir <fresh private folder>` with the
// log-in host this build's wallet signs for, and returns once the service has printed its ready
// line (no sleeps: it blocks on the child's output, for 60 s at most). The service listens on
// 127.0.0.1 only: HTTPS for the wallet at base_url(), with a certificate authority made for this
// run in ca_file(), and a plain-HTTP control interface that only this object (which holds the
// run's control key) can use. The destructor stops the child and removes its folder; the child
// also stops by itself when this process dies, because its standard input then closes.
//
// Headless tests build their ApiClient with base_url() and ca_file().
//
//   orvex::testing::ReferenceService service;
//   service.fund(address, {"50000"});
//   auto client = orvex::api::ApiClient::create({service.base_url(), service.ca_file()});
//
// Every control call throws std::runtime_error when the service refuses it (a broken test).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::testing {

// The host the wallet of this build names in its log-in message (the build's service host).
std::string_view build_login_host();

struct ReferenceServiceOptions {
  // The host the service writes into log-in messages; the build's by default.
  std::string login_host = std::string(build_login_host());
  // Access codes that let an unregistered wallet log in; one fresh code when empty.
  std::vector<std::string> access_codes;
  // The HTTPS port on 127.0.0.1; 0 for any free port. A test of the real program, whose build
  // names the service's origin, gives that origin's port.
  std::uint16_t port = 0;
  // Where the service writes its authority ("ca.pem") and keys; a build's ORVEX_TEST_CA_FILE
  // names "<state_dir>/ca.pem". Empty: a fresh private folder, removed with this object.
  std::string state_dir;
};

class ReferenceService {
 public:
  ReferenceService() : ReferenceService(ReferenceServiceOptions{}) {}
  explicit ReferenceService(ReferenceServiceOptions options);
  ~ReferenceService();
  ReferenceService(const ReferenceService&) = delete;
  ReferenceService& operator=(const ReferenceService&) = delete;

  // "https://127.0.0.1:<port>", no trailing slash.
  const std::string& base_url() const { return base_url_; }
  // The PEM file of this run's certificate authority.
  const std::string& ca_file() const { return ca_file_; }
  // The host named in the log-in messages.
  const std::string& login_host() const { return login_host_; }
  // The first valid access code (32 lowercase hexadecimal digits unless the options named one).
  const std::string& access_code() const { return access_code_; }

  // ---- control ----
  // Forgets everything: wallets, coins, sessions, drafts, operations, faults, the request log.
  // `options` may hold "accessCodes" (list) and "schedule" (as set_schedule takes it).
  void reset(const nlohmann::json& options = nlohmann::json::object());
  // Gives `address` (lowercase) one new coin per amount (base units as decimal text); returns
  // the new coins' salts.
  std::vector<std::string> fund(std::string_view address, const std::vector<std::string>& amounts);
  // A registered wallet logs in without an access code; an unregistered one with a session
  // gets 403 "WALLET_UNREGISTERED" on every product-token request.
  void register_wallet(std::string_view address);
  void unregister_wallet(std::string_view address);
  void set_access_codes(const std::vector<std::string>& codes);
  // The service answers prepare with 403 "RECIPIENT_FORBIDDEN" for this recipient.
  void forbid_recipient(std::string_view address);
  // Keys (any subset): "draftPolls" (polls answered "not ready" first), "challengeSeconds"
  // (proposal validity, at most 180), "queuedRefreshes", "submittedRefreshes" (refreshes of the
  // sender, counted by its profile reads, that an operation stays "queued", then "submitted"),
  // "outcome" ("confirmed"/"failed"), "failureCode", "manual" (move only through
  // advance_operation). Applies to drafts prepared and operations submitted afterwards.
  void set_schedule(const nlohmann::json& schedule);
  // Moves an operation to "submitted", "confirmed" or "failed" now.
  void advance_operation(std::string_view operation_id, std::string_view status,
                         std::optional<std::string_view> failure_code = std::nullopt);
  // Ends the sessions of `address` (all sessions when none): their next request gets 401.
  void expire_sessions(std::optional<std::string_view> address = std::nullopt);
  // The next `count` requests whose path equals `path` (or starts with it when it ends in '*'),
  // and whose method is `method` when given, get `fault` instead of (or on top of) the normal
  // answer. Faults by "kind":
  //   {"kind":"status","status":N,"body":<JSON or text>}  any status and body
  //   {"kind":"unauthorized"}   401;   {"kind":"unregistered"}  403 "WALLET_UNREGISTERED"
  //   {"kind":"notFound"}       404 "NOT_FOUND"
  //   {"kind":"hang"}           never answered (past every time-out of the wallet)
  //   {"kind":"delay","ms":N}   the normal answer, N ms late
  //   {"kind":"cut","bytes":N}  Content-Length N, half of it, then the connection drops
  //   {"kind":"oversize","bytes":N,"contentLength":bool}  a 200 answer of N bytes
  //   {"kind":"otherId"}        the normal answer with another "operationId"
  //   {"kind":"contradict","field":"amount"|"recipient"}  a history whose unsettled outgoing
  //                             operations report another amount or recipient
  void script_fault(std::string_view path, const nlohmann::json& fault, int count = 1,
                    std::optional<std::string_view> method = std::nullopt);
  // The next `count` drafts prepared get a proposal the wallet must refuse: "wrongRecipient",
  // "wrongAmount", "changeToOther", "thirdOutput", "foreignInputs", "badDigest", "longExpiry".
  // (changeToOther needs change of at least 1, thirdOutput of at least 2.)
  void propose_dishonest(std::string_view kind, int count = 1);
  // The document served at "/desktop-updates/orvex/latest.json" (status 200).
  void set_feed(const nlohmann::json& document);
  // Any status and raw body at the feed path instead.
  void set_feed_answer(int status, std::string_view body);
  // Serves `bytes` at "/desktop-updates/orvex/packages/<name>", with or without Content-Length;
  // returns the path.
  std::string add_package(std::string_view name, std::string_view bytes, bool content_length = true);

  // ---- observation ----
  // The request log from entry `since` on: [{"seq","method","path","headers":{…},"body"}, …].
  nlohmann::json requests(std::size_t since = 0);
  // Waits (on the service, no polling) until `count` requests matching `path` (exact, or a
  // prefix ending in '*'; all paths when empty) arrived from entry `since` on, or `timeout_ms`
  // passed; returns the matching requests either way.
  nlohmann::json await_requests(std::size_t count, std::string_view path = {}, std::size_t since = 0,
                                int timeout_ms = 10000);
  void clear_requests();
  // What the service holds (for `address` only when given): {"registered", "balance", "coins",
  // "drafts", "operations", "sessions"}.
  nlohmann::json state(std::optional<std::string_view> address = std::nullopt);

  // A raw control call: method "GET" or "POST", a control path such as "/fund".
  nlohmann::json control(std::string_view method, std::string_view path,
                         const nlohmann::json& body = nlohmann::json::object());

 private:
  void stop() noexcept;

  std::string dir_;
  std::string base_url_;
  std::string ca_file_;
  std::string control_url_;
  std::string control_key_;
  std::string login_host_;
  std::string access_code_;
  pid_t pid_ = -1;
  int to_child_ = -1;
};

}  // namespace orvex::testing

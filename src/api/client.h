// The request core of the service API: the only code that speaks HTTP to the service.
//
// One ApiClient is built at start-up and shared by every task. A request is handed over whole
// (method, path, optional session token, optional body) and gives either the raw bytes of a
// successful answer or an ApiError. Nothing is retried, nothing of a successful answer is
// parsed here, and no lock of the caller is needed or taken.
//
// Requests are awaited from a standalone Asio runtime (C++20 coroutines):
//
//   auto answer = co_await api::api_get(client, std::string(api::kProfilePath), token);
//   if (!answer) { /* answer.error().code, answer.error().status */ }
//
// The transfers themselves run on the client's own network thread; each request completes on
// the executor of the coroutine that awaited it. The client must outlive every request made
// through it, and must be destroyed before the execution contexts of requests still running
// (its destructor ends them with "API_UNAVAILABLE" and posts that to their executors).
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "api/errors.h"
#include "records/json.h"
#include "records/secret.h"

namespace orvex::api {

// The answer cap (records/json.h): an answer of exactly this many bytes is accepted, one byte
// more is refused.
using records::kMaxAnswerBytes;

struct ApiClientSettings {
  // The service's https origin without a trailing slash, e.g. "https://service.example:8443".
  std::string base_url;
  // A PEM file of certificate authorities to trust instead of the system's store. The program
  // leaves it empty; tests point it at the authority they make.
  std::string ca_file;
};

enum class [[nodiscard]] ClientInitError : std::uint8_t {
  kHttpInitFailed,  // "HTTP_INIT_FAILED"
};
std::string_view client_init_error_code(ClientInitError error) noexcept;

class ApiClient;

// A successful answer (status 200..299, possibly empty) or the failure. The answer is a secret
// buffer: it is wiped when the caller releases it.
using ApiResult = std::expected<records::SecretString, ApiError>;

enum class HttpMethod : std::uint8_t { kGet, kPost };

// One request, built by the caller and handed over whole.
struct ApiRequest {
  // The JSON text to send, if any. From the moment it is handed over the request core owns it
  // and wipes it on every path.
  std::optional<records::SecretString> body;
  HttpMethod method = HttpMethod::kGet;
  const ApiClient& client;
  // E.g. "/v1/orvex/history"; appended to the base URL as given.
  std::string path;
  // When present, sent as "authorization: Bearer <token>". The request core wipes it, and the
  // header line it makes from it, on every path.
  std::optional<records::SecretString> session_token;
};

// The shared HTTPS client of the service: HTTPS only, TLS 1.2 or newer, the peer's certificate
// and host name checked, no proxy (not even one named by the environment), redirects never
// followed, 5 s to connect and 30 s per request. Safe to use from several tasks at once.
class ApiClient {
 public:
  // Builds the client and starts its network thread.
  // Takes: the settings; base_url must be an https origin (scheme, host, optional port) with no
  //   path, query, fragment, credentials or trailing slash.
  // Returns: the client, or kHttpInitFailed when the base URL is not such an origin or the
  //   HTTPS client cannot be set up.
  [[nodiscard]]
  static std::expected<std::unique_ptr<ApiClient>, ClientInitError> create(
      ApiClientSettings settings);

  // Ends every request still running with {"API_UNAVAILABLE", 0} and stops the network thread.
  ~ApiClient();
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  const std::string& base_url() const noexcept;

  // Closes the connections kept open for later requests, with their TLS state and buffers, so
  // that nothing a request or its answer carried (a session token) stays in them. Called when a
  // session ends. Requests still running finish first, on the connections they have; the
  // connections are closed at the first moment no request runs, and a request made after that
  // opens a new one. Any thread; returns at once.
  void end_kept_connections() const;

  // The network thread and its transfers (defined in client.cpp).
  class Engine;

 private:
  friend asio::awaitable<ApiResult> api_request(ApiRequest request);
  explicit ApiClient(std::unique_ptr<Engine> engine) noexcept;
  std::unique_ptr<Engine> engine_;
};

// Sends one request and waits for its answer.
// Takes: the request, whole (its body and token are owned and wiped from here on).
// Returns: the answer body for a status 200..299 (its content is not examined), or:
//   {"API_UNAVAILABLE", 0} when the path breaks the path rule (it must begin with "/v1/" and
//     contain no '#', '?', '\', NUL and no "." or ".." segment, also not written as "%2e"),
//     the token holds a control byte other than TAB, the URL cannot be parsed, the transport
//     fails (connection, TLS, time-out), or the answer is announced or turns out larger than
//     kMaxAnswerBytes or breaks off; nothing is sent in the first three cases;
//   for a complete answer with another status, map_error_answer(status, body).
asio::awaitable<ApiResult> api_request(ApiRequest request);

// Sends `value` as compact JSON with POST.
// Takes: the client, the path, the JSON value (serialised before this returns, so it need not
//   outlive the call; pass nlohmann::json::object() for "{}"), an optional session token.
// Returns: what api_request returns; {"API_UNAVAILABLE", 0} with nothing sent when the value
//   cannot be serialised (a string that is not UTF-8).
asio::awaitable<ApiResult> post_json(const ApiClient& client, std::string path,
                                     const nlohmann::json& value,
                                     std::optional<records::SecretString> session_token = {});

// Sends a GET without body.
// Takes: the client, the path, an optional session token. Returns: what api_request returns.
asio::awaitable<ApiResult> api_get(const ApiClient& client, std::string path,
                                   std::optional<records::SecretString> session_token = {});

}  // namespace orvex::api

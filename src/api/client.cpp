#include "api/client.h"

#include <curl/curl.h>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <thread>
#include <unordered_map>
#include <utility>

#include "api/paths.h"
#include "api/transport.h"

namespace orvex::api {
namespace {

constexpr std::string_view kPathPrefix = "/v1/";
constexpr long kTotalTimeoutMs = 30'000;
// The network thread sleeps at most this long when nothing happens; a new request or the
// client's end wakes it at once.
constexpr int kIdlePollMs = 1'000;
constexpr std::size_t kJsonBodyInitialCapacity = 128;

ApiError unavailable() noexcept { return ApiError{ApiErrorCode::kApiUnavailable, 0}; }


// An https origin: scheme, host and optional port, nothing else. The path of every request
// is appended to it, so anything after the authority would change where requests go.
[[nodiscard]] bool is_https_origin(const std::string& base_url) {
  if (!base_url.starts_with("https://") || base_url.ends_with('/') ||
      base_url.find('\0') != std::string::npos) {
    return false;
  }
  CURLU* url = curl_url();
  if (url == nullptr) return false;
  bool ok = curl_url_set(url, CURLUPART_URL, base_url.c_str(), 0) == CURLUE_OK;
  const auto part_is = [url](CURLUPart part, std::string_view expected) {
    char* text = nullptr;
    const CURLUcode rc = curl_url_get(url, part, &text, 0);
    const bool matches = rc == CURLUE_OK && text != nullptr && expected == text;
    curl_free(text);
    return matches;
  };
  const auto part_absent = [url](CURLUPart part) {
    char* text = nullptr;
    const CURLUcode rc = curl_url_get(url, part, &text, 0);
    curl_free(text);
    return rc != CURLUE_OK;
  };
  ok = ok && part_is(CURLUPART_SCHEME, "https") && part_is(CURLUPART_PATH, "/") &&
       !part_absent(CURLUPART_HOST) && part_absent(CURLUPART_USER) &&
       part_absent(CURLUPART_PASSWORD) && part_absent(CURLUPART_OPTIONS) &&
       part_absent(CURLUPART_QUERY) && part_absent(CURLUPART_FRAGMENT);
  curl_url_cleanup(url);
  return ok;
}

// A segment that a server would resolve as "." or "..", also when a dot is percent-encoded.
[[nodiscard]] bool is_dot_segment(std::string_view segment) noexcept {
  std::size_t dots = 0;
  for (std::size_t i = 0; i < segment.size();) {
    if (segment[i] == '.') {
      ++i;
    } else if (segment.substr(i, 3) == "%2e" || segment.substr(i, 3) == "%2E") {
      i += 3;
    } else {
      return false;
    }
    ++dots;
  }
  return dots == 1 || dots == 2;
}

// The path rule, checked before anything is built or sent: the path stays under "/v1/" and
// cannot add a query or fragment, smuggle a backslash that some servers read as a slash, or
// climb out of "/v1/" with a dot segment. NUL cannot be handed to the HTTP client at all.
[[nodiscard]] bool path_allowed(std::string_view path) noexcept {
  if (path.size() < kPathPrefix.size() || !path.starts_with(kPathPrefix)) return false;
  if (path.find_first_of(std::string_view("#?\\\0", 4)) != std::string_view::npos) return false;
  std::size_t start = 1;  // after the leading '/'
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (is_dot_segment(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

// A header value may not carry a control byte other than TAB: CR or LF would end the header
// and let the value inject others.
[[nodiscard]] bool header_value_allowed(std::string_view value) noexcept {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != 0x09) || byte == 0x7F) return false;
  }
  return true;
}

// The settings every transfer of the client shares.
[[nodiscard]] bool apply_client_options(CURL* easy, const ApiClientSettings& settings) {
  return apply_transport_options(easy, settings.ca_file, kTotalTimeoutMs);
}

using Completion = std::move_only_function<void(ApiResult)>;

// One request on its way: the libcurl handle, the buffers it reads from and writes to, and
// where its result goes.
struct Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  records::SecretString body;
  records::SecretString answer;
  bool too_large = false;
  bool final_headers_seen = false;
  Completion complete;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    // libcurl keeps its own copy of every header line; the authorization line is a secret.
    for (curl_slist* item = headers; item != nullptr; item = item->next) {
      records::wipe_bytes(item->data, std::strlen(item->data));
    }
    curl_slist_free_all(headers);
  }

  bool add_header(const char* line) {
    curl_slist* grown = curl_slist_append(headers, line);
    if (grown == nullptr) return false;
    headers = grown;
    return true;
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Lines after the final header block are trailers of a chunked body: ignored.
  if (transfer.final_headers_seen) return length;
  const std::string_view line(data, length);
  if (line != "\r\n" && line != "\n") return length;
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return length;  // an interim answer; the real one follows
  transfer.final_headers_seen = true;
  curl_off_t announced = -1;
  curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (announced > static_cast<curl_off_t>(kMaxAnswerBytes)) {
    // Dropped unread: not one byte of an answer announced above the cap is taken.
    transfer.too_large = true;
    return 0;
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // The running total is checked before the chunk is kept, so at most one chunk beyond the
  // cap is ever seen and none of it is stored.
  if (length > kMaxAnswerBytes - transfer.answer.size()) {
    transfer.too_large = true;
    transfer.answer.clear();
    return CURL_WRITEFUNC_ERROR;
  }
  try {
    transfer.answer.append(std::string_view(data, length));
  } catch (...) {
    transfer.answer.clear();
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// What a finished transfer gives its caller. Every buffer but a successful answer is wiped.
[[nodiscard]] ApiResult outcome(Transfer& transfer, CURLcode code) {
  if (code != CURLE_OK || transfer.too_large) {
    transfer.answer.clear();
    return std::unexpected(unavailable());
  }
  long status = 0;
  if (curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
      status < 100 || status > 999) {
    transfer.answer.clear();
    return std::unexpected(unavailable());
  }
  if (status >= 200 && status <= 299) return std::move(transfer.answer);
  const ApiError error =
      map_error_answer(static_cast<std::uint16_t>(status), transfer.answer.view());
  transfer.answer.clear();
  return std::unexpected(error);
}

// Builds the libcurl transfer for a request that passed the path and token rules.
std::unique_ptr<Transfer> build_transfer(const ApiClientSettings& settings, HttpMethod method,
                                         std::string_view path,
                                         std::optional<records::SecretString>& body,
                                         const std::optional<records::SecretString>& token) {
  auto transfer = std::make_unique<Transfer>();
  // The body is the transfer's from here on, so that it is wiped with it on every path.
  if (body.has_value()) transfer->body = std::move(*body);
  body.reset();

  transfer->easy = curl_easy_init();
  if (transfer->easy == nullptr) return nullptr;
  CURL* easy = transfer->easy;

  std::string url;
  url.reserve(settings.base_url.size() + path.size());
  url.append(settings.base_url).append(path);

  bool ok = apply_client_options(easy, settings);
  const auto set = [&](CURLcode rc) { ok = ok && rc == CURLE_OK; };
  set(curl_easy_setopt(easy, CURLOPT_URL, url.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get()));
  set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header));
  set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get()));
  set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body));
  set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get()));

  ok = ok && transfer->add_header("content-type: application/json");
  if (path == kChallengePath) ok = ok && transfer->add_header("x-orvex-wallet: 1");
  // No "Expect: 100-continue" round trip: bodies are small and sent at once.
  ok = ok && transfer->add_header("Expect:");
  if (token.has_value()) {
    constexpr std::string_view kPrefix = "authorization: Bearer ";
    records::SecretString line;
    line.reserve(kPrefix.size() + token->size() + 1);
    line.append(kPrefix);
    line.append(token->view());
    // libcurl copies the line; that copy is wiped with the transfer, this one here.
    ok = ok && transfer->add_header(line.data());
  }
  set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers));

  if (method == HttpMethod::kPost) {
    set(curl_easy_setopt(easy, CURLOPT_POST, 1L));
  } else {
    set(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
  }
  // The body goes to libcurl by pointer, not copied: the only copy is the transfer's own
  // buffer, which is wiped when the transfer ends.
  if (method == HttpMethod::kPost || !transfer->body.empty()) {
    set(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(transfer->body.size())));
    set(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->body.data()));
    if (method == HttpMethod::kGet) set(curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "GET"));
  }
  if (!ok) return nullptr;
  return transfer;
}

// A stream buffer that appends into a secret buffer, so that serialised JSON never passes
// through a buffer that is released without wiping.
class SecretStreamBuffer : public std::streambuf {
 public:
  explicit SecretStreamBuffer(records::SecretString& out) : out_(out) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    out_.append(std::string_view(&byte, 1));
    return c;
  }
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    out_.append(std::string_view(data, static_cast<std::size_t>(count)));
    return count;
  }

 private:
  records::SecretString& out_;
};

[[nodiscard]] std::optional<records::SecretString> serialise_compact(const nlohmann::json& value) {
  records::SecretString body;
  try {
    body.reserve(kJsonBodyInitialCapacity);
    SecretStreamBuffer buffer(body);
    std::ostream out(&buffer);
    out.width(0);  // zero width: compact output
    out << value;
    if (!out) return std::nullopt;
  } catch (...) {
    // nlohmann refuses to write a string that is not UTF-8.
    return std::nullopt;
  }
  return body;
}

asio::awaitable<ApiResult> immediate(ApiResult result) { co_return result; }

}  // namespace

// The network thread: one libcurl multi handle drives every transfer of the client. Callers
// queue transfers from any thread and wake the thread; it adds them, runs them, and hands each
// result to the transfer's completion, which posts it to the caller's executor.
class ApiClient::Engine {
 public:
  Engine(ApiClientSettings settings, CURLM* multi) : settings_(std::move(settings)), multi_(multi) {}
  ~Engine() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      curl_multi_wakeup(multi_);
    }
    if (thread_.joinable()) thread_.join();
    curl_multi_cleanup(multi_);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void start() { thread_ = std::thread([this] { run(); }); }

  const ApiClientSettings& settings() const noexcept { return settings_; }

  void submit(std::unique_ptr<Transfer> transfer) {
    {
      std::lock_guard lock(mutex_);
      if (!stopping_) {
        queue_.push_back(std::move(transfer));
        transfer = nullptr;
        // Under the mutex: the network thread replaces the multi handle only while holding it.
        curl_multi_wakeup(multi_);
      }
    }
    if (transfer != nullptr) finish(std::move(transfer), CURLE_ABORTED_BY_CALLBACK);
  }

  void end_kept_connections() {
    std::lock_guard lock(mutex_);
    end_connections_ = true;
    curl_multi_wakeup(multi_);
  }

 private:
  static void finish(std::unique_ptr<Transfer> transfer, CURLcode code) {
    ApiResult result = outcome(*transfer, code);
    Completion complete = std::move(transfer->complete);
    transfer.reset();  // wipes the body and the header copies, releases the handle
    complete(std::move(result));
  }

  // The multi handle keeps the connections of finished transfers open for the next ones, and
  // with each its TLS state and buffers: the last records sent and received, decrypted in
  // place (a session token, the answer that issued it). Only closing the connections releases
  // them; libcurl offers no way to close kept connections other than the cleanup of the multi
  // handle that keeps them, so a fresh one takes its place. Called with no transfer running.
  void replace_multi_handle() {
    CURLM* fresh = curl_multi_init();
    if (fresh == nullptr) return;  // the old one stays; the next request to end tries again
    std::lock_guard lock(mutex_);
    curl_multi_cleanup(multi_);
    multi_ = fresh;
    end_connections_ = false;
  }

  void run() {
    std::unordered_map<Transfer*, std::unique_ptr<Transfer>> active;
    for (;;) {
      std::deque<std::unique_ptr<Transfer>> incoming;
      bool stopping = false;
      bool end_connections = false;
      CURLM* multi = nullptr;
      {
        std::lock_guard lock(mutex_);
        incoming.swap(queue_);
        stopping = stopping_;
        end_connections = end_connections_;
        multi = multi_;
      }
      // Ends the kept connections at the first moment no transfer runs: those still running
      // finish first on the connections they have; those just queued start on fresh ones.
      if (end_connections && !stopping && active.empty()) {
        replace_multi_handle();
        std::lock_guard lock(mutex_);
        multi = multi_;
      }
      for (auto& transfer : incoming) {
        if (stopping || curl_multi_add_handle(multi, transfer->easy) != CURLM_OK) {
          finish(std::move(transfer), CURLE_ABORTED_BY_CALLBACK);
          continue;
        }
        Transfer* key = transfer.get();
        active.emplace(key, std::move(transfer));
      }
      if (stopping) break;

      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      bool finished_any = false;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        const CURLcode code = message->data.result;  // the message dies with the removal
        curl_multi_remove_handle(multi, easy);
        Transfer* key = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &key);
        auto node = active.extract(key);
        if (!node.empty()) finish(std::move(node.mapped()), code);
        finished_any = true;
      }
      // A transfer that just finished may have been the last one an end of the connections
      // waited for: the loop goes round once more before it sleeps.
      if (finished_any && active.empty()) continue;
      curl_multi_poll(multi, nullptr, 0, kIdlePollMs, nullptr);
    }
    // The client is going away: every transfer still running ends as a transport failure.
    CURLM* multi = nullptr;
    {
      std::lock_guard lock(mutex_);
      multi = multi_;
    }
    for (auto& [key, transfer] : active) {
      curl_multi_remove_handle(multi, transfer->easy);
      finish(std::move(transfer), CURLE_ABORTED_BY_CALLBACK);
    }
  }

  const ApiClientSettings settings_;
  std::mutex mutex_;
  // Replaced only by the network thread, with the mutex held; other threads use it only to
  // wake the network thread, with the mutex held.
  CURLM* multi_;
  std::deque<std::unique_ptr<Transfer>> queue_;
  bool stopping_ = false;
  bool end_connections_ = false;
  std::thread thread_;
};

std::string_view client_init_error_code(ClientInitError) noexcept { return "HTTP_INIT_FAILED"; }

ApiClient::ApiClient(std::unique_ptr<Engine> engine) noexcept : engine_(std::move(engine)) {}

ApiClient::~ApiClient() = default;

const std::string& ApiClient::base_url() const noexcept { return engine_->settings().base_url; }

void ApiClient::end_kept_connections() const { engine_->end_kept_connections(); }

std::expected<std::unique_ptr<ApiClient>, ClientInitError> ApiClient::create(
    ApiClientSettings settings) {
  const auto failed = std::unexpected(ClientInitError::kHttpInitFailed);
  if (!curl_ready() || !is_https_origin(settings.base_url)) return failed;

  // Every option is tried once here, so that a libcurl without HTTPS or TLS 1.2 fails now and
  // not at the first request.
  CURL* probe = curl_easy_init();
  if (probe == nullptr) return failed;
  const bool options_ok = apply_client_options(probe, settings);
  curl_easy_cleanup(probe);
  if (!options_ok) return failed;

  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return failed;
  std::unique_ptr<Engine> engine;
  try {
    engine = std::make_unique<Engine>(std::move(settings), multi);
  } catch (...) {
    curl_multi_cleanup(multi);
    return failed;
  }
  try {
    engine->start();
    return std::unique_ptr<ApiClient>(new ApiClient(std::move(engine)));
  } catch (...) {
    return failed;  // the engine releases the multi handle
  }
}

asio::awaitable<ApiResult> api_request(ApiRequest request) {
  // From here on the body and the token are owned by this frame and wiped whatever happens.
  std::optional<records::SecretString> body = std::move(request.body);
  std::optional<records::SecretString> token = std::move(request.session_token);
  request.body.reset();
  request.session_token.reset();

  if (!path_allowed(request.path)) co_return std::unexpected(unavailable());
  if (token.has_value()) {
    records::SecretString value;
    value.append("Bearer ");
    value.append(token->view());
    if (!header_value_allowed(value.view())) co_return std::unexpected(unavailable());
  }

  ApiClient::Engine& engine = *request.client.engine_;
  std::unique_ptr<Transfer> transfer =
      build_transfer(engine.settings(), request.method, request.path, body, token);
  token.reset();
  if (transfer == nullptr) co_return std::unexpected(unavailable());

  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(ApiResult)>(
      [&engine, &transfer](auto handler) {
        // The work guard keeps the caller's execution context alive until the result is
        // posted back to it.
        auto work = asio::make_work_guard(asio::get_associated_executor(handler));
        transfer->complete = [handler = std::move(handler),
                              work = std::move(work)](ApiResult result) mutable {
          asio::post(work.get_executor(),
                     [handler = std::move(handler), result = std::move(result)]() mutable {
                       std::move(handler)(std::move(result));
                     });
        };
        engine.submit(std::move(transfer));
      },
      asio::use_awaitable);
}

asio::awaitable<ApiResult> post_json(const ApiClient& client, std::string path,
                                     const nlohmann::json& value,
                                     std::optional<records::SecretString> session_token) {
  // Not a coroutine: the value is serialised now, so the caller's value need not live on.
  std::optional<records::SecretString> body = serialise_compact(value);
  if (!body.has_value()) return immediate(std::unexpected(unavailable()));
  return api_request(ApiRequest{.body = std::move(body),
                                .method = HttpMethod::kPost,
                                .client = client,
                                .path = std::move(path),
                                .session_token = std::move(session_token)});
}

asio::awaitable<ApiResult> api_get(const ApiClient& client, std::string path,
                                   std::optional<records::SecretString> session_token) {
  return api_request(ApiRequest{.body = std::nullopt,
                                .method = HttpMethod::kGet,
                                .client = client,
                                .path = std::move(path),
                                .session_token = std::move(session_token)});
}

}  // namespace orvex::api

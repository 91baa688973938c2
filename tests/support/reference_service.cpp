/*
 * Starts the reference service as a Node child process and drives it over HTTP for tests. The
 * constructor checks that the service's packages are installed and makes a private state folder
 * when none is given. It then spawns the child with pipes on its standard input and output and
 * blocks until the child prints a one-line JSON ready message, which supplies the URLs, CA file,
 * control key, log-in host and access code. Every control and observation method goes through
 * control(), which sends one GET or POST carrying the control key and parses a 200 JSON answer,
 * throwing otherwise. stop() is shared by the destructor and the constructor's failure paths, so
 * it copes with partly set-up state.
 */
#include "reference_service.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>

// Declared so posix_spawn can hand the test's own environment to the child unchanged.
extern char** environ;

namespace orvex::testing {
namespace {

namespace fs = std::filesystem;

// Node, openssl and the sanitizer-laden test processes around us can make a start slow on a
// busy machine; this bounds the wait for the ready line, it is not a pause.
constexpr int kReadyTimeoutMs = 60'000;

// Failures here throw instead of aborting, so a failed construction reaches the test as
// std::runtime_error after the catch block has cleaned up.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("reference service: " + what);
}

// Reads one line from `fd`, waiting for output at most until `deadline`.
std::string read_line(int fd, std::chrono::steady_clock::time_point deadline) {
  // Accumulates across reads because one read may return only part of the line; anything after the
  // first newline is dropped, and the caller closes the pipe right after.
  std::string line;
  for (;;) {
    // Recomputed on every turn, so retries after EINTR or partial reads never stretch the total
    // wait past `deadline`.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) fail("no ready line in time");
    pollfd waiting{fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) fail("poll failed");
    // A poll time-out loops back so the check above reports the missed deadline.
    if (ready == 0) continue;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // A read of 0 is end of file: every write end is closed, which here means the child has exited
    // or closed its output.
    if (got <= 0) fail("the service exited before it was ready (is tests/service installed? run scripts/setup)");
    line.append(buffer, static_cast<std::size_t>(got));
    // For example, "{\"ready\":true}\n" arriving in two reads of 8 and 7 bytes returns on the
    // second turn without the newline.
    if (const auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
  }
}

struct CurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl write callback; returning the full byte count tells libcurl every byte was taken, and
// any other value would abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

std::string url_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        byte == '-' || byte == '_' || byte == '.' || byte == '/' || byte == '*') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

}  // namespace

// ORVEX_TEST_LOGIN_HOST is a compile-time definition of the build.
std::string_view build_login_host() { return ORVEX_TEST_LOGIN_HOST; }

ReferenceService::ReferenceService(ReferenceServiceOptions options) {
  // A function-local static, so curl_global_init runs once per process, before any handle exists;
  // later constructions reuse its result and fail the same way.
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!curl_ready) fail("libcurl did not start");

  const fs::path script = ORVEX_REFERENCE_SERVICE_DIR "/server.mjs";
  // Checks for one installed package so a missing setup fails here with a clear message rather
  // than as a child that dies before its ready line.
  if (!fs::exists(fs::path(ORVEX_REFERENCE_SERVICE_DIR) / "node_modules" / "ethers")) {
    fail("tests/service/node_modules is missing: run scripts/setup");
  }
  std::string state_dir = options.state_dir;
  // Only a folder made here is stored in dir_, so stop() removes it while a caller-given state_dir
  // is left alone.
  if (state_dir.empty()) {
    // mkdtemp rewrites the XXXXXX in place, so `pattern` holds the real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "orvex-service-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed");
    dir_ = pattern;
    state_dir = dir_ + "/state";
  }

  int in_pipe[2];
  int out_pipe[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 actions below still give the
  // child descriptors 0 and 1, which carry no such flag.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) fail("pipe failed");
  // stop() does not know the first pipe yet, so its ends are closed here before throwing.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    fail("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);

  // `args` owns the strings that `argv` points into, so it must stay alive until posix_spawn
  // returns.
  std::vector<std::string> args = {ORVEX_TEST_NODE, script.string(), "--port", std::to_string(options.port),
                                    "--state-dir", state_dir, "--login-host", options.login_host};
  for (const std::string& code : options.access_codes) {
    args.push_back("--access-code");
    args.push_back(code);
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // posix_spawn reports failure through its return value, not errno.
  const int spawned = posix_spawn(&pid_, ORVEX_TEST_NODE, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the child's ends in the parent means the read end sees end of file once the child
  // exits, and the child sees end of file on its input once to_child_ closes.
  close(in_pipe[0]);
  close(out_pipe[1]);
  // Stored before the spawn check so stop() closes it on failure too.
  to_child_ = in_pipe[1];
  if (spawned != 0) {
    // Reset so stop() neither signals nor waits on a process that was never started.
    pid_ = -1;
    close(out_pipe[0]);
    stop();
    fail("cannot start " ORVEX_TEST_NODE);
  }

  // Any failure from here on, such as a time-out, an early exit, bad JSON or a missing key, stops
  // the child and rethrows.
  try {
    const std::string line =
        read_line(out_pipe[0], std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyTimeoutMs));
    close(out_pipe[0]);
    const auto ready = nlohmann::json::parse(line);
    // value() treats a missing "ready" key as not ready.
    if (!ready.value("ready", false)) fail("unexpected first line: " + line);
    base_url_ = ready.at("baseUrl").get<std::string>();
    ca_file_ = ready.at("caFile").get<std::string>();
    control_url_ = ready.at("control").get<std::string>();
    control_key_ = ready.at("controlKey").get<std::string>();
    login_host_ = ready.at("loginHost").get<std::string>();
    // A non-string value such as null leaves access_code_ empty; a missing key still throws from
    // at().
    access_code_ = ready.at("accessCode").is_string() ? ready.at("accessCode").get<std::string>() : "";
  } catch (...) {
    close(out_pipe[0]);
    stop();
    throw;
  }
}

ReferenceService::~ReferenceService() { stop(); }

// Each resource is reset after release, so repeated calls, including the destructor after a failed
// constructor, do nothing more.
void ReferenceService::stop() noexcept {
  // Closing its standard input is the service's signal to stop; SIGTERM covers a child that
  // never got as far as watching it.
  if (to_child_ >= 0) {
    close(to_child_);
    to_child_ = -1;
  }
  if (pid_ > 0) {
    // Sent even after closing the input, then waitpid reaps the child so no zombie is left.
    kill(pid_, SIGTERM);
    int status = 0;
    // Only EINTR retries; any other waitpid error ends the loop.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (!dir_.empty()) {
    std::error_code ignored;
    // Errors are swallowed because stop() is noexcept.
    fs::remove_all(dir_, ignored);
    dir_.clear();
  }
}

// Uses a fresh easy handle for each call, so no connection or option carries over between calls.
nlohmann::json ReferenceService::control(std::string_view method, std::string_view path,
                                         const nlohmann::json& body) {
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) fail("curl_easy_init failed");
  const std::string url = control_url_ + std::string(path);
  const std::string key_header = "x-control-key: " + control_key_;
  std::unique_ptr<curl_slist, SlistFree> headers(curl_slist_append(nullptr, key_header.c_str()));
  // release() hands the list to curl_slist_append, and reset() takes back the returned head, so
  // the unique_ptr owns the whole list.
  headers.reset(curl_slist_append(headers.release(), "content-type: application/json"));
  // Kept alive until the transfer ends because libcurl does not copy CURLOPT_POSTFIELDS.
  const std::string payload = body.dump();
  std::string answer;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // Keeps any proxy set in the environment away from the local control interface.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  // Stops libcurl from using signals for its time-outs, which a multithreaded test process cannot
  // afford.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
  // Long enough for the longest wait await_requests may ask the service for.
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 120L);
  // GET is libcurl's default, so only POST needs options; a GET sends no body.
  if (method == "POST") {
    curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
  } else if (method != "GET") {
    fail("control method must be GET or POST");
  }
  const CURLcode sent = curl_easy_perform(curl.get());
  // Transport errors such as a refused connection or a time-out throw with curl's text.
  if (sent != CURLE_OK) fail(std::string(path) + ": " + curl_easy_strerror(sent));
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // Any status but 200 throws with the answer body, as in "/fund: 400 <body>".
  if (status != 200) fail(std::string(path) + ": " + std::to_string(status) + " " + answer);
  // An answer that is not JSON throws nlohmann's parse error.
  return nlohmann::json::parse(answer);
}

void ReferenceService::reset(const nlohmann::json& options) { control("POST", "/reset", options); }

std::vector<std::string> ReferenceService::fund(std::string_view address,
                                                const std::vector<std::string>& amounts) {
  // Sends, for example, {"address":"0xab…","amounts":["50000"]} and expects one salt per amount
  // back.
  const auto answer = control("POST", "/fund", {{"address", address}, {"amounts", amounts}});
  return answer.at("salts").get<std::vector<std::string>>();
}

void ReferenceService::register_wallet(std::string_view address) {
  control("POST", "/register", {{"address", address}});
}

void ReferenceService::unregister_wallet(std::string_view address) {
  control("POST", "/unregister", {{"address", address}});
}

void ReferenceService::set_access_codes(const std::vector<std::string>& codes) {
  control("POST", "/access-codes", {{"codes", codes}});
}

void ReferenceService::forbid_recipient(std::string_view address) {
  control("POST", "/forbid", {{"address", address}});
}

void ReferenceService::set_schedule(const nlohmann::json& schedule) {
  control("POST", "/schedule", schedule);
}

void ReferenceService::advance_operation(std::string_view operation_id, std::string_view status,
                                         std::optional<std::string_view> failure_code) {
  nlohmann::json body = {{"operationId", operation_id}, {"status", status}};
  // failureCode is sent only when given.
  if (failure_code) body["failureCode"] = *failure_code;
  control("POST", "/advance", body);
}

void ReferenceService::expire_sessions(std::optional<std::string_view> address) {
  nlohmann::json body = nlohmann::json::object();
  // An empty object asks the service to end every session.
  if (address) body["address"] = *address;
  control("POST", "/sessions/expire", body);
}

void ReferenceService::script_fault(std::string_view path, const nlohmann::json& fault, int count,
                                    std::optional<std::string_view> method) {
  nlohmann::json body = {{"path", path}, {"fault", fault}, {"count", count}};
  if (method) body["method"] = *method;
  control("POST", "/faults", body);
}

void ReferenceService::propose_dishonest(std::string_view kind, int count) {
  control("POST", "/dishonest", {{"kind", kind}, {"count", count}});
}

void ReferenceService::set_feed(const nlohmann::json& document) {
  control("POST", "/feed", {{"document", document}});
}

void ReferenceService::set_feed_answer(int status, std::string_view body) {
  control("POST", "/feed", {{"status", status}, {"body", body}});
}

// Encodes `bytes` as standard padded base64 for the JSON body; "ab" becomes "YWI=" and "a" becomes
// "YQ==".
std::string ReferenceService::add_package(std::string_view name, std::string_view bytes,
                                          bool content_length) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string base64;
  std::size_t i = 0;
  // Whole three-byte groups, each packed into 24 bits and emitted as four 6-bit characters.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned value = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) base64.push_back(kAlphabet[(value >> shift) & 63]);
  }
  // A trailing 1 or 2 bytes gives two or three characters plus padding to four.
  if (i < bytes.size()) {
    unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    base64.push_back(kAlphabet[(value >> 18) & 63]);
    base64.push_back(kAlphabet[(value >> 12) & 63]);
    base64.push_back(i + 1 < bytes.size() ? kAlphabet[(value >> 6) & 63] : '=');
    base64.push_back('=');
  }
  const auto answer = control(
      "POST", "/packages", {{"name", name}, {"base64", base64}, {"contentLength", content_length}});
  return answer.at("path").get<std::string>();
}

nlohmann::json ReferenceService::requests(std::size_t since) {
  return control("GET", "/requests?since=" + std::to_string(since)).at("requests");
}

nlohmann::json ReferenceService::await_requests(std::size_t count, std::string_view path,
                                                std::size_t since, int timeout_ms) {
  std::string query = "/requests?since=" + std::to_string(since) + "&count=" + std::to_string(count) +
                      "&timeoutMs=" + std::to_string(timeout_ms);
  // An empty path sends no filter, which the service takes as all paths.
  if (!path.empty()) query += "&path=" + url_encode(path);
  return control("GET", query).at("requests");
}

void ReferenceService::clear_requests() { control("POST", "/requests/clear"); }

nlohmann::json ReferenceService::state(std::optional<std::string_view> address) {
  std::string query = "/state";
  // The address is percent-encoded before it goes into the query.
  if (address) query += "?address=" + url_encode(*address);
  return control("GET", query);
}

}  // namespace orvex::testing

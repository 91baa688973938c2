/*
 * Exercises ApiClient and its request helpers against one shared, scripted TLS test server. Each
 * test scripts the server's answers, runs requests through testing::run or an io_context, then
 * reads the server's report of connections and recorded requests. Calling report also clears what
 * was recorded, so SetUp and many loops call it to keep cases apart. The tests pin down which
 * requests are sent at all and their exact bytes on the wire. They also cover how answers of every
 * framing and size become an ApiResult, how error statuses map to codes, and that proxy and
 * key-log variables change nothing.
 */
#include "api/client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "api/paths.h"
#include "api/request_test_support.h"
#include "storage/files_test_support.h"
#include "tls_test_server.h"

namespace orvex::api {
namespace {

using nlohmann::json;
using testing::run;
using orvex::testing::fill_pattern;
using orvex::testing::from_hex;
using orvex::testing::TlsTestServer;

// One server instance serves the whole process, so scripts, counters and recorded requests carry
// over between tests unless report() is called to clear them.
TlsTestServer& server() { return TlsTestServer::instance(); }

// libcurl reads SSLKEYLOGFILE once, at its first use in the process; the variable is set while
// the test binary starts so that every TLS connection of every test would log its secrets there
// if the client let it.
class KeyLogFile {
 public:
  // mkdtemp replaces the XXXXXX in place, which is why it writes through dir.data(); a unique
  // directory keeps parallel runs from sharing one log.
  KeyLogFile() {
    std::string dir = (std::filesystem::temp_directory_path() / "orvex-keylog-XXXXXX").string();
    // On failure dir_ and path_ stay empty; TlsSecretsNeverReachAKeyLogFile then fails its ASSERT
    // instead of checking a file that was never named.
    if (mkdtemp(dir.data()) == nullptr) return;
    dir_ = dir;
    path_ = dir + "/keys.log";
    // The last argument 1 overwrites any SSLKEYLOGFILE already in the environment, so the checked
    // path is the one libcurl sees.
    setenv("SSLKEYLOGFILE", path_.c_str(), 1);
  }
  ~KeyLogFile() {
    // The error_code overload of remove_all does not throw, which matters because this runs during
    // static destruction after main returns.
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};
// A namespace-scope object is built during static initialization, before main starts any test or
// creates any client.
const KeyLogFile key_log;

// Turns the expected-style result of ApiClient::create into a plain pointer, so tests can
// ASSERT_NE against nullptr and stop early.
std::unique_ptr<ApiClient> make_client(std::string base_url, std::string ca_file) {
  auto client = ApiClient::create({.base_url = std::move(base_url), .ca_file = std::move(ca_file)});
  if (!client) return nullptr;
  return std::move(*client);
}

// Wraps text as an engaged optional SecretString, the form ApiRequest takes for bodies and session
// tokens; an empty optional means none at all.
[[nodiscard]] std::optional<records::SecretString> secret(std::string_view text) {
  return records::SecretString(text);
}

// "ok:<body>" or "<CODE>/<status>".
std::string describe(const ApiResult& result) {
  // Examples: a success with body "answer" gives "ok:answer"; a refused request gives
  // "API_UNAVAILABLE/0", a 302 gives "API_REJECTED/302".
  if (result) return "ok:" + std::string(result->view());
  return std::string(result.error().code_text()) + "/" + std::to_string(result.error().status);
}

// The values of one header in a recorded request (names are lower case).
std::vector<std::string> header_values(const json& request, std::string_view name) {
  std::vector<std::string> values;
  // Each recorded header is a [name, value] pair; every match is kept, so a header sent twice
  // shows up as two values and fails an exact-vector check.
  for (const auto& header : request.at("headers")) {
    if (header.at(0).get<std::string>() == name) values.push_back(header.at(1).get<std::string>());
  }
  return values;
}

class ApiClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The returned report is discarded; calling it only clears requests and counters left by the
    // previous test.
    server().report();  // forget what earlier tests left
    // A fresh client per test means no test inherits kept connections from another.
    client_ = make_client(server().url(), server().ca_file());
    ASSERT_NE(client_, nullptr);
  }

  // Always builds a POST with the given body; with no token the request carries no Authorization
  // header, as the nullptr cases below expect.
  ApiRequest post(std::string path, std::string_view body,
                  std::optional<records::SecretString> token = {}) {
    return ApiRequest{.body = secret(body),
                      .method = HttpMethod::kPost,
                      .client = *client_,
                      .path = std::move(path),
                      .session_token = std::move(token)};
  }

  std::unique_ptr<ApiClient> client_;
};

TEST_F(ApiClientTest, EveryEndpointSendsItsMethodPathHeadersAndBody) {
  using Send = std::function<asio::awaitable<ApiResult>(const ApiClient&)>;
  struct Case {
    Send send;
    const char* method;
    const char* path;
    bool wallet_header;
    const char* authorization;  // nullptr: none
    const char* body;
  };
  // The first case shows the JSON body is sent with its keys sorted: nlohmann's default object
  // orders "accessCode" before "address" whatever order the initializer used.
  const Case cases[] = {
      {[](const ApiClient& c) {
         return post_json(c, std::string(kChallengePath),
                          json{{"address", "0x00000000000000000000000000000000000000a1"},
                               {"accessCode", "ACCESS-1"}});
       },
       "POST", "/v1/auth/challenge", true, nullptr,
       R"({"accessCode":"ACCESS-1","address":"0x00000000000000000000000000000000000000a1"})"},
      {[this](const ApiClient&) {
         // Raw api_request with a prebuilt body: the body bytes are sent exactly as given, with no
         // JSON re-encoding.
         return api_request(post(std::string(kVerifyPath), R"({"challengeId":"c-1"})"));
       },
       "POST", "/v1/auth/verify", false, nullptr, R"({"challengeId":"c-1"})"},
      {[](const ApiClient& c) {
         return post_json(c, std::string(kLogoutPath), json::object(), secret("tok-logout"));
       },
       "POST", "/v1/auth/logout", false, "Bearer tok-logout", "{}"},
      {[](const ApiClient& c) { return api_get(c, std::string(kProfilePath), secret("tok-1")); },
       "GET", "/v1/orvex/profile", false, "Bearer tok-1", ""},
      {[](const ApiClient& c) { return api_get(c, std::string(kBalancePath), secret("tok-1")); },
       "GET", "/v1/orvex/balance", false, "Bearer tok-1", ""},
      {[](const ApiClient& c) { return api_get(c, std::string(kHistoryPath), secret("tok-1")); },
       "GET", "/v1/orvex/history", false, "Bearer tok-1", ""},
      {[](const ApiClient& c) { return api_get(c, operation_path("op-7"), secret("tok-1")); },
       "GET", "/v1/orvex/operations/op-7", false, "Bearer tok-1", ""},
      {[this](const ApiClient&) {
         return api_request(post(std::string(kPreparePath), R"({"operationId":"op-7"})",
                                 secret("tok-2")));
       },
       "POST", "/v1/orvex/prepare", false, "Bearer tok-2", R"({"operationId":"op-7"})"},
      {[](const ApiClient& c) { return api_get(c, draft_path("op-7"), secret("tok-1")); },
       "GET", "/v1/orvex/drafts/op-7", false, "Bearer tok-1", ""},
      {[](const ApiClient& c) {
         return post_json(c, cancel_draft_path("d-9"), json::object(), secret("tok-3"));
       },
       "POST", "/v1/orvex/drafts/d-9/cancel", false, "Bearer tok-3", "{}"},
      {[this](const ApiClient&) {
         return api_request(post(submit_draft_path("d-9"), R"({"signature":"0x1"})",
                                 secret("tok-4")));
       },
       "POST", "/v1/orvex/drafts/d-9/submit", false, "Bearer tok-4", R"({"signature":"0x1"})"},
      // Only the exact challenge path carries the wallet header.
      {[](const ApiClient& c) {
         // Same path plus a trailing slash: the test expects no x-orvex-wallet header, so the
         // match is exact, not by prefix.
         return post_json(c, "/v1/auth/challenge/", json::object());
       },
       "POST", "/v1/auth/challenge/", false, nullptr, "{}"},
      // A TAB is a permitted byte of a header value.
      {[](const ApiClient& c) { return api_get(c, "/v1/orvex/profile", secret("a\tb")); },
       "GET", "/v1/orvex/profile", false, "Bearer a\tb", ""},
      // A GET that carries a body sends it with the method unchanged.
      {[this](const ApiClient&) {
         // Switching the method after building keeps the body, so this checks a GET body is
         // neither dropped nor turns the request into a POST.
         ApiRequest request = post("/v1/orvex/profile", "{\"x\":1}");
         request.method = HttpMethod::kGet;
         return api_request(std::move(request));
       },
       "GET", "/v1/orvex/profile", false, nullptr, "{\"x\":1}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    // One scripted answer per case; with exactly one request expected, any extra request sent by a
    // case would find no answer.
    server().script(json::array({{{"status", 200}, {"body", "answer"}}}));
    EXPECT_EQ(describe(run(c.send(*client_))), "ok:answer");
    const json report = server().report();
    // Exactly one recorded request proves the client neither retried nor sent a second request.
    ASSERT_EQ(report.at("requests").size(), 1u);
    const json& request = report.at("requests").at(0);
    EXPECT_EQ(request.at("method"), c.method);
    EXPECT_EQ(request.at("path"), c.path);
    // The server reports the body as hex, so the comparison covers every byte, including any that
    // would not survive as JSON text.
    EXPECT_EQ(from_hex(request.at("body_hex").get<std::string>()), c.body);
    // Content-type is expected exactly once on every request, including the GETs whose body is
    // empty.
    EXPECT_EQ(header_values(request, "content-type"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(header_values(request, "x-orvex-wallet"),
              c.wallet_header ? std::vector<std::string>{"1"} : std::vector<std::string>{});
    EXPECT_EQ(header_values(request, "authorization"),
              c.authorization != nullptr ? std::vector<std::string>{c.authorization}
                                         : std::vector<std::string>{});
  }
}

TEST_F(ApiClientTest, RefusedPathsTokensAndBodiesSendNothing) {
  using Send = std::function<asio::awaitable<ApiResult>()>;
  // The path is captured by value because the lambdas run later, inside the loop, after with_path
  // has returned.
  const auto with_path = [this](std::string path) -> Send {
    return [this, path] { return api_request(post(path, "{\"secret\":1}", secret("tok"))); };
  };
  const auto with_token = [this](std::string token) -> Send {
    return [this, token] { return api_get(*client_, "/v1/orvex/profile", secret(token)); };
  };
  const struct {
    const char* what;
    Send send;
  } cases[] = {
      {"three bytes of the prefix", with_path("/v1")},
      {"empty path", with_path("")},
      {"upper-case prefix", with_path("/V1/orvex/profile")},
      {"no leading slash", with_path("v1/orvex/profile")},
      {"other version", with_path("/v2/orvex/profile")},
      {"query", with_path("/v1/orvex/history?page=2")},
      {"fragment", with_path("/v1/orvex/history#top")},
      {"backslash", with_path("/v1/orvex\\history")},
      {"dot-dot segment", with_path("/v1/../admin")},
      {"trailing dot-dot", with_path("/v1/orvex/..")},
      {"dot segment", with_path("/v1/orvex/./profile")},
      {"encoded dot-dot", with_path("/v1/%2e%2E/admin")},
      {"half-encoded dot-dot", with_path("/v1/orvex/.%2e/x")},
      {"NUL byte", with_path(std::string("/v1/orvex\0/x", 12))},
      // The path rule lets line breaks through; the URL they make cannot be parsed, so a second
      // request cannot be smuggled into the first.
      {"line break", with_path("/v1/orvex/x HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET /v1/y")},
      {"draft id that climbs", with_path(cancel_draft_path("../../auth/logout"))},
      {"token with line feed", with_token("tok\nX-Injected: 1")},
      {"token with carriage return", with_token("tok\r")},
      {"token with DEL", with_token("tok\x7f")},
      {"token with NUL", with_token(std::string("tok\0x", 5))},
      {"JSON string that is not UTF-8",
       [this] { return post_json(*client_, "/v1/auth/challenge", json{{"address", "\xff"}}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Status 0 in the error is what distinguishes "nothing was sent" from an answer the server
    // gave.
    EXPECT_EQ(describe(run(c.send())), "API_UNAVAILABLE/0");
    const json report = server().report();
    EXPECT_EQ(report.at("connections").at("good"), 0);
    EXPECT_EQ(report.at("requests").size(), 0u);
  }
}

TEST_F(ApiClientTest, PathsThatKeepTheRuleReachTheServerAsGiven) {
  // These keep the rule even though they look odd: percent-encoded slashes, dots inside names,
  // empty segments and dot-prefixed names all pass. Only "." and ".." segments, plain or encoded,
  // were refused above.
  for (const char* path : {"/v1/", "/v1/a%20b/%2F", "/v1/a..b/...", "/v1//x", "/v1/.hidden/x"}) {
    SCOPED_TRACE(path);
    // echo_path makes the server answer with the path it received, so any rewriting of the path by
    // the client would change the body.
    server().script(json::array({{{"echo_path", true}}}));
    EXPECT_EQ(describe(run(api_get(*client_, path))), std::string("ok:") + path);
  }
}

TEST_F(ApiClientTest, AnswerCapHoldsForEveryFraming) {
  // 1'048'576 is 2^20 bytes; each framing is tried at exactly the cap, which passes, and one byte
  // over, which fails.
  constexpr int kCap = 1'048'576;
  const struct {
    const char* framing;
    int size;
    int status;
    bool accepted;
  } cases[] = {
      {"length", kCap, 200, true},        {"chunked", kCap, 200, true},
      {"close", kCap, 200, true},         {"length", kCap + 1, 200, false},
      {"chunked", kCap + 1, 200, false},  {"chunked", kCap + 1, 404, false},
      {"close", kCap + 1, 200, false},    {"close", kCap + 1, 500, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.framing) + " " + std::to_string(c.size) + " " +
                 std::to_string(c.status));
    server().script(json::array(
        {{{"status", c.status}, {"framing", c.framing}, {"fill", c.size}, {"chunk", 7000}}}));
    const ApiResult result = run(api_get(*client_, "/v1/orvex/history"));
    if (c.accepted) {
      ASSERT_TRUE(result.has_value()) << describe(result);
      EXPECT_TRUE(result->view() == fill_pattern(static_cast<std::size_t>(c.size)));
    } else {
      EXPECT_EQ(describe(result), "API_UNAVAILABLE/0");
    }
    // Clears the report after every case, since a failed case can leave a half-read request or
    // connection recorded.
    server().report();
  }
}

TEST_F(ApiClientTest, AnswerAnnouncedAboveTheCapIsDroppedUnread) {
  for (const int status : {200, 404}) {
    SCOPED_TRACE(status);
    // The server announces the length and then waits: only a client that hangs up on the
    // announcement ends this request before the server gives up.
    server().script(json::array({{{"status", status}, {"framing", "hold"}, {"length", 1'048'577}}}));
    EXPECT_EQ(describe(run(api_get(*client_, "/v1/orvex/history"))), "API_UNAVAILABLE/0");
    const json report = server().report();
    ASSERT_EQ(report.at("requests").size(), 1u);
    // client_closed true shows the client hung up rather than the server giving up, per the
    // comment above.
    EXPECT_EQ(report.at("requests").at(0).at("client_closed"), true);
  }
}

TEST_F(ApiClientTest, EmptyAnswersAreSuccessfulAndEmpty) {
  // A 204 with no body, a Content-Length of 0 and a chunked answer with no data chunks must all
  // give "ok:" with an empty body.
  const json answers[] = {
      {{"status", 204}, {"framing", "bare"}},
      {{"status", 200}, {"framing", "length"}},
      {{"status", 200}, {"framing", "chunked"}},
  };
  for (const json& spec : answers) {
    SCOPED_TRACE(spec.dump());
    server().script(json::array({spec}));
    EXPECT_EQ(describe(run(api_get(*client_, "/v1/orvex/history"))), "ok:");
  }
}

TEST_F(ApiClientTest, AnswerShorterThanAnnouncedFailsWhateverItsStatus) {
  for (const int status : {200, 404}) {
    SCOPED_TRACE(status);
    server().script(json::array(
        {{{"status", status}, {"framing", "announce"}, {"length", 100}, {"body", "short"}}}));
    EXPECT_EQ(describe(run(api_get(*client_, "/v1/orvex/history"))), "API_UNAVAILABLE/0");
  }
}

TEST_F(ApiClientTest, BytesBeyondTheAnnouncedLengthNeverBecomeAnAnswer) {
  // The surplus looks like a second answer on the same connection; the next request must get
  // its own answer, not this one.
  server().script(json::array(
      {{{"status", 200},
        {"body", "first"},
        {"extra", "HTTP/1.1 200 Test\r\nContent-Length: 4\r\n\r\nEVIL"}},
       {{"status", 200}, {"body", "second"}}}));
  // Scripted answers are served in order, so a client that read the surplus "EVIL" as the second
  // answer would return "ok:EVIL" below instead of "ok:second".
  EXPECT_EQ(describe(run(api_get(*client_, "/v1/orvex/profile"))), "ok:first");
  EXPECT_EQ(describe(run(api_get(*client_, "/v1/orvex/balance"))), "ok:second");
}

TEST_F(ApiClientTest, RedirectIsReturnedNotFollowed) {
  server().script(json::array(
      {{{"status", 302},
        {"headers", json::array({json::array({"Location", server().url() + "/v1/elsewhere"})})},
        {"body", ""}},
       {{"status", 200}, {"body", "followed"}}}));
  // A 3xx falls to API_REJECTED in map_error_answer; the single recorded request with its original
  // path shows the Location was not fetched.
  EXPECT_EQ(describe(run(api_get(*client_, "/v1/orvex/profile"))), "API_REJECTED/302");
  const json report = server().report();
  ASSERT_EQ(report.at("requests").size(), 1u);
  EXPECT_EQ(report.at("requests").at(0).at("path"), "/v1/orvex/profile");
}

TEST_F(ApiClientTest, ErrorAnswersMapToTheirCodes) {
  const auto coded = [](std::string_view code) {
    return "{\"error\":{\"code\":\"" + std::string(code) + "\"}}";
  };
  const struct {
    int status;
    std::string body;
    // Traced through map_error_answer, for example: 403 with lower-case "wallet_unregistered"
    // matches no listed text, giving ACCESS_DENIED. 400 with NOT_FOUND fails the 404-only rule,
    // giving API_REJECTED. 500 with NOT_FOUND gives API_UNAVAILABLE.
    const char* expected;
  } cases[] = {
      {401, "not json", "SESSION_EXPIRED/401"},
      {401, coded("WALLET_UNREGISTERED"), "WALLET_UNREGISTERED/401"},
      {403, "{}", "ACCESS_DENIED/403"},
      {403, coded("WALLET_UNREGISTERED"), "WALLET_UNREGISTERED/403"},
      {403, coded("wallet_unregistered"), "ACCESS_DENIED/403"},
      {404, coded("NOT_FOUND"), "NOT_FOUND/404"},
      {404, "{\"error\":{\"message\":\"gone\"}}", "API_REJECTED/404"},
      {400, coded("NOT_FOUND"), "API_REJECTED/400"},
      {500, coded("NOT_FOUND"), "API_UNAVAILABLE/500"},
      {400, coded("INVALID_AMOUNT"), "INVALID_AMOUNT/400"},
      {400, coded("SOMETHING_NEW"), "API_REJECTED/400"},
      {400, coded("RATE_LIMITED "), "API_REJECTED/400"},
      {400, "{\"error\":{\"code\":7}}", "API_REJECTED/400"},
      {400, "{\"error\":[\"RATE_LIMITED\"]}", "API_REJECTED/400"},
      {409, coded("ACCOUNT_CONFLICT") + " trailing", "API_REJECTED/409"},
      {400, "{\"error\":{\"code\":\"RATE_LIMITED\"}", "API_REJECTED/400"},
      {503, coded("RATE_LIMITED"), "RATE_LIMITED/503"},
      {500, "", "API_UNAVAILABLE/500"},
      {502, "<html>bad gateway</html>", "API_UNAVAILABLE/502"},
      {418, coded("API_UNAVAILABLE"), "API_REJECTED/418"},
      // Deep nesting from the service is not JSON to the client, and does not crash it.
      {429, "{\"error\":{\"code\":\"RATE_LIMITED\"},\"x\":" + std::string(300'000, '[') +
                std::string(300'000, ']') + "}",
       "API_REJECTED/429"},
      {401, std::string(1'000'000, '['), "SESSION_EXPIRED/401"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 60));
    server().script(json::array({{{"status", c.status}, {"body", c.body}}}));
    EXPECT_EQ(describe(run(api_get(*client_, "/v1/orvex/history"))), c.expected);
  }
}

TEST_F(ApiClientTest, CertificateFailuresGiveApiUnavailable) {
  const struct {
    const char* flavour;
    bool test_authority;
  } cases[] = {
      {"untrusted", true},
      {"wrong_host", true},
      {"expired", true},
      // The system's store does not know the test authority.
      {"good", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flavour);
    // url(flavour) points the client at a server presenting that certificate; an empty ca_file
    // makes the client rely on the system store.
    auto client = make_client(server().url(c.flavour), c.test_authority ? server().ca_file() : "");
    ASSERT_NE(client, nullptr);
    server().script(json::array({{{"status", 200}, {"body", "must not arrive"}}}));
    EXPECT_EQ(describe(run(api_get(*client, "/v1/orvex/profile"))), "API_UNAVAILABLE/0");
    const json report = server().report();
    // The connection was made and refused at TLS: no request was read.
    EXPECT_GE(report.at("connections").at(c.flavour), 1);
    EXPECT_EQ(report.at("requests").size(), 0u);
  }
}

TEST_F(ApiClientTest, TlsSecretsNeverReachAKeyLogFile) {
  // An empty path means mkdtemp failed and no key-log variable was set, so the check below would
  // prove nothing.
  ASSERT_FALSE(key_log.path().empty());
  server().script(json::array({{{"status", 200}, {"body", "sealed"}}}));
  EXPECT_EQ(describe(run(api_get(*client_, "/v1/orvex/profile", secret("tok")))), "ok:sealed");
  // A missing file is as good as an empty one.
  EXPECT_EQ(storage::testing::try_read_file(key_log.path()).value_or(""), "");
}

TEST(ApiClientEnvironment, ProxyVariablesDoNotDivertRequests) {
  // dead_port names a local port the test server provides; a client that followed the proxy
  // variables would fail to connect and not reach the server.
  const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(server().dead_port());
  const char* const names[] = {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"};
  // Set before the client is created, since the variables could be read when the client or its
  // handle is built.
  for (const char* name : names) setenv(name, dead_proxy.c_str(), 1);
  // A plain TEST has no fixture SetUp, so the report is cleared here by hand.
  server().report();
  auto client = make_client(server().url(), server().ca_file());
  ASSERT_NE(client, nullptr);
  server().script(json::array({{{"status", 200}, {"body", "direct"}}}));
  const ApiResult result = run(api_get(*client, "/v1/orvex/profile"));
  // The client is destroyed and the variables are removed before the result is checked, so later
  // tests in the process do not see them.
  client.reset();
  for (const char* name : names) unsetenv(name);
  EXPECT_EQ(describe(result), "ok:direct");
  EXPECT_EQ(server().report().at("requests").size(), 1u);
}

TEST_F(ApiClientTest, ConcurrentRequestsFromSeveralThreadsEachGetTheirOwnAnswer) {
  constexpr int kRequests = 32;
  json answers = json::array();
  // Every answer echoes its path, so a request that received another request's answer would show a
  // different index in its result.
  for (int i = 0; i < kRequests; ++i) answers.push_back({{"echo_path", true}});
  server().script(answers);

  asio::io_context context;
  std::vector<std::string> results(kRequests);
  for (int i = 0; i < kRequests; ++i) {
    asio::co_spawn(
        context,
        [&, i]() -> asio::awaitable<void> {
          const ApiResult result = co_await api_get(*client_, "/v1/c/" + std::to_string(i));
          results[static_cast<std::size_t>(i)] = describe(result);
        },
        asio::detached);
  }
  std::vector<std::thread> threads;
  // Four threads running one io_context lets the 32 requests be resumed on different threads at
  // the same time.
  for (int t = 0; t < 4; ++t) threads.emplace_back([&] { context.run(); });
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kRequests; ++i) {
    EXPECT_EQ(results[static_cast<std::size_t>(i)], "ok:/v1/c/" + std::to_string(i));
  }
}

TEST_F(ApiClientTest, DestroyingTheClientEndsRequestsStillRunning) {
  // hang keeps the request open with no answer, so only destroying the client can end it.
  server().script(json::array({{{"framing", "hang"}}}));
  asio::io_context context;
  std::optional<ApiResult> result;
  asio::co_spawn(context, api_get(*client_, "/v1/orvex/history"),
                 [&](std::exception_ptr, ApiResult value) { result = std::move(value); });
  std::thread runner([&] { context.run(); });
  // Waits until the server has the request, so the reset below hits a request in flight and not
  // one still being set up.
  ASSERT_TRUE(server().await_requests(1));
  client_.reset();
  // join returns only once the context has run out of work, meaning the pending request has
  // completed.
  runner.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(describe(*result), "API_UNAVAILABLE/0");
  EXPECT_EQ(server().report().at("requests").at(0).at("client_closed"), true);
}

// A kept connection holds the TLS state of the requests it carried (a session token among
// them); once the client is told to end them, the next request has to open a new connection.
TEST_F(ApiClientTest, EndingKeptConnectionsMakesTheNextRequestConnectAnew) {
  server().script(json::array({{{"body", "a"}}, {{"body", "b"}}}));
  EXPECT_EQ(describe(run(api_get(*client_, "/v1/orvex/profile", secret("tok")))), "ok:a");
  EXPECT_EQ(describe(run(api_get(*client_, "/v1/orvex/profile", secret("tok")))), "ok:b");
  // The measure can see reuse: both requests went over one connection.
  EXPECT_EQ(server().report().at("connections").at("good"), 1);

  server().script(json::array({{{"body", "c"}}}));
  client_->end_kept_connections();
  EXPECT_EQ(describe(run(api_get(*client_, "/v1/orvex/profile"))), "ok:c");
  // The report at 466 reset the counter, so a count of 1 here means request "c" opened a new
  // connection; had the kept one been reused, the count would be 0.
  EXPECT_EQ(server().report().at("connections").at("good"), 1);
}

// Accepted only as scheme "https" plus host and optional port: any path, even "/", userinfo,
// query, fragment, empty host or plain http is refused.
TEST(ApiClientSettingsTest, BaseUrlMustBeAnHttpsOrigin) {
  const struct {
    const char* base_url;
    bool accepted;
  } cases[] = {
      {"https://127.0.0.1:8443", true},
      {"https://service.invalid", true},
      {"http://127.0.0.1:8443", false},
      {"https://127.0.0.1:8443/", false},
      {"https://127.0.0.1:8443/api", false},
      {"https://user@127.0.0.1:8443", false},
      {"https://127.0.0.1:8443?x=1", false},
      {"https://127.0.0.1:8443#f", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base_url);
    const auto client = ApiClient::create({.base_url = c.base_url, .ca_file = ""});
    EXPECT_EQ(client.has_value(), c.accepted);
    if (client) {
      // An accepted base URL is kept byte for byte, with no trailing slash added.
      EXPECT_EQ((*client)->base_url(), c.base_url);
    } else {
      // Every refused URL is reported with the one init code HTTP_INIT_FAILED.
      EXPECT_EQ(client_init_error_code(client.error()), "HTTP_INIT_FAILED");
    }
  }
}

}  // namespace
}  // namespace orvex::api

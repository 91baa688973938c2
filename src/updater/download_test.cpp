/*
 * Runs fetch_https against a local TLS test server whose answers are scripted as a JSON array, one
 * entry per request in the order the fetches are made. Each test scripts the answers, makes its
 * fetches with settings built by settings_for, then asks server.report() for the requests the
 * server received. Progress records what on_chunk was given, so a test can compare the chunk
 * lengths and announced lengths with the body that came back.
 */
#include "updater/download.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tls_test_server.h"

namespace orvex::updater {
namespace {

using orvex::testing::fill_pattern;
using orvex::testing::TlsTestServer;

// One entry per on_chunk call in each vector, in call order, so chunks[i] and announced[i] belong
// to the same chunk.
struct Progress {
  std::vector<std::uint64_t> chunks;
  std::vector<std::optional<std::uint64_t>> announced;
  // Sum of the reported chunk lengths; it matches the body size when every kept chunk was
  // reported.
  std::uint64_t total() const {
    std::uint64_t sum = 0;
    for (auto n : chunks) sum += n;
    return sum;
  }
};

// Points the settings at the server's `flavour` endpoint plus `path`, trusts that server's own CA
// file, and applies the given cap and a 20 s time-out. A null `progress` leaves on_chunk empty, so
// fetch_https skips the callback.
FetchSettings settings_for(const std::string& path, std::uint64_t cap, Progress* progress,
                           std::string_view flavour = "good") {
  TlsTestServer& server = TlsTestServer::instance();
  FetchSettings settings;
  settings.url = server.url(flavour) + path;
  settings.ca_file = server.ca_file();
  settings.max_bytes = cap;
  settings.timeout = std::chrono::seconds(20);
  if (progress != nullptr) {
    // The lambda holds the raw pointer, so the Progress must outlive every fetch made with these
    // settings.
    settings.on_chunk = [progress](std::uint64_t n, std::optional<std::uint64_t> length) {
      progress->chunks.push_back(n);
      progress->announced.push_back(length);
    };
  }
  return settings;
}

TEST(Fetch, WholeBodyWithProgressPerChunk) {
  TlsTestServer& server = TlsTestServer::instance();
  // First answer carries a length header, second is chunked and announces none.
  server.script(nlohmann::json::array({{{"fill", 100'000}, {"framing", "length"}},
                                       {{"fill", 70'000}, {"framing", "chunked"}}}));
  Progress announced;
  auto whole = fetch_https(settings_for("/pkg", 100'000, &announced));
  ASSERT_TRUE(whole.has_value());
  // The announced 100 000 equals the cap of 100 000; on_header refuses only an announced length
  // above the limit, so this passes.
  EXPECT_EQ(whole->body, fill_pattern(100'000));  // exactly the cap is accepted
  EXPECT_EQ(announced.total(), 100'000u);
  // More than one call shows the callback fires per chunk, not once for the whole body.
  EXPECT_GT(announced.chunks.size(), 1u);
  for (const auto& length : announced.announced) EXPECT_EQ(length, 100'000u);

  Progress chunked;
  auto streamed = fetch_https(settings_for("/pkg", 100'000, &chunked));
  ASSERT_TRUE(streamed.has_value());
  EXPECT_EQ(streamed->body, fill_pattern(70'000));
  EXPECT_EQ(chunked.total(), 70'000u);
  // Chunked framing gives no length, so every call receives an empty optional.
  for (const auto& length : chunked.announced) EXPECT_FALSE(length.has_value());

  const auto report = server.report();
  ASSERT_EQ(report["requests"].size(), 2u);
  EXPECT_EQ(report["requests"][0]["method"], "GET");
  EXPECT_EQ(report["requests"][0]["path"], "/pkg");
}

TEST(Fetch, CapsTheBodyAnnouncedOrNot) {
  TlsTestServer& server = TlsTestServer::instance();
  server.script(nlohmann::json::array({{{"fill", 1001}, {"framing", "length"}},
                                       {{"fill", 300'000}, {"framing", "close"}},
                                       {{"fill", 300'000}, {"framing", "chunked"}}}));
  Progress announced;
  // 1001 announced against a cap of 1000: on_header stops the transfer before any body byte, so
  // on_chunk is never called.
  EXPECT_EQ(fetch_https(settings_for("/a", 1000, &announced)).error(), FetchError::kTooLarge);
  EXPECT_TRUE(announced.chunks.empty());  // refused before one byte was kept
  Progress unannounced;
  // "close" framing announces no length; on_body refuses the first chunk that would take the
  // buffer past 100 000, so the reported total stays within the cap.
  EXPECT_EQ(fetch_https(settings_for("/b", 100'000, &unannounced)).error(), FetchError::kTooLarge);
  EXPECT_LE(unannounced.total(), 100'000u);
  EXPECT_EQ(fetch_https(settings_for("/c", 100'000, nullptr)).error(), FetchError::kTooLarge);
  server.report();
}

TEST(Fetch, CutStreamStatusesAndTransport) {
  TlsTestServer& server = TlsTestServer::instance();
  server.script(nlohmann::json::array(
      {{{"fill", 5000}, {"framing", "announce"}, {"length", 10'000}},
       {{"status", 404}, {"body", "{}"}},
       {{"status", 302},
        {"headers", nlohmann::json::array({nlohmann::json::array({"location", server.url() + "/elsewhere"})})}},
       {{"status", 204}, {"framing", "bare"}},
       {{"status", 204}, {"framing", "bare"}}}));
  Progress cut;
  // The answer announces 10 000 bytes but sends 5000, so the transfer ends short and the result is
  // kTransport.
  EXPECT_EQ(fetch_https(settings_for("/cut", 100'000, &cut)).error(), FetchError::kTransport);
  EXPECT_EQ(fetch_https(settings_for("/missing", 1000, nullptr)).error(), FetchError::kStatus);
  // A redirect is returned, not followed.
  EXPECT_EQ(fetch_https(settings_for("/moved", 1000, nullptr)).error(), FetchError::kStatus);
  // A 204 without allow_no_content is an unwanted status.
  EXPECT_EQ(fetch_https(settings_for("/none", 1000, nullptr)).error(), FetchError::kStatus);
  auto allowed = settings_for("/none", 1000, nullptr);
  allowed.allow_no_content = true;
  // With allow_no_content the same 204 becomes a result with an empty body.
  auto none = fetch_https(allowed);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->status, 204);
  EXPECT_EQ(server.report()["requests"].size(), 5u);

  // A certificate of another authority, and plain HTTP: nothing is fetched.
  EXPECT_EQ(fetch_https(settings_for("/x", 1000, nullptr, "untrusted")).error(),
            FetchError::kTransport);
  auto plain = settings_for("/x", 1000, nullptr);
  // An http URL fails the https prefix check before any connection is tried, hence kBadUrl.
  plain.url = "http://127.0.0.1:" + std::to_string(server.port("good")) + "/x";
  EXPECT_EQ(fetch_https(plain).error(), FetchError::kBadUrl);
  EXPECT_EQ(server.report()["requests"].size(), 0u);
}

}  // namespace
}  // namespace orvex::updater

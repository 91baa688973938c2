// Bounded HTTPS downloads for the updater: the feed and the package. Same transport rules as
// the service API client (api/transport.h), a time-out for the whole transfer and a byte cap
// checked on the announced length before anything is read and on every chunk after that.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace orvex::updater {

// The feed: 1 MiB in 120 s. The package: 256 MiB in 300 s.
inline constexpr std::uint64_t kMaxFeedBytes = 1'048'576;
inline constexpr std::chrono::seconds kFeedTimeout{120};
inline constexpr std::uint64_t kMaxPackageBytes = 256ull * 1024 * 1024;
inline constexpr std::chrono::seconds kDownloadTimeout{300};

enum class FetchError : std::uint8_t {
  kBadUrl,      // not an https URL libcurl can parse, or the client could not be set up
  kTransport,   // connection, TLS, time-out, a broken or cut stream
  kStatus,      // a complete answer with a status other than 200 (and 204 where allowed)
  kTooLarge,    // announced or received beyond the cap
};

struct FetchAnswer {
  long status = 0;  // 200, or 204 when `allow_no_content` was given
  std::string body;
};

struct FetchSettings {
  std::string url;
  std::string ca_file;  // empty: the system's authorities
  std::chrono::milliseconds timeout{kFeedTimeout};
  std::uint64_t max_bytes = kMaxFeedBytes;
  bool allow_no_content = false;  // a 204 answer is a result, not a failure
  // Called for every chunk kept, with its length and the length the answer announced (none
  // when it announced none). Runs on the calling thread.
  std::function<void(std::uint64_t, std::optional<std::uint64_t>)> on_chunk;
};

// Fetches one URL with GET, blocking the calling thread until the transfer ends. The body
// buffer is never larger than the cap: when the answer announces a length, it is refused at
// once above the cap, and then the body may not exceed what was announced either.
std::expected<FetchAnswer, FetchError> fetch_https(const FetchSettings& settings);

}  // namespace orvex::updater

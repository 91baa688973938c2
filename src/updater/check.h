// The update check: the tests of the updater settings, the channel, the judgement of an offer,
// and our updater service's two network steps (read the feed, fetch and verify the package).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/app_context.h"
#include "config/semver.h"
#include "updater/download.h"
#include "updater/errors.h"

namespace orvex::updater {

// What the feed offered for our target, held by the updater state until an installation.
struct UpdateOffer {
  std::string current_version;  // the running version, as the check saw it
  std::string version;          // the offered version, as the feed gave it
  std::optional<std::string> notes;
  std::string target;
  std::string url;
  std::string signature;  // base64 of the minisign signature file
  std::string feed_document;
  std::optional<std::string> channel;  // the feed's "channel" when it is a JSON string
  std::chrono::milliseconds download_timeout{kFeedTimeout};
};

// The settings the updater takes from the program: the settings object of the application
// context, and the certificate authorities to trust (empty: the system's; only test builds set
// it, as for the service API client).
struct UpdaterTransport {
  std::string ca_file;
};

// True when every element is a string whose first 8 characters are exactly "https://".
[[nodiscard]] bool all_endpoints_https(const nlohmann::ordered_json& endpoints);

// The tests of the identifier and of the settings object "updater", first failure ends them.
[[nodiscard]]
std::expected<void, UpdateErrorCode> validate_updater_config(const config::AppContext& context);

// The one channel rule: "ru.quandrel.orvex.beta" -> "beta", "ru.quandrel.orvex" -> "stable",
// else kConfigInvalid.
[[nodiscard]]
std::expected<std::string_view, UpdateErrorCode> update_channel_for_identifier(
    std::string_view identifier);

// The total order of semantic versions: numbers, then the pre-release (none ranks above any),
// identifiers compared as numbers when both are numeric, numeric below alphanumeric, a shorter
// list below a longer one with the same start; then, last, the build metadata (none lowest,
// then compared like pre-release identifiers). Negative, zero or positive.
[[nodiscard]] int compare_versions(const config::SemVer& a, const config::SemVer& b);

// The check's verdict on `offer` for this program: the channel of its identifier, then
// evaluate_update with that channel and kUpdateTarget. Returns the offer, or kConfigInvalid,
// kCheckFailed, kNotAvailable, kChannelMismatch.
[[nodiscard]]
std::expected<UpdateOffer, UpdateErrorCode> checked_offer(const config::AppContext& context,
                                                          UpdateOffer offer);

// Both versions parse; the offered one is newer; the target, the feed's channel and the URL's
// scheme match. Errors: kCheckFailed, kNotAvailable, kChannelMismatch.
[[nodiscard]]
std::expected<void, UpdateErrorCode> evaluate_update(const UpdateOffer& offer,
                                                     std::string_view channel,
                                                     std::string_view target);

// The outcome of reading the feed.
struct CheckOutcome {
  enum class Kind : std::uint8_t { kNoUpdate, kUpdate, kTargetMissing } kind = Kind::kNoUpdate;
  std::optional<UpdateOffer> offer;
};

// Reads the feed from the configured endpoints in order (the first that answers decides) with
// the 120 s time-out and the 1 MiB cap. No update: a 204 answer, or an offered version that is
// not newer than `current_version`. kTargetMissing: the table has no entry for `target`.
// Errors: kConfigInvalid (settings unusable), kCheckFailed (network, status, a feed that does
// not read, a version that does not parse).
[[nodiscard]]
std::expected<CheckOutcome, UpdateErrorCode> run_update_check(const config::AppContext& context,
                                                              const UpdaterTransport& transport,
                                                              std::string_view current_version,
                                                              std::string_view target);

// Downloads the offer's package (its time-out, the 256 MiB cap and the announced length),
// calling `on_chunk` for every chunk, then verifies it against the configured public key and
// the offered version before anything else sees it. Errors: kDownloadFailed.
[[nodiscard]]
std::expected<std::string, UpdateErrorCode> download_update(
    const config::AppContext& context, const UpdaterTransport& transport, const UpdateOffer& offer,
    std::function<void(std::uint64_t, std::optional<std::uint64_t>)> on_chunk);

}  // namespace orvex::updater

/*
 * Decides whether the program may update and to what. It checks the "updater" object of the
 * context's service settings, orders semantic versions, maps the identifier to a channel, and
 * tests an offer's version, target, channel and URL. run_update_check reads the feed from the
 * first endpoint that answers and turns it into an UpdateOffer, which checked_offer and
 * evaluate_update then judge. download_update fetches the offer's URL and returns the bytes only
 * after the signature check against the configured key and the offered version. Each entry point
 * looks up the settings object again, and no state is kept between calls.
 */
#include "updater/check.h"

#include <algorithm>
#include <charconv>

#include "updater/feed.h"
#include "updater/minisign.h"
#include "updater/state.h"

namespace orvex::updater {
namespace {

constexpr std::string_view kHttpsPrefix = "https://";

// An empty identifier is not numeric, so it falls through to the text comparison.
[[nodiscard]] bool is_numeric(const std::string& identifier) {
  return !identifier.empty() &&
         std::all_of(identifier.begin(), identifier.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Compares digit strings of any length without converting them, so values beyond std::uint64_t
// cannot overflow. Example: "11" against "2" strips nothing, and sizes 2 and 1 give 1. "007"
// against "7" both strip to "7" and give 0.
int compare_numeric_text(const std::string& a, const std::string& b) {
  // Digits only; a longer text without leading zeros is the larger number. Leading zeros only
  // occur in build metadata, where they are stripped for the comparison.
  const auto strip = [](const std::string& s) {
    const std::size_t first = s.find_first_not_of('0');
    // All zeros, or an empty text, becomes an empty view, so "0" and "000" are equal and rank
    // below any nonzero value.
    return first == std::string::npos ? std::string_view() : std::string_view(s).substr(first);
  };
  const std::string_view x = strip(a);
  const std::string_view y = strip(b);
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  // With equal lengths and no leading zeros, the character order of the digits is their numeric
  // order.
  const int c = x.compare(y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Walks both lists pair by pair and stops at the first difference. A numeric identifier ranks
// below a text one, and two texts compare by std::string::compare. Example: ["alpha"] against
// ["alpha","1"] matches the first pair and is lower for being shorter.
int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const bool a_num = is_numeric(a[i]);
    const bool b_num = is_numeric(b[i]);
    int c = 0;
    if (a_num && b_num) {
      c = compare_numeric_text(a[i], b[i]);
    } else if (a_num != b_num) {
      // Example: "1" against "beta" gives -1.
      c = a_num ? -1 : 1;
    } else {
      const int raw = a[i].compare(b[i]);
      c = raw < 0 ? -1 : (raw > 0 ? 1 : 0);
    }
    if (c != 0) return c;
  }
  // Two empty lists are equal, which lets compare_versions call this for absent build metadata.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int compare_number(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Returns a pointer into the context's JSON, valid only while the context lives. It is null when
// the service settings are not a non-empty object or lack "updater". The found value's type is not
// checked here, so callers test it.
const nlohmann::ordered_json* updater_settings(const config::AppContext& context) {
  const auto& services = context.service_settings;
  if (!services.is_object() || services.empty()) return nullptr;
  const auto found = services.find("updater");
  return found == services.end() ? nullptr : &*found;
}

// Only a JSON boolean true counts; the text "true", null and a missing key all read as false. So a
// text "true" fails requireSignedVersion, yet passes the dangerous flags.
[[nodiscard]] bool is_true(const nlohmann::ordered_json& object, std::string_view key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

// Strips the six ASCII whitespace characters from both ends; the result views the argument's
// storage.
std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// An empty array passes, since all_of over nothing is true, so callers that need an endpoint must
// test emptiness too. Anything but an array fails.
bool all_endpoints_https(const nlohmann::ordered_json& endpoints) {
  if (!endpoints.is_array()) return false;
  return std::all_of(endpoints.begin(), endpoints.end(), [](const nlohmann::ordered_json& item) {
    return item.is_string() && item.get_ref<const std::string&>().starts_with(kHttpsPrefix);
  });
}

// Runs the tests in a fixed order and returns kConfigInvalid at the first failure, so the result
// does not tell which test failed. The identifier must equal one of the two configured identifiers
// exactly.
std::expected<void, UpdateErrorCode> validate_updater_config(const config::AppContext& context) {
  const auto invalid = std::unexpected(UpdateErrorCode::kConfigInvalid);
  const std::string& id = context.identity.identifier;
  if (id != config::kStableIdentifier && id != config::kBetaIdentifier) return invalid;
  const nlohmann::ordered_json* settings = updater_settings(context);
  if (settings == nullptr || !settings->is_object()) return invalid;
  if (!is_true(*settings, "requireSignedVersion")) return invalid;
  const auto pubkey = settings->find("pubkey");
  // The key only has to be non-blank text here; its format is parsed later, by download_update.
  if (pubkey == settings->end() || !pubkey->is_string() ||
      trim(pubkey->get_ref<const std::string&>()).empty()) {
    return invalid;
  }
  for (const char* key : {"dangerousInsecureTransportProtocol", "dangerousAcceptInvalidCerts",
                          "dangerousAcceptInvalidHostnames"}) {
    // A flag set to anything but boolean true, such as null or "true", does not refuse.
    if (is_true(*settings, key)) return invalid;
  }
  const auto endpoints = settings->find("endpoints");
  if (endpoints == settings->end() || !endpoints->is_array() || endpoints->empty() ||
      !all_endpoints_https(*endpoints)) {
    return invalid;
  }
  return {};
}

std::expected<std::string_view, UpdateErrorCode> update_channel_for_identifier(
    std::string_view identifier) {
  // Exact comparison, so any other spelling or case gives kConfigInvalid.
  if (identifier == config::kBetaIdentifier) return kBetaChannel;
  if (identifier == config::kStableIdentifier) return kStableChannel;
  return std::unexpected(UpdateErrorCode::kConfigInvalid);
}

// Takes the offer by value and hands it back unchanged on success, so callers move it in. An
// identifier without a channel yields kConfigInvalid before the offer is looked at.
std::expected<UpdateOffer, UpdateErrorCode> checked_offer(const config::AppContext& context,
                                                          UpdateOffer offer) {
  auto channel = update_channel_for_identifier(context.identity.identifier);
  if (!channel) return std::unexpected(channel.error());
  if (auto verdict = evaluate_update(offer, *channel, kUpdateTarget); !verdict) {
    return std::unexpected(verdict.error());
  }
  return offer;
}

// Example: 0.3.0 against 0.3.0-rc.1 has equal numbers, and only the second has a pre-release, so
// the result is 1. 0.3.0 against 0.3.0+build.1 reaches the build test and gives -1.
int compare_versions(const config::SemVer& a, const config::SemVer& b) {
  if (int c = compare_number(a.major, b.major)) return c;
  if (int c = compare_number(a.minor, b.minor)) return c;
  if (int c = compare_number(a.patch, b.patch)) return c;
  if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
  if (int c = compare_identifiers(a.pre_release, b.pre_release)) return c;
  // Absent build metadata ranks lowest, the opposite of an absent pre-release.
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  return compare_identifiers(a.build, b.build);
}

// Versions are judged before the origin, so an older offer on a wrong channel is kNotAvailable,
// not kChannelMismatch.
std::expected<void, UpdateErrorCode> evaluate_update(const UpdateOffer& offer,
                                                     std::string_view channel,
                                                     std::string_view target) {
  auto running = config::parse_semver(offer.current_version);
  if (!running) return std::unexpected(UpdateErrorCode::kCheckFailed);
  auto offered = config::parse_semver(offer.version);
  if (!offered) return std::unexpected(UpdateErrorCode::kCheckFailed);
  // Equal versions are not an update either.
  if (compare_versions(*offered, *running) <= 0) return std::unexpected(UpdateErrorCode::kNotAvailable);
  const auto mismatch = std::unexpected(UpdateErrorCode::kChannelMismatch);
  if (offer.target != target) return mismatch;
  // A feed without a channel never matches, and the comparison is case-sensitive.
  if (!offer.channel.has_value() || *offer.channel != channel) return mismatch;
  if (!offer.url.starts_with(kHttpsPrefix)) return mismatch;
  return {};
}

// Only the endpoints are tested here, not the rest of validate_updater_config's rules.
std::expected<CheckOutcome, UpdateErrorCode> run_update_check(const config::AppContext& context,
                                                              const UpdaterTransport& transport,
                                                              std::string_view current_version,
                                                              std::string_view target) {
  const nlohmann::ordered_json* settings = updater_settings(context);
  // contains comes before operator[] because operator[] on a const JSON object with a missing key
  // is undefined. The empty test is needed because an empty array passes all_endpoints_https.
  if (settings == nullptr || !settings->contains("endpoints") ||
      !all_endpoints_https((*settings)["endpoints"]) || (*settings)["endpoints"].empty()) {
    return std::unexpected(UpdateErrorCode::kConfigInvalid);
  }
  auto running = config::parse_semver(current_version);
  // A running version that does not parse is a configuration error, not a failed check.
  if (!running) return std::unexpected(UpdateErrorCode::kConfigInvalid);

  std::optional<FetchAnswer> answer;
  // Endpoints are tried in order, and a failed fetch moves on to the next. The first success ends
  // the loop, so later endpoints are not contacted.
  for (const auto& endpoint : (*settings)["endpoints"]) {
    FetchSettings fetch;
    fetch.url = endpoint.get<std::string>();
    fetch.ca_file = transport.ca_file;
    fetch.timeout = kFeedTimeout;
    fetch.max_bytes = kMaxFeedBytes;
    // Lets a 204 answer count as a success, which is handled below as no update.
    fetch.allow_no_content = true;
    auto fetched = fetch_https(fetch);
    if (fetched) {
      answer = std::move(*fetched);
      break;
    }
  }
  // Every endpoint failed.
  if (!answer.has_value()) return std::unexpected(UpdateErrorCode::kCheckFailed);
  // Checked before the body is parsed, since a 204 carries no feed.
  if (answer->status == 204) return CheckOutcome{};

  auto feed = parse_update_feed(answer->body);
  if (!feed) return std::unexpected(UpdateErrorCode::kCheckFailed);
  auto offered = config::parse_semver(feed->version);
  if (!offered) return std::unexpected(UpdateErrorCode::kCheckFailed);
  const FeedEntry* entry = feed->entry_for(target);
  // The target test precedes the version comparison, so a feed lacking this target reports
  // kTargetMissing even when its version is not newer.
  if (entry == nullptr) return CheckOutcome{.kind = CheckOutcome::Kind::kTargetMissing, .offer = std::nullopt};
  if (compare_versions(*offered, *running) <= 0) return CheckOutcome{};

  // The raw feed body is kept in feed_document, and download_timeout keeps its default of
  // kFeedTimeout.
  UpdateOffer offer{
      .current_version = std::string(current_version),
      .version = feed->version,
      .notes = feed->notes,
      .target = std::string(target),
      .url = entry->url,
      .signature = entry->signature,
      .feed_document = std::move(answer->body),
      .channel = feed->channel,
  };
  return CheckOutcome{.kind = CheckOutcome::Kind::kUpdate, .offer = std::move(offer)};
}

// The key and signature are parsed before any request, so a malformed signature costs no download.
std::expected<std::string, UpdateErrorCode> download_update(
    const config::AppContext& context, const UpdaterTransport& transport, const UpdateOffer& offer,
    std::function<void(std::uint64_t, std::optional<std::uint64_t>)> on_chunk) {
  const auto failed = std::unexpected(UpdateErrorCode::kDownloadFailed);
  const nlohmann::ordered_json* settings = updater_settings(context);
  // The type test guards the operator[] and get_ref below, which need an existing string on a
  // const object.
  if (settings == nullptr || !settings->contains("pubkey") || !(*settings)["pubkey"].is_string()) {
    return failed;
  }
  // Trimmed the same way validate_updater_config judged it, so surrounding whitespace in the
  // setting does not break the key.
  auto key = parse_public_key_setting(trim((*settings)["pubkey"].get_ref<const std::string&>()));
  auto signature = parse_signature_base64(offer.signature);
  if (!key || !signature) return failed;

  FetchSettings fetch;
  fetch.url = offer.url;
  fetch.ca_file = transport.ca_file;
  fetch.timeout = offer.download_timeout;
  fetch.max_bytes = kMaxPackageBytes;
  // The progress callback is handed to fetch_https; download_update never calls it itself.
  fetch.on_chunk = std::move(on_chunk);
  auto package = fetch_https(fetch);
  if (!package) return failed;
  // Passing the offered version makes a signature made for another version fail, even over the
  // same bytes.
  if (!verify_package(package->body, *signature, *key, offer.version)) return failed;
  return std::move(package->body);
}

}  // namespace orvex::updater

/*
 * Builds the constant application context. It checks the embedded asset table, parses the
 * compiled-in version, then fills in the identity, package, main window, content-security
 * policies, permissions, updater settings and a drawn default icon. compose_policy writes every
 * policy form from one fixed directive list, so the production, served and development forms
 * differ only in the extra sources passed in. The development pieces exist only under
 * ORVEX_DEV_SERVER, and the preprocessor check stops a build that also defines NDEBUG.
 */
#include "config/app_context.h"

#include <algorithm>
#include <cmath>
#include <set>

#if defined(ORVEX_DEV_SERVER) && defined(NDEBUG)
#error "the development policy allows inline scripts; it may not be compiled into a release build"
#endif

namespace orvex::config {
namespace {

// A valid source is this prefix, 44 base64 characters and a closing quote: 8 + 44 + 1 = 53
// characters.
constexpr std::string_view kSha256SourcePrefix = "'sha256-";
constexpr std::size_t kSha256Base64Length = 44;  // 32 bytes

#if defined(ORVEX_DEV_SERVER)
constexpr std::string_view kDevServerHost = "127.0.0.1";
constexpr std::string_view kDevServerPort = "1420";
#endif

// The policy's directives in their fixed order. The development form differs only in
// allowing inline scripts (the development server injects its reload client) and in a
// WebSocket source for that client; both are compiled only into development builds.
std::string compose_policy(std::string_view extra_script_sources,
                           std::string_view extra_connect_sources) {
  // Extra script sources are appended right after 'self', so callers pass them with a leading
  // space.
  std::string policy = "default-src 'self'; script-src 'self'";
  policy += extra_script_sources;
  policy += "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self'";
  policy += "; connect-src ";
  policy += kIpcScheme;
  policy += ' ';
  policy += kIpcOrigin;
  // Extra connect sources follow the IPC origin and, like the script extras, need their own
  // leading space.
  policy += extra_connect_sources;
  policy += "; object-src 'none'; base-uri 'none'; form-action 'none'";
  return policy;
}

[[nodiscard]] bool is_base64_char(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

[[nodiscard]] bool is_sha256_source(std::string_view source) noexcept {
  if (source.size() != kSha256SourcePrefix.size() + kSha256Base64Length + 1 ||
      !source.starts_with(kSha256SourcePrefix) || source.back() != '\'') {
    return false;
  }
  const std::string_view digest = source.substr(kSha256SourcePrefix.size(), kSha256Base64Length);
  // Only the first 43 characters are checked against the base64 alphabet; the 44th must be '=',
  // the single padding character of a 32-byte digest.
  return std::all_of(digest.begin(), digest.end() - 1, is_base64_char) && digest.back() == '=';
}

[[nodiscard]] bool is_servable(const AssetTable& table) {
  // The set catches a repeated path as a failed insert. An empty table passes the loop but fails
  // the "/index.html" check.
  std::set<std::string_view> paths;
  for (const EmbeddedAsset& asset : table.assets) {
    if (!asset.path.starts_with('/') || !paths.insert(asset.path).second) return false;
  }
  return paths.contains("/index.html") && is_sha256_source(table.script_hash_source);
}

// A ring in the dark theme's accent colour (#7A6BF5), edges smoothed by 4 x 4 samples per
// pixel, on a transparent background.
Icon make_default_icon() {
  Icon icon;
  // The centre is 16.0, so the ring spans radii 7.5 to 15 around the middle of the 32-pixel
  // square.
  constexpr double kCentre = Icon::kWidth / 2.0;
  constexpr double kOuter = 15.0;
  constexpr double kInner = 7.5;
  constexpr int kSamples = 4;
  for (std::uint32_t y = 0; y < Icon::kHeight; ++y) {
    for (std::uint32_t x = 0; x < Icon::kWidth; ++x) {
      int covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // The sample offsets within a pixel are 0.125, 0.375, 0.625 and 0.875, the centres of a
          // 4 x 4 grid.
          const double dx = x + (sx + 0.5) / kSamples - kCentre;
          const double dy = y + (sy + 0.5) / kSamples - kCentre;
          const double r = std::sqrt(dx * dx + dy * dy);
          covered += (r <= kOuter && r >= kInner) ? 1 : 0;
        }
      }
      // Four bytes per pixel, row-major: pixel x=2, y=1 starts at (32 + 2) * 4 = 136.
      const std::size_t at = (static_cast<std::size_t>(y) * Icon::kWidth + x) * 4;
      icon.rgba[at] = 0x7A;
      icon.rgba[at + 1] = 0x6B;
      icon.rgba[at + 2] = 0xF5;
      // Alpha is the covered fraction of 16 samples, truncated: 16 gives 255, 8 gives 2040 / 16 =
      // 127, 0 gives 0. The colour bytes are the same for every pixel.
      icon.rgba[at + 3] = static_cast<std::uint8_t>(covered * 255 / (kSamples * kSamples));
    }
  }
  return icon;
}

WindowConfig main_window_config() {
  // Fields not set here keep the defaults in WindowConfig.
  WindowConfig window;
  window.label = "main";
  window.url = "index.html";
  window.title = std::string(kProductName);
  window.size = {1040, 760};
  window.min_size = {760, 600};
  window.origin = std::string(kPageOrigin);
  return window;
}

nlohmann::ordered_json updater_settings() {
  // ordered_json keeps insertion order, so these keys serialise in the order written.
  nlohmann::ordered_json updater = nlohmann::ordered_json::object();
  updater["dangerousAcceptInvalidCerts"] = false;
  updater["dangerousAcceptInvalidHostnames"] = false;
  updater["dangerousInsecureTransportProtocol"] = false;
  updater["endpoints"] = nlohmann::ordered_json::array({update_endpoint()});
  updater["pubkey"] = std::string(kUpdatePublicKey);
  updater["requireSignedVersion"] = true;
  return updater;
}

}  // namespace

std::string update_endpoint() {
  std::string endpoint(kServiceBaseUrl);
  endpoint += kUpdateFeedPath;
  return endpoint;
}

std::expected<AppContext, ConfigError> build_app_context(const AssetTable& assets) {
  // The table is checked before the version is parsed; a version parse error is returned
  // unchanged.
  if (!is_servable(assets)) return std::unexpected(ConfigError::kAssetsInvalid);
  auto version = parse_semver(kVersionText);
  if (!version) return std::unexpected(version.error());

  AppContext context;
#if defined(ORVEX_BETA_EDITION)
  context.identity = {std::string(kProductName), *version, std::string(kBetaIdentifier)};
#else
  context.identity = {std::string(kProductName), *version, std::string(kStableIdentifier)};
#endif
  // Authors and description are left as empty strings.
  context.package = {std::string(kProductName), *version, "", "", std::string(kPackageName)};
  context.windows.push_back(main_window_config());

  SecuritySettings& security = context.security;
  // The production form has no extras. The served form adds " " plus the digest source after
  // 'self' in script-src.
  security.policy = compose_policy("", "");
  security.script_hash_source = std::string(assets.script_hash_source);
  security.served_policy = compose_policy(" " + security.script_hash_source, "");
#if defined(ORVEX_DEV_SERVER)
  const std::string host_port = std::string(kDevServerHost) + ':' + std::string(kDevServerPort);
  security.development = DevelopmentSettings{
      "http://" + host_port,
      compose_policy(" 'unsafe-inline'", " ws://" + host_port),
  };
#endif
  security.permissions = wallet_permissions();

  context.service_settings = nlohmann::ordered_json::object();
  context.service_settings["updater"] = updater_settings();
  // The table is copied; per the header, the context still refers to the table's storage.
  context.assets = assets;
  context.default_icon = make_default_icon();
  return context;
}

}  // namespace orvex::config

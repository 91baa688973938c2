// The application context: one constant record built once at start-up that carries the
// program's identity, its window, the page's content-security policy and permissions, the
// settings of the updater service, the embedded interface and the default window icon.
// Everything is compiled in; nothing is read from disk and there is no configuration file.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/assets.h"
#include "config/errors.h"
#include "config/permissions.h"
#include "config/semver.h"

namespace orvex::config {

inline constexpr std::string_view kProductName = "Orvex";
// The top-level project()'s version, the one source of the program's version.
inline constexpr std::string_view kVersionText = ORVEX_VERSION_TEXT;
inline constexpr std::string_view kStableIdentifier = "ru.quandrel.orvex";
inline constexpr std::string_view kBetaIdentifier = "ru.quandrel.orvex.beta";
inline constexpr std::string_view kPackageName = "orvex-desktop";

// The one HTTPS origin of the Orvex service, without a trailing slash. The service API client
// and the update feed both derive from it, so the program never talks to two hosts by mistake.
// Its value is the build setting ORVEX_SERVICE_BASE_URL (top-level CMakeLists.txt), which also
// gives the log-in message its host.
inline constexpr std::string_view kServiceBaseUrl = ORVEX_SERVICE_BASE_URL;
inline constexpr std::string_view kUpdateFeedPath = "/desktop-updates/orvex/latest.json";

// Test builds only (CMake ORVEX_TEST_CA_FILE, refused in anything but a Debug build): a PEM file
// of certificate authorities that the program's HTTPS client trusts instead of the system's
// store, so that the real program can talk to the reference service of a test run. Empty in
// every other build, where only the system's store is trusted; nothing at run time changes it.
#if defined(ORVEX_TEST_CA_FILE)
inline constexpr std::string_view kTestCaFile = ORVEX_TEST_CA_FILE;
#else
inline constexpr std::string_view kTestCaFile = {};
#endif

// The public half of the key pair that signs update packages: the base64 text of a minisign
// public key file. The only place the program learns whom to trust for updates; replace it
// here, and only here, when the signing key changes.
inline constexpr std::string_view kReleaseUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMEI4QTlDRTcwQjFEQkQzMgpSV1F5dlIwTDU1eUtD"
    "d0VSOG0vQ3htUktkd0Z6MzZXYzgzRlV0S3QwZktXTmNjRTBudk5VR0UyYgo=";

// The key the updater trusts. A test build (CMake option ORVEX_TEST_UPDATE_KEY_FILE, Debug
// builds only) trusts the key its tests made instead, so that a test can offer a package of its
// own; every other build trusts the release key alone.
#if defined(ORVEX_TEST_UPDATE_PUBLIC_KEY)
inline constexpr std::string_view kUpdatePublicKey = ORVEX_TEST_UPDATE_PUBLIC_KEY;
#else
inline constexpr std::string_view kUpdatePublicKey = kReleaseUpdatePublicKey;
#endif

// The page's origin and the scheme the web view serves the embedded files under.
inline constexpr std::string_view kAppScheme = "orvex";
inline constexpr std::string_view kPageOrigin = "orvex://localhost";
// The sources the page may connect to: the shell's IPC, nothing on the network.
inline constexpr std::string_view kIpcScheme = "orvex-ipc:";
inline constexpr std::string_view kIpcOrigin = "orvex-ipc://localhost";

struct Identity {
  std::string product_name;
  SemVer version;
  std::string identifier;  // kStableIdentifier, or kBetaIdentifier in a beta build
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

enum class WindowTheme : std::uint8_t { kDark, kLight };

struct WindowSize {
  std::uint32_t width = 0;   // logical pixels
  std::uint32_t height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The main window. Every flag is spelled out so that the shell never falls back on a default
// of its own for something the user sees.
struct WindowConfig {
  std::string label;
  std::string url;  // an application page served from the embedded assets
  std::string title;
  WindowSize size;
  WindowSize min_size;
  std::optional<WindowSize> max_size;
  bool center = true;              // no position given
  bool create_at_startup = false;  // setup creates the window from this entry
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  WindowTheme theme = WindowTheme::kDark;
  std::optional<std::uint32_t> background_rgba;  // none: the page paints its own
  bool drag_drop_enabled = true;
  bool javascript_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool incognito = false;
  bool general_autofill_enabled = true;
  bool link_preview_enabled = true;
  std::string origin;  // the page's origin, kPageOrigin
};

// Present only in a development build (CMake option ORVEX_DEV_SERVER, debug builds only):
// the interface's development server and the looser policy that its reloading needs.
struct DevelopmentSettings {
  std::string server_url;  // "http://127.0.0.1:1420"
  std::string policy;      // the development form of the content-security policy
};

struct SecuritySettings {
  // The production form of the policy, as the directives read without any asset digest.
  std::string policy;
  // The production form with the script module's digest added to script-src: the policy
  // header of every file served from the embedded assets.
  std::string served_policy;
  std::string script_hash_source;
  std::optional<DevelopmentSettings> development;
  PermissionSet permissions;
};

// 32 x 32 pixels, 8-bit RGBA, rows top to bottom.
struct Icon {
  static constexpr std::uint32_t kWidth = 32;
  static constexpr std::uint32_t kHeight = 32;
  std::array<std::uint8_t, kWidth * kHeight * 4> rgba{};
};

struct AppContext {
  Identity identity;
  PackageInfo package;
  std::vector<WindowConfig> windows;  // exactly one: the main window
  SecuritySettings security;
  // Settings of the shell's services by service name; holds one object, "updater", with the
  // keys dangerousAcceptInvalidCerts, dangerousAcceptInvalidHostnames,
  // dangerousInsecureTransportProtocol, endpoints, pubkey and requireSignedVersion in this
  // order. Kept as JSON because the update check validates it value by value.
  nlohmann::ordered_json service_settings;
  AssetTable assets;
  Icon default_icon;

  // The window labelled "main".
  const WindowConfig& main_window() const noexcept { return windows.front(); }
};

// The update feed's one endpoint: kServiceBaseUrl followed by kUpdateFeedPath.
std::string update_endpoint();

// Takes the embedded asset table (embedded_asset_table() in the program; tests pass their
// own). Returns the application context, or kAssetsInvalid when the table cannot serve the
// page: no "/index.html", a path twice or not starting with '/', or a script hash source that
// is not "'sha256-" followed by 44 base64 characters and "'". The context refers to the
// table's storage, which must outlive it. Called once, on the start-up thread.
[[nodiscard]] std::expected<AppContext, ConfigError> build_app_context(const AssetTable& assets);

}  // namespace orvex::config

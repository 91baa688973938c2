/*
 * Tests build_app_context and the compiled-in constants. Most tests build the context from the
 * program's own embedded asset table, then check the identity, every window flag, the exact policy
 * strings, the serialised order of the updater settings, the key file's structure and the icon.
 * The last test feeds hand-made tables that must be refused. Several expectations switch on the
 * same build macros as the code, so a run checks whichever edition and key the build was
 * configured with.
 */
#include "config/app_context.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace orvex::config {
namespace {

std::string base64_decode(std::string_view text) {
  std::string out;
  // In Crypto++'s pipeline convention the source owns the chained filters, and the true argument
  // pumps all input through at once.
  CryptoPP::StringSource source(reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size(),
                                true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(out)));
  return out;
}

AppContext context() {
  // EXPECT records a failed build; value() then throws std::bad_expected_access, ending that test.
  auto built = build_app_context(embedded_asset_table());
  EXPECT_TRUE(built.has_value());
  return std::move(built).value();
}

TEST(AppContext, CarriesTheProgramsIdentity) {
  const AppContext ctx = context();
  EXPECT_EQ(ctx.identity.product_name, "Orvex");
  // This ties the test to the version text the build was configured with.
  EXPECT_EQ(ctx.identity.version, (SemVer{0, 3, 0, {}, {}}));
  EXPECT_EQ(semver_text(ctx.identity.version), "0.3.0");
#if defined(ORVEX_BETA_EDITION)
  EXPECT_EQ(ctx.identity.identifier, "ru.quandrel.orvex.beta");
#else
  EXPECT_EQ(ctx.identity.identifier, "ru.quandrel.orvex");
#endif
  EXPECT_EQ(kStableIdentifier, "ru.quandrel.orvex");
  EXPECT_EQ(kBetaIdentifier, "ru.quandrel.orvex.beta");
  EXPECT_EQ(ctx.package.name, "Orvex");
  EXPECT_EQ(ctx.package.version, ctx.identity.version);
  EXPECT_EQ(ctx.package.authors, "");
  EXPECT_EQ(ctx.package.description, "");
  EXPECT_EQ(ctx.package.package_name, "orvex-desktop");
}

TEST(AppContext, HasOneCentredMainWindowThatSetupCreates) {
  const AppContext ctx = context();
  ASSERT_EQ(ctx.windows.size(), 1u);
  const WindowConfig& w = ctx.main_window();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Orvex");
  EXPECT_EQ(w.size, (WindowSize{1040, 760}));
  EXPECT_EQ(w.min_size, (WindowSize{760, 600}));
  EXPECT_FALSE(w.max_size.has_value());
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.create_at_startup);
  EXPECT_EQ(w.theme, WindowTheme::kDark);
  EXPECT_FALSE(w.background_rgba.has_value());
  EXPECT_EQ(w.origin, "orvex://localhost");

  struct Flag {
    const char* name;
    bool value;
    bool expected;
  };
  // Each flag carries its name so that a failed comparison reports which flag differs.
  const Flag flags[] = {
      {"resizable", w.resizable, true},
      {"maximizable", w.maximizable, true},
      {"minimizable", w.minimizable, true},
      {"closable", w.closable, true},
      {"decorations", w.decorations, true},
      {"shadow", w.shadow, true},
      {"visible", w.visible, true},
      {"focus", w.focus, true},
      {"focusable", w.focusable, true},
      {"fullscreen", w.fullscreen, false},
      {"maximized", w.maximized, false},
      {"transparent", w.transparent, false},
      {"always_on_top", w.always_on_top, false},
      {"always_on_bottom", w.always_on_bottom, false},
      {"visible_on_all_workspaces", w.visible_on_all_workspaces, false},
      {"skip_taskbar", w.skip_taskbar, false},
      {"content_protected", w.content_protected, false},
      {"drag_drop_enabled", w.drag_drop_enabled, true},
      {"javascript_enabled", w.javascript_enabled, true},
      {"zoom_hotkeys_enabled", w.zoom_hotkeys_enabled, false},
      {"browser_extensions_enabled", w.browser_extensions_enabled, false},
      {"incognito", w.incognito, false},
      {"general_autofill_enabled", w.general_autofill_enabled, true},
      {"link_preview_enabled", w.link_preview_enabled, true},
  };
  for (const Flag& flag : flags) EXPECT_EQ(flag.value, flag.expected) << flag.name;
}

TEST(AppContext, ProductionPolicyAdmitsOnlyTheOwnOriginAndTheIpc) {
  const AppContext ctx = context();
  EXPECT_EQ(ctx.security.policy,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data:; font-src 'self'; connect-src orvex-ipc: orvex-ipc://localhost; "
            "object-src 'none'; base-uri 'none'; form-action 'none'");
  // The served form differs only by the script module's digest among the script sources.
  EXPECT_EQ(ctx.security.script_hash_source, embedded_asset_table().script_hash_source);
  EXPECT_EQ(ctx.security.served_policy,
            "default-src 'self'; script-src 'self' " + ctx.security.script_hash_source +
                "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self'; "
                "connect-src orvex-ipc: orvex-ipc://localhost; object-src 'none'; "
                "base-uri 'none'; form-action 'none'");
}

TEST(AppContext, DevelopmentPolicyExistsOnlyInADevelopmentBuild) {
  const AppContext ctx = context();
#if defined(ORVEX_DEV_SERVER)
  ASSERT_TRUE(ctx.security.development.has_value());
  EXPECT_EQ(ctx.security.development->server_url, "http://127.0.0.1:1420");
  EXPECT_EQ(ctx.security.development->policy,
            "default-src 'self'; script-src 'self' 'unsafe-inline'; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self'; "
            "connect-src orvex-ipc: orvex-ipc://localhost ws://127.0.0.1:1420; "
            "object-src 'none'; base-uri 'none'; form-action 'none'");
#else
  EXPECT_FALSE(ctx.security.development.has_value());
#endif
  // Whatever the build, nothing that is served carries the looser form.
  const std::string& served = ctx.security.served_policy;
  const std::size_t script_src = served.find("script-src ");
  ASSERT_NE(script_src, std::string::npos);
  // Takes the directive up to its ';'. The served form must read script-src 'self' followed by the
  // digest source, with nothing such as 'unsafe-inline' in between.
  const std::string scripts = served.substr(script_src, served.find(';', script_src) - script_src);
  EXPECT_EQ(scripts, "script-src 'self' " + ctx.security.script_hash_source);
  EXPECT_EQ(served.find("ws:"), std::string::npos);
}

TEST(AppContext, UpdaterSettingsAreStrictAndPointAtTheServiceOrigin) {
  const AppContext ctx = context();
  ASSERT_TRUE(ctx.service_settings.is_object());
  ASSERT_EQ(ctx.service_settings.size(), 1u);
  const auto& updater = ctx.service_settings.at("updater");

  EXPECT_EQ(update_endpoint(), std::string(kServiceBaseUrl) + "/desktop-updates/orvex/latest.json");
  EXPECT_TRUE(kServiceBaseUrl.starts_with("https://"));
  EXPECT_FALSE(kServiceBaseUrl.ends_with('/'));
  // Comparing the dump checks the values and their key order together.
  EXPECT_EQ(updater.dump(),
            "{\"dangerousAcceptInvalidCerts\":false,\"dangerousAcceptInvalidHostnames\":false,"
            "\"dangerousInsecureTransportProtocol\":false,\"endpoints\":[\"" +
                update_endpoint() + "\"],\"pubkey\":\"" + std::string(kUpdatePublicKey) +
                "\",\"requireSignedVersion\":true}");
}

// The key must be a well-formed public key file, or no update could ever be verified: a
// comment line naming the key id, then "Ed", the same 8-byte id (little-endian in the comment)
// and a 32-byte Ed25519 key, in base64. minisign writes the id as a hexadecimal number without
// leading zeros (one key in sixteen has an id of 15 digits or fewer); other tools pad it to 16.
void expect_well_formed_public_key_file(std::string_view setting) {
  const std::string file = base64_decode(setting);
  const std::string_view prefix = "untrusted comment: minisign public key ";
  // The decoded file's first line must start with the comment prefix.
  ASSERT_TRUE(file.starts_with(prefix));
  const std::size_t newline = file.find('\n');
  ASSERT_NE(newline, std::string::npos);
  ASSERT_GT(newline, prefix.size());
  // The key id text after the prefix must be 1 to 16 characters.
  ASSERT_LE(newline, prefix.size() + 16);
  const std::string key_id_text = file.substr(prefix.size(), newline - prefix.size());
  ASSERT_TRUE(file.ends_with('\n'));
  // Takes the second line, leaving out its final newline.
  const std::string key_line = file.substr(newline + 1, file.size() - newline - 2);
  const std::string key = base64_decode(key_line);
  // The decoded key is 42 bytes: 2 for the algorithm tag, 8 for the id and 32 for the key.
  ASSERT_EQ(key.size(), 42u);
  EXPECT_EQ(key.substr(0, 2), "Ed");
  std::string id_hex;
  // Walks the id bytes from index 9 down to 2, turning the little-endian id into big-endian
  // upper-case hex for comparison with the comment.
  for (int i = 9; i >= 2; --i) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(key[static_cast<std::size_t>(i)]);
    id_hex += kHex[byte >> 4];
    id_hex += kHex[byte & 15];
  }
  const auto without_leading_zeros = [](std::string hex) {
    // The erase keeps at least one character: "00A1" becomes "A1", and "000" becomes "0" because
    // npos is clamped to size - 1.
    return hex.erase(0, std::min(hex.find_first_not_of('0'), hex.size() - 1));
  };
  EXPECT_EQ(without_leading_zeros(id_hex), without_leading_zeros(key_id_text));
}

TEST(AppContext, UpdatePublicKeyIsAWellFormedPublicKeyFile) {
  // Both the release key and the key this build trusts are checked, which is the same key twice in
  // a non-test build.
  for (const std::string_view setting : {kReleaseUpdatePublicKey, kUpdatePublicKey}) {
    SCOPED_TRACE(setting);
    expect_well_formed_public_key_file(setting);
  }
}

// Only a test build trusts another key than the release key, and then exactly the one in the
// public key file it was configured with.
TEST(AppContext, TrustedUpdateKeyIsTheReleaseKeyUnlessATestKeyFileWasGiven) {
#if defined(ORVEX_TEST_UPDATE_KEY_FILE)
  std::ifstream in(ORVEX_TEST_UPDATE_KEY_FILE, std::ios::binary);
  ASSERT_TRUE(in) << ORVEX_TEST_UPDATE_KEY_FILE;
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The trusted setting must decode to the configured key file byte for byte.
  EXPECT_EQ(base64_decode(kUpdatePublicKey), file);
  EXPECT_NE(kUpdatePublicKey, kReleaseUpdatePublicKey);
#else
  EXPECT_EQ(kUpdatePublicKey, kReleaseUpdatePublicKey);
#endif
}

TEST(AppContext, DefaultIconIsA32PixelSquareThatShowsSomething) {
  const AppContext ctx = context();
  EXPECT_EQ(ctx.default_icon.rgba.size(), 4096u);
  std::size_t opaque = 0;
  std::size_t clear = 0;
  // Index 3 and every fourth byte after it is a pixel's alpha. The icon must have at least one
  // fully opaque and one fully clear pixel.
  for (std::size_t i = 3; i < ctx.default_icon.rgba.size(); i += 4) {
    opaque += ctx.default_icon.rgba[i] == 255;
    clear += ctx.default_icon.rgba[i] == 0;
  }
  EXPECT_GT(opaque, 0u);
  EXPECT_GT(clear, 0u);
}

TEST(AppContext, RefusesATableThatCannotServeThePage) {
  // A one-byte array is needed only for a valid pointer; every asset gives a length of 0.
  static constexpr std::uint8_t kNoBytes[] = {0};
  const std::string_view good_hash = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
  const EmbeddedAsset page{"/index.html", "text/html; charset=utf-8", kNoBytes, 0};
  const EmbeddedAsset script{"/assets/a.js", "text/javascript; charset=utf-8", kNoBytes, 0};
  const EmbeddedAsset relative{"index.html", "text/html; charset=utf-8", kNoBytes, 0};

  struct Case {
    const char* name;
    std::vector<EmbeddedAsset> assets;
    std::string_view hash;
    bool valid;
  };
  // The sha384 case fails the prefix check. The unquoted and too-short cases have 52 characters
  // instead of 53. The break-out case is exactly 53 characters and ends in "='", but its digest
  // part contains quotes, spaces and ';', which fail the base64 check.
  const Case cases[] = {
      {"page and script", {page, script}, good_hash, true},
      {"no page", {script}, good_hash, false},
      {"path twice", {page, script, script}, good_hash, false},
      {"relative path", {page, relative}, good_hash, false},
      {"no hash", {page, script}, "", false},
      {"hash of another kind", {page, script},
       "'sha384-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='", false},
      {"hash unquoted", {page, script}, "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=",
       false},
      {"hash too short", {page, script}, "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuF='",
       false},
      {"hash breaks out of the source", {page, script},
       "'sha256-47DEQpj8HB' 'unsafe-inline'; script-src *; ='", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto built = build_app_context(AssetTable{c.assets, c.hash});
    // ASSERT stops the loop at the first case whose outcome differs; SCOPED_TRACE names that case.
    ASSERT_EQ(built.has_value(), c.valid);
    if (!c.valid) {
      EXPECT_EQ(config_error_code(built.error()), "CONFIG_ASSETS_INVALID");
    }
  }
}

}  // namespace
}  // namespace orvex::config

/*
 * Tests the updater's settings rules, the channel mapping, the version order and the verdict on an
 * offer. It then tests the feed and package steps against the shared loopback TLS test server.
 * Network cases script the server with a JSON list of answers and make one call per answer, in
 * order. They then inspect the server's report of the requests it received, and the expectations
 * treat each report as covering only the requests since the previous one. Each fixture test starts
 * from a freshly built context whose endpoint points at the server, and for packages, whose key is
 * a test key.
 */
#include "updater/check.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "config/assets.h"
#include "tls_test_server.h"
#include "updater/feed.h"
#include "updater/minisign.h"
#include "updater/minisign_test_support.h"

namespace orvex::updater {
namespace {

using orvex::testing::TlsTestServer;

// Builds the context from the embedded assets the program ships, so the tests judge the real
// settings. It throws rather than dereference an empty result.
config::AppContext built_context() {
  auto context = config::build_app_context(config::embedded_asset_table());
  if (!context) throw std::runtime_error("no application context");
  return std::move(*context);
}

// The shipped settings must pass and name exactly one endpoint, the configured update endpoint.
TEST(UpdaterConfig, TheBuiltContextPasses) {
  const auto context = built_context();
  EXPECT_TRUE(validate_updater_config(context).has_value());
  const auto& endpoints = context.service_settings["updater"]["endpoints"];
  ASSERT_EQ(endpoints.size(), 1u);
  EXPECT_EQ(endpoints[0], config::update_endpoint());
  // The trusted key is the one named setting, and it is a minisign key.
  EXPECT_EQ(context.service_settings["updater"]["pubkey"], config::kUpdatePublicKey);
}

// Each case changes one setting of a fresh context, so a refusal can only come from that change.
// The valid cases pin the boolean rule: a dangerous flag set to text "true" or null does not
// refuse. "empty endpoint" appends an empty string to the shipped list, which the https test
// refuses.
TEST(UpdaterConfig, EachTestRefusesOnItsOwn) {
  using Json = nlohmann::ordered_json;
  struct Case {
    const char* what;
    // A plain function pointer, so every case lambda must be captureless.
    void (*change)(config::AppContext&);
    bool valid;
  } const cases[] = {
      {"other identifier", [](config::AppContext& c) { c.identity.identifier = "ru.quandrel.orvex.dev"; }, false},
      {"beta identifier", [](config::AppContext& c) { c.identity.identifier = "ru.quandrel.orvex.beta"; }, true},
      {"no services", [](config::AppContext& c) { c.service_settings = Json::object(); }, false},
      {"no updater", [](config::AppContext& c) { c.service_settings = Json{{"other", Json::object()}}; }, false},
      {"unsigned", [](config::AppContext& c) { c.service_settings["updater"]["requireSignedVersion"] = false; }, false},
      {"signed as text", [](config::AppContext& c) { c.service_settings["updater"]["requireSignedVersion"] = "true"; }, false},
      {"blank key", [](config::AppContext& c) { c.service_settings["updater"]["pubkey"] = "   "; }, false},
      {"key not text", [](config::AppContext& c) { c.service_settings["updater"]["pubkey"] = 5; }, false},
      {"insecure transport", [](config::AppContext& c) { c.service_settings["updater"]["dangerousInsecureTransportProtocol"] = true; }, false},
      {"invalid certs", [](config::AppContext& c) { c.service_settings["updater"]["dangerousAcceptInvalidCerts"] = true; }, false},
      {"invalid certs as text", [](config::AppContext& c) { c.service_settings["updater"]["dangerousAcceptInvalidCerts"] = "true"; }, true},
      {"invalid hosts", [](config::AppContext& c) { c.service_settings["updater"]["dangerousAcceptInvalidHostnames"] = true; }, false},
      {"hosts null", [](config::AppContext& c) { c.service_settings["updater"]["dangerousAcceptInvalidHostnames"] = nullptr; }, true},
      {"no endpoints", [](config::AppContext& c) { c.service_settings["updater"]["endpoints"] = Json::array(); }, false},
      {"empty endpoint", [](config::AppContext& c) { c.service_settings["updater"]["endpoints"].push_back(""); }, false},
      {"capital scheme", [](config::AppContext& c) { c.service_settings["updater"]["endpoints"] = Json::array({"HTTPS://h/x"}); }, false},
      {"http endpoint", [](config::AppContext& c) { c.service_settings["updater"]["endpoints"] = Json::array({"http://h/x"}); }, false},
      {"endpoints not a list", [](config::AppContext& c) { c.service_settings["updater"]["endpoints"] = "https://h/x"; }, false},
  };
  for (const Case& c : cases) {
    // Rebuilt for each case so earlier changes do not carry over.
    auto context = built_context();
    c.change(context);
    EXPECT_EQ(validate_updater_config(context).has_value(), c.valid) << c.what;
    if (!c.valid) {
      // Called again to read the error, which for every refusal is kConfigInvalid.
      EXPECT_EQ(validate_updater_config(context).error(), UpdateErrorCode::kConfigInvalid);
    }
  }
}

// The mapping is case-sensitive and refuses an empty identifier.
TEST(UpdaterConfig, ChannelOfTheIdentifier) {
  EXPECT_EQ(update_channel_for_identifier("ru.quandrel.orvex"), "stable");
  EXPECT_EQ(update_channel_for_identifier("ru.quandrel.orvex.beta"), "beta");
  EXPECT_EQ(update_channel_for_identifier("ru.quandrel.orvex.Beta").error(), UpdateErrorCode::kConfigInvalid);
  EXPECT_EQ(update_channel_for_identifier("").error(), UpdateErrorCode::kConfigInvalid);
}

// The list covers numeric against text identifiers, 2 below 11 compared as numbers, a pre-release
// below its release, and build metadata above none. It ends with a major version at the top of
// std::uint64_t. Each neighbouring pair is checked both ways, and its lower entry against itself.
TEST(Versions, TotalOrder) {
  // Each version is below the next one.
  const char* const ascending[] = {"0.3.0-alpha", "0.3.0-alpha.1", "0.3.0-alpha.beta",
                                   "0.3.0-beta", "0.3.0-beta.2", "0.3.0-beta.11",
                                   "0.3.0-rc.1", "0.3.0", "0.3.0+build.1", "0.3.0+build.2",
                                   "0.3.1", "0.4.0-beta.1", "0.4.0", "0.10.0", "1.0.0",
                                   "18446744073709551615.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    // The parse results are dereferenced unchecked, so every entry must be a valid version.
    const auto a = *config::parse_semver(ascending[i]);
    const auto b = *config::parse_semver(ascending[i + 1]);
    EXPECT_LT(compare_versions(a, b), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare_versions(b, a), 0) << ascending[i + 1] << " > " << ascending[i];
    EXPECT_EQ(compare_versions(a, a), 0) << ascending[i];
  }
}

// Builds an offer with running version 0.3.0, the stable channel, an https URL and the build's
// target. The signature text is arbitrary, since evaluate_update does not read it.
UpdateOffer offer(std::string version) {
  UpdateOffer o;
  o.current_version = "0.3.0";
  o.version = std::move(version);
  o.target = std::string(kUpdateTarget);
  o.url = "https://h/orvex-wallet";
  o.signature = "c2ln";
  o.channel = "stable";
  return o;
}

TEST(EvaluateUpdate, VersionsThenOrigin) {
  EXPECT_TRUE(evaluate_update(offer("0.4.0-beta.1"), "stable", kUpdateTarget).has_value());
  EXPECT_EQ(evaluate_update(offer("0.3.0"), "stable", kUpdateTarget).error(), UpdateErrorCode::kNotAvailable);
  EXPECT_EQ(evaluate_update(offer("0.3.0-rc.1"), "stable", kUpdateTarget).error(), UpdateErrorCode::kNotAvailable);
  EXPECT_EQ(evaluate_update(offer("v0.4.0"), "stable", kUpdateTarget).error(), UpdateErrorCode::kCheckFailed);
  auto running_bad = offer("0.4.0");
  running_bad.current_version = "0.3";
  EXPECT_EQ(evaluate_update(running_bad, "stable", kUpdateTarget).error(), UpdateErrorCode::kCheckFailed);

  struct Case {
    const char* what;
    void (*change)(UpdateOffer&);
  } const mismatches[] = {
      {"other target", [](UpdateOffer& o) { o.target = "windows-x86_64"; }},
      {"no channel", [](UpdateOffer& o) { o.channel.reset(); }},
      {"channel in capitals", [](UpdateOffer& o) { o.channel = "Stable"; }},
      {"other channel", [](UpdateOffer& o) { o.channel = "beta"; }},
      {"http URL", [](UpdateOffer& o) { o.url = "http://h/orvex-wallet"; }},
      {"capital scheme", [](UpdateOffer& o) { o.url = "HTTPS://h/orvex-wallet"; }},
  };
  // Each change is applied to the newer 0.4.0, so the version tests pass and only the origin tests
  // decide.
  for (const Case& c : mismatches) {
    auto o = offer("0.4.0");
    c.change(o);
    EXPECT_EQ(evaluate_update(o, "stable", kUpdateTarget).error(), UpdateErrorCode::kChannelMismatch) << c.what;
  }
  // Versions are judged first: an older version on the wrong channel is "not available".
  auto older_elsewhere = offer("0.2.0");
  older_elsewhere.channel = "beta";
  EXPECT_EQ(evaluate_update(older_elsewhere, "stable", kUpdateTarget).error(), UpdateErrorCode::kNotAvailable);
}

// The feed as served by the loopback server: the context's endpoint points at it.
class FeedCheck : public ::testing::Test {
 protected:
  // Built per test, so settings changed by one test do not reach the next.
  config::AppContext context = built_context();
  // The test server's CA file lets the fetch trust the loopback certificate.
  UpdaterTransport transport{TlsTestServer::instance().ca_file()};
  void SetUp() override {
    // Replaces the shipped endpoint list with the server's feed path.
    context.service_settings["updater"]["endpoints"] =
        nlohmann::ordered_json::array({TlsTestServer::instance().url() + "/feed.json"});
  }
  void serve(const nlohmann::json& answers) { TlsTestServer::instance().script(answers); }
  // Returns one scripted answer whose body is a feed with version, notes, one platform entry under
  // `target` and the stable channel. The first outcome below expects kUpdate, which holds only if
  // this default target is kUpdateTarget.
  static nlohmann::json feed(std::string version, const char* target = "linux-x86_64") {
    return {{"body", nlohmann::json{{"version", version},
                                    {"notes", "Notes"},
                                    {"platforms", {{target, {{"url", "https://h/p"}, {"signature", "c2ln"}}}}},
                                    {"channel", "stable"}}
                         .dump()}};
  }
  void TearDown() override { TlsTestServer::instance().report(); }
};

TEST_F(FeedCheck, OutcomesOfTheFeed) {
  // The five answers are consumed in order. Newer gives kUpdate, and equal and older give
  // kNoUpdate. A newer feed for another target gives kTargetMissing, and a bare 204 gives
  // kNoUpdate.
  serve(nlohmann::json::array({feed("0.4.0"), feed("0.3.0"), feed("0.2.9"),
                               feed("0.4.0", "windows-x86_64"), {{"status", 204}, {"framing", "bare"}}}));
  auto newer = run_update_check(context, transport, "0.3.0", kUpdateTarget);
  ASSERT_TRUE(newer.has_value());
  ASSERT_EQ(newer->kind, CheckOutcome::Kind::kUpdate);
  EXPECT_EQ(newer->offer->version, "0.4.0");
  EXPECT_EQ(newer->offer->current_version, "0.3.0");
  EXPECT_EQ(newer->offer->notes, "Notes");
  EXPECT_EQ(newer->offer->url, "https://h/p");
  EXPECT_EQ(newer->offer->channel, "stable");
  // The offer built from the feed passes the origin tests unchanged.
  EXPECT_TRUE(evaluate_update(*newer->offer, "stable", kUpdateTarget).has_value());
  EXPECT_EQ(run_update_check(context, transport, "0.3.0", kUpdateTarget)->kind, CheckOutcome::Kind::kNoUpdate);
  EXPECT_EQ(run_update_check(context, transport, "0.3.0", kUpdateTarget)->kind, CheckOutcome::Kind::kNoUpdate);
  EXPECT_EQ(run_update_check(context, transport, "0.3.0", kUpdateTarget)->kind, CheckOutcome::Kind::kTargetMissing);
  EXPECT_EQ(run_update_check(context, transport, "0.3.0", kUpdateTarget)->kind, CheckOutcome::Kind::kNoUpdate);
  const auto report = TlsTestServer::instance().report();
  // Five checks make five requests: each check stops at its one endpoint's first answer.
  ASSERT_EQ(report["requests"].size(), 5u);
  EXPECT_EQ(report["requests"][0]["path"], "/feed.json");
}

TEST_F(FeedCheck, FailuresOfTheFeed) {
  // Each answer must end in kCheckFailed: a 500 status, a body with an extra key, a two-part
  // version, and a fill of 1,048,577, one more than the 1 MiB feed cap of 1,048,576.
  serve(nlohmann::json::array({{{"status", 500}, {"body", "{}"}},
                               {{"body", R"({"version":"0.4.0","platforms":{},"extra":1})"}},
                               {{"body", R"({"version":"0.4","platforms":{}})"}},
                               {{"fill", 1'048'577}}}));
  for (int i = 0; i < 4; ++i) {
    auto failed = run_update_check(context, transport, "0.3.0", kUpdateTarget);
    ASSERT_FALSE(failed.has_value()) << i;
    EXPECT_EQ(failed.error(), UpdateErrorCode::kCheckFailed) << i;
  }
}

TEST_F(FeedCheck, LaterEndpointWhenTheFirstCannotBeReached) {
  auto& server = TlsTestServer::instance();
  // The first endpoint names the server's dead port, so its fetch fails and the loop moves to the
  // second, which returns the scripted feed.
  context.service_settings["updater"]["endpoints"] = nlohmann::ordered_json::array(
      {"https://127.0.0.1:" + std::to_string(server.dead_port()) + "/feed.json", server.url() + "/feed.json"});
  serve(nlohmann::json::array({feed("0.4.0")}));
  auto outcome = run_update_check(context, transport, "0.3.0", kUpdateTarget);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->kind, CheckOutcome::Kind::kUpdate);
}

// The package: fetched, then verified against the configured key and the offered version.
class PackageDownload : public FeedCheck {
 protected:
  testing::TestSigningKey key = testing::make_test_key();
  // The literal is split after "\x7f" because a hex escape takes every following hex digit, and
  // 'E' is one. The package is 4 + 50,000 = 50,004 bytes.
  std::string package = std::string("\x7f" "ELF", 4) + std::string(50'000, 'n');
  void SetUp() override {
    FeedCheck::SetUp();
    // Installs the public key of `key` as the trusted key, so signatures from `key` verify and
    // signatures from another key do not.
    context.service_settings["updater"]["pubkey"] = testing::public_key_setting(key);
  }
  // Points the offer at the server's package path and sets the signature and version under test.
  UpdateOffer offer_of(std::string signature, std::string version = "0.4.0") {
    UpdateOffer o = offer(std::move(version));
    o.url = TlsTestServer::instance().url() + "/orvex-wallet";
    o.signature = std::move(signature);
    return o;
  }
  // Sums the chunk sizes into *received when a counter is given; the announced length is ignored.
  std::expected<std::string, UpdateErrorCode> download(const UpdateOffer& o, std::uint64_t* received = nullptr) {
    return download_update(context, transport, o, [received](std::uint64_t n, std::optional<std::uint64_t>) {
      if (received != nullptr) *received += n;
    });
  }
};

TEST_F(PackageDownload, VerifiedPackage) {
  serve(nlohmann::json::array({{{"body", package}}}));
  std::uint64_t received = 0;
  auto bytes = download(offer_of(testing::sign_for_feed(key, package, "0.4.0")), &received);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, package);
  // The callback saw every byte exactly once, so the sum is 50,004.
  EXPECT_EQ(received, package.size());
}

TEST_F(PackageDownload, RefusedPackages) {
  const auto other = testing::make_test_key();
  std::string tampered_comment = testing::sign_file_text(key, package, "version:0.4.0");
  // Swaps the 13 characters of "version:0.4.0" after signing, so the comment no longer matches its
  // signature.
  tampered_comment.replace(tampered_comment.find("version:0.4.0"), 13, "version:0.4.1");
  const std::string cases[] = {
      testing::sign_for_feed(key, package + "x", "0.4.0"),    // another package
      testing::sign_for_feed(key, package, "0.4.1"),          // another version
      testing::sign_for_feed(other, package, "0.4.0"),        // another key id
      encode_base64(tampered_comment),                        // comment edited after signing
  };
  for (const std::string& signature : cases) {
    serve(nlohmann::json::array({{{"body", package}}}));
    // Only the edited-comment case, picked by address, offers 0.4.1. The offered version then
    // matches the edited comment, and only the comment's signature can fail.
    const std::string version = &signature == &cases[3] ? "0.4.1" : "0.4.0";
    auto refused = download(offer_of(signature, version));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), UpdateErrorCode::kDownloadFailed);
    // Each refused package was still fetched once, because verification happens after the
    // download.
    EXPECT_EQ(TlsTestServer::instance().report()["requests"].size(), 1u);
  }
  // What is not a signature at all is refused before anything is downloaded.
  auto unsigned_offer = download(offer_of("bm90IGEgc2lnbmF0dXJl"));
  ASSERT_FALSE(unsigned_offer.has_value());
  EXPECT_EQ(unsigned_offer.error(), UpdateErrorCode::kDownloadFailed);
  // No request at all, because download_update parses the signature before fetching.
  EXPECT_EQ(TlsTestServer::instance().report()["requests"].size(), 0u);
  // Cut half way, and announced beyond the cap (refused before a byte is read).
  serve(nlohmann::json::array({{{"body", package.substr(0, 20'000)}, {"framing", "announce"}, {"length", package.size()}},
                               {{"framing", "hold"}, {"length", kMaxPackageBytes + 1}}}));
  std::uint64_t received = 0;
  const auto good = testing::sign_for_feed(key, package, "0.4.0");
  EXPECT_EQ(download(offer_of(good), &received).error(), UpdateErrorCode::kDownloadFailed);
  EXPECT_LE(received, 20'000u);
  // Reset so that the second count starts from zero.
  received = 0;
  EXPECT_EQ(download(offer_of(good), &received).error(), UpdateErrorCode::kDownloadFailed);
  EXPECT_EQ(received, 0u);
}

}  // namespace
}  // namespace orvex::updater

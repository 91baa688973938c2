/*
 * Tests serve_asset against the interface build on disk and against small hand-made tables. The
 * first two tests read the directory named by ORVEX_UI_DIST_DIR, keyed by request path the way the
 * table keys it, and compare paths, bytes, MIME types and the policy header. The page test then
 * follows the page's one script module to its digest and checks that both the context and the
 * policy name it. The last two build contexts directly to show that only exact table paths are
 * served and that a stream not decoding to its recorded length yields kAssetCorrupt.
 */
#include "config/asset_server.h"

#include <brotli/encode.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>

#include "storage/files_test_support.h"

namespace orvex::config {
namespace {

namespace fs = std::filesystem;

// The bytes of a built file; none read as no bytes.
std::vector<std::uint8_t> read_file(const fs::path& path) {
  // A file that cannot be read yields no bytes, so the comparison with the served body fails
  // instead of the test stopping here.
  const std::string content = storage::testing::try_read_file(path).value_or("");
  return {content.begin(), content.end()};
}

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string sha256_source(const std::vector<std::uint8_t>& bytes) {
  std::string digest;
  CryptoPP::SHA256 hash;
  // Hashes the raw bytes with SHA-256 and Base64-encodes the digest with no line breaks (the false
  // argument), so it fits in one header value; the objects created with new are owned and freed by
  // the filter chain.
  CryptoPP::StringSource(bytes.data(), bytes.size(), true,
                         new CryptoPP::HashFilter(
                             hash, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(digest),
                                                               false)));
  return "'sha256-" + digest + "'";
}

// Every file of the interface build, by request path.
std::map<std::string, fs::path> dist_files() {
  std::map<std::string, fs::path> files;
  const fs::path root = ORVEX_UI_DIST_DIR;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      // The key is "/" plus the path relative to the root in forward-slash form, so
      // root/assets/x.js becomes "/assets/x.js" on every platform, the same form as the table's
      // request paths.
      files.emplace("/" + entry.path().lexically_relative(root).generic_string(), entry.path());
    }
  }
  return files;
}

AppContext embedded_context() {
  auto built = build_app_context(embedded_asset_table());
  EXPECT_TRUE(built.has_value());
  return std::move(built).value();
}

TEST(AssetServer, ServesEveryBuiltFileByteForByte) {
  const AppContext ctx = embedded_context();
  const auto files = dist_files();
  // Guards against an empty or wrong build directory, which would otherwise leave the loop below
  // with nothing to check.
  ASSERT_TRUE(files.contains("/index.html"));

  std::set<std::string> table_paths;
  for (const EmbeddedAsset& asset : ctx.assets.assets) table_paths.emplace(asset.path);
  std::set<std::string> built_paths;
  for (const auto& [path, file] : files) built_paths.insert(path);
  // Compares the sets in both directions: no built file is missing from the table, and the table
  // holds nothing the build lacks.
  EXPECT_EQ(table_paths, built_paths);

  const std::map<std::string, std::string_view> mime_by_extension = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
  };
  for (const auto& [path, file] : files) {
    SCOPED_TRACE(path);
    const auto served = serve_asset(ctx, path);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->body, read_file(file));
    // Any extension outside these three fails the test, so a new kind of built file needs an entry
    // here.
    ASSERT_TRUE(mime_by_extension.contains(file.extension().string()));
    EXPECT_EQ(served->mime_type, mime_by_extension.at(file.extension().string()));
    EXPECT_EQ(served->policy, ctx.security.served_policy);
  }
}

TEST(AssetServer, PageLoadsOneScriptModuleWhoseDigestThePolicyNames) {
  const AppContext ctx = embedded_context();
  const auto page = serve_asset(ctx, "/index.html");
  ASSERT_TRUE(page.has_value());
  const std::string html = text_of(page->body);

  EXPECT_NE(html.find("<html lang=\"ru\" data-theme=\"dark\">"), std::string::npos);
  EXPECT_NE(html.find("<meta name=\"color-scheme\" content=\"dark light\" />"), std::string::npos);
  EXPECT_NE(html.find("<title>Orvex</title>"), std::string::npos);
  EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_EQ(html.find("<style"), std::string::npos);

  // Matches a script element with no markup in its body; group 1 holds the attributes and group 2
  // the inline text, which must be empty.
  const std::regex script(R"(<script\b([^>]*)>([^<]*)</script>)");
  const auto count = std::distance(std::sregex_iterator(html.begin(), html.end(), script),
                                   std::sregex_iterator());
  // Exactly one script element, so the single module checked below is the whole of the page's
  // script.
  ASSERT_EQ(count, 1);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(html, match, script));
  EXPECT_EQ(match[2].str(), "");  // no inline script
  EXPECT_NE(match[1].str().find("type=\"module\""), std::string::npos);
  std::smatch src;
  const std::string attributes = match[1].str();
  // The src value is used verbatim as the request path, so the page must reference the module by
  // the exact path the table holds.
  ASSERT_TRUE(std::regex_search(attributes, src, std::regex(R"re(src="([^"]+)")re")));

  const auto module = serve_asset(ctx, src[1].str());
  ASSERT_TRUE(module.has_value());
  EXPECT_EQ(module->mime_type, "text/javascript; charset=utf-8");
  const std::string digest = sha256_source(module->body);
  EXPECT_EQ(ctx.assets.script_hash_source, digest);
  // The digest must sit in the script-src directive right after 'self' and be followed by ';'.
  EXPECT_NE(page->policy.find("script-src 'self' " + digest + ";"), std::string::npos);

  // Every style sheet the page links is embedded too.
  const std::regex link(R"re(<link rel="stylesheet"[^>]*href="([^"]+)")re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), link); it != std::sregex_iterator();
       ++it) {
    EXPECT_TRUE(serve_asset(ctx, (*it)[1].str()).has_value()) << (*it)[1].str();
  }
}

TEST(AssetServer, RefusesEveryPathOutsideTheTable) {
  const AppContext ctx = embedded_context();
  // Each path either names the page only after some normalisation (case, trailing or doubled
  // slash, dot segments, query, trailing NUL) or names nothing; all must fail as not found, never
  // as corrupt. The explicit length 12 keeps the embedded NUL that a C string literal would cut
  // off.
  const std::string_view paths[] = {
      "",          "/",           "index.html",        "/INDEX.HTML",      "/index.html/",
      "//index.html", "/./index.html", "/assets/../index.html", "/index.html?x=1", "/index.htm",
      "/assets/",  "/assets",     "/../../etc/passwd", std::string_view("/index.html\0", 12),
  };
  for (std::string_view path : paths) {
    const auto served = serve_asset(ctx, path);
    ASSERT_FALSE(served.has_value()) << path;
    EXPECT_EQ(config_error_code(served.error()), "ASSET_NOT_FOUND") << path;
  }
}

std::vector<std::uint8_t> brotli(std::string_view text) {
  // Sizes the buffer to the encoder's worst case; size is in-out, carrying the capacity in and the
  // written length out, and the vector is then shrunk to it.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                    BROTLI_DEFAULT_MODE, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

TEST(AssetServer, NeverServesAFileThatDoesNotDecompressToItsRecordedLength) {
  const std::string_view page = "<!doctype html><html lang=\"ru\"><title>Orvex</title></html>";
  const std::vector<std::uint8_t> stream = brotli(page);
  // Dropping the last byte leaves a stream that stops before its end, so decoding cannot finish.
  const std::vector<std::uint8_t> truncated(stream.begin(), stream.end() - 1);
  const std::vector<std::uint8_t> garbage = {0xff, 0x00, 0x13, 0x37, 0x42};
  const std::vector<std::uint8_t> empty;

  struct Case {
    const char* name;
    const std::vector<std::uint8_t>& stream;
    std::size_t size;
    bool valid;
  };
  // Recorded sizes one below and one above the true length cover both mismatch directions: for a
  // page of N bytes, an N-1 buffer is too small for the decoder to finish, and an N+1 buffer
  // decodes successfully but reports N bytes, which differs from the recorded N+1.
  const Case cases[] = {
      {"intact", stream, page.size(), true},
      {"longer than recorded", stream, page.size() - 1, false},
      {"shorter than recorded", stream, page.size() + 1, false},
      {"truncated stream", truncated, page.size(), false},
      {"not a stream", garbage, page.size(), false},
      {"no stream", empty, page.size(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // build_app_context must accept the table in every case, the corrupt ones included, so
    // corruption surfaces only when the file is served.
    const EmbeddedAsset assets[] = {{"/index.html", "text/html; charset=utf-8", c.stream, c.size}};
    const auto ctx =
        build_app_context({assets, "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"});
    ASSERT_TRUE(ctx.has_value());
    const auto served = serve_asset(*ctx, "/index.html");
    ASSERT_EQ(served.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(text_of(served->body), page);
    } else {
      EXPECT_EQ(config_error_code(served.error()), "ASSET_CORRUPT");
    }
  }
}

}  // namespace
}  // namespace orvex::config

// The web interface as compiled into the program: every built file, Brotli-compressed, with
// its request path and MIME type. None of these files exists on disk at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvex::config {

struct EmbeddedAsset {
  std::string_view path;       // request path, "/index.html", "/assets/index-<hash>.js", ...
  std::string_view mime_type;  // Content-Type to serve it with
  std::span<const std::uint8_t> compressed;  // Brotli stream
  std::size_t size = 0;        // length of the file once decompressed
};

struct AssetTable {
  std::span<const EmbeddedAsset> assets;
  // "'sha256-<base64 digest>'" of the page's one script module: the page's scripts run under a
  // policy that names this digest, so a script whose bytes changed would not run.
  std::string_view script_hash_source;
};

// The table generated from the interface build (ui/scripts/embed.mjs). Static storage; never
// fails.
AssetTable embedded_asset_table() noexcept;

}  // namespace orvex::config

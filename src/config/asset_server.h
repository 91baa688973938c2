// Serves the embedded interface files to the web view's scheme handler.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.h"
#include "config/errors.h"

namespace orvex::config {

struct ServedAsset {
  std::vector<std::uint8_t> body;  // the file's original bytes
  std::string_view mime_type;      // static storage of the asset table
  std::string policy;              // Content-Security-Policy header: the production form
                                   // with the script module's digest
};

// Takes the context and a request path as the scheme handler received it (no query or
// fragment). Returns the decompressed file with its MIME type and the policy header, or
//   kAssetNotFound  no embedded file has exactly this path (no normalisation: "/", "index.html"
//                   or "/assets/../index.html" are refused, so nothing outside the table can
//                   ever be named);
//   kAssetCorrupt   the stored stream does not decompress to exactly its recorded length.
[[nodiscard]]
std::expected<ServedAsset, ConfigError> serve_asset(const AppContext& context,
                                                    std::string_view path);

}  // namespace orvex::config

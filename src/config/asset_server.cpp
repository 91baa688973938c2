#include "config/asset_server.h"

#include <brotli/decode.h>

namespace orvex::config {

std::expected<ServedAsset, ConfigError> serve_asset(const AppContext& context,
                                                    std::string_view path) {
  for (const EmbeddedAsset& asset : context.assets.assets) {
    if (asset.path != path) continue;

    ServedAsset served{std::vector<std::uint8_t>(asset.size), asset.mime_type,
                       context.security.served_policy};
    // The recorded length is the exact output size: a stream that wants more room, ends early
    // or fails to decode is a damaged build, never something to serve in part.
    std::size_t decoded = asset.size;
    const BrotliDecoderResult result =
        BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded,
                                served.body.data());
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
      return std::unexpected(ConfigError::kAssetCorrupt);
    }
    return served;
  }
  return std::unexpected(ConfigError::kAssetNotFound);
}

}  // namespace orvex::config

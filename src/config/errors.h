// Every failure of the configuration module, and its code text, in one place.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvex::config {

enum class [[nodiscard]] ConfigError : std::uint8_t {
  kVersionInvalid,  // a text is not a semantic version
  kAssetsInvalid,   // the embedded asset table cannot serve the page (see build_app_context)
  kAssetNotFound,   // no embedded file has the requested path
  kAssetCorrupt,    // an embedded file does not decompress to its recorded length
};

// The upper-case code of an error: "CONFIG_VERSION_INVALID", "CONFIG_ASSETS_INVALID",
// "ASSET_NOT_FOUND", "ASSET_CORRUPT".
std::string_view config_error_code(ConfigError error) noexcept;

}  // namespace orvex::config

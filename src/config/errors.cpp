/*
 * Maps each ConfigError to its fixed upper-case code; a value outside the four enumerators falls
 * through the switch to "CONFIG_UNKNOWN".
 */
#include "config/errors.h"

namespace orvex::config {

std::string_view config_error_code(ConfigError error) noexcept {
  switch (error) {
    case ConfigError::kVersionInvalid:
      return "CONFIG_VERSION_INVALID";
    case ConfigError::kAssetsInvalid:
      return "CONFIG_ASSETS_INVALID";
    case ConfigError::kAssetNotFound:
      return "ASSET_NOT_FOUND";
    case ConfigError::kAssetCorrupt:
      return "ASSET_CORRUPT";
  }
  return "CONFIG_UNKNOWN";
}

}  // namespace orvex::config

// Semantic versions (major.minor.patch, optional pre-release and build identifiers), parsed
// strictly so that the version the program reports is exactly the one it was built as.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "config/errors.h"

namespace orvex::config {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // the dot-separated identifiers after '-'
  std::vector<std::string> build;        // the dot-separated identifiers after '+'

  bool operator==(const SemVer&) const = default;
};

// Takes the whole text of a version. Returns the parsed version, or kVersionInvalid when the
// text is not of the form N.N.N[-pre][+build]: each N a decimal number without a leading zero
// that fits 64 bits; each identifier non-empty and made of ASCII letters, digits and '-'; a
// numeric pre-release identifier without a leading zero. No white space, no 'v' prefix.
[[nodiscard]] std::expected<SemVer, ConfigError> parse_semver(std::string_view text);

// The canonical text of a version; parse_semver of it gives the same version back.
std::string semver_text(const SemVer& version);

}  // namespace orvex::config

/*
 * Parses and prints semantic versions. parse_semver cuts the build part at the first '+', then the
 * pre-release part at the first '-' of what remains, then reads exactly three dot-separated
 * numbers. semver_text joins the fields back in that same layout.
 */
#include "config/semver.h"

#include <charconv>
#include <optional>

namespace orvex::config {
namespace {

[[nodiscard]] bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

[[nodiscard]] bool is_identifier_char(char c) noexcept {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

[[nodiscard]] bool all_digits(std::string_view text) noexcept {
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

[[nodiscard]] std::optional<std::uint64_t> parse_number(std::string_view text) noexcept {
  // Rejects empty text, non-digits and leading zeros such as "07", while "0" itself passes;
  // from_chars then reports an error for values beyond the uint64 range.
  if (text.empty() || !all_digits(text) || (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Splits at '.' and checks every identifier; numeric ones of a pre-release may not carry a
// leading zero, because "01" and "1" would otherwise name one version in two ways.
[[nodiscard]]
std::optional<std::vector<std::string>> parse_identifiers(std::string_view text, bool pre_release) {
  std::vector<std::string> out;
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    // An empty part, as in "rc..1", a leading or trailing dot, or empty input, rejects the whole
    // list.
    if (part.empty()) return std::nullopt;
    for (char c : part) {
      if (!is_identifier_char(c)) return std::nullopt;
    }
    // Build identifiers (pre_release false) may keep leading zeros, so "+001" is accepted.
    if (pre_release && all_digits(part) && part.size() > 1 && part.front() == '0') {
      return std::nullopt;
    }
    out.emplace_back(part);
    if (dot == std::string_view::npos) return out;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace

std::expected<SemVer, ConfigError> parse_semver(std::string_view text) {
  const auto invalid = std::unexpected(ConfigError::kVersionInvalid);
  SemVer version;

  // The build part is cut first, so a '-' inside it stays in the build: "1.0.0+a-b" has build
  // "a-b" and no pre-release.
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = parse_identifiers(text.substr(plus + 1), false);
    if (!build) return invalid;
    version.build = std::move(*build);
    text = text.substr(0, plus);
  }
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = parse_identifiers(text.substr(dash + 1), true);
    if (!pre) return invalid;
    version.pre_release = std::move(*pre);
    text = text.substr(0, dash);
  }

  std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return invalid;
    const auto number = parse_number(text.substr(0, dot));
    if (!number) return invalid;
    *fields[i] = *number;
    text = i < 2 ? text.substr(dot + 1) : std::string_view{};
  }
  return version;
}

std::string semver_text(const SemVer& version) {
  std::string out = std::to_string(version.major) + '.' + std::to_string(version.minor) + '.' +
                    std::to_string(version.patch);
  const auto append = [&out](char lead, const std::vector<std::string>& identifiers) {
    for (std::size_t i = 0; i < identifiers.size(); ++i) {
      // An empty list adds nothing, so a plain version prints as "1.2.3"; pre-release {"rc","1"}
      // with build {"b5"} gives "1.2.3-rc.1+b5".
      out += i == 0 ? lead : '.';
      out += identifiers[i];
    }
  };
  append('-', version.pre_release);
  append('+', version.build);
  return out;
}

}  // namespace orvex::config

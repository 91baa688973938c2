/*
 * Takes the origin out of an absolute URI and tells whether a URI belongs to the program's own
 * origin, both by plain string scanning.
 */
#include "platform/linux/page_origin.h"

#include <algorithm>
#include <cctype>

namespace orvex::platform::gtk {

std::optional<std::string> origin_of_uri(std::string_view uri) {
  const std::size_t colon = uri.find("://");
  // colon == 0 means an empty scheme, as in "://localhost/".
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme(uri.substr(0, colon));
  for (char& c : scheme) {
    const auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '+' || c == '-' || c == '.')) return std::nullopt;
    c = static_cast<char>(std::tolower(u));
  }
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  const std::string_view rest = uri.substr(colon + 3);
  const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view authority = rest.substr(0, end);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  return scheme + "://" + std::string(authority);
}

bool is_app_uri(std::string_view uri, std::string_view app_origin) {
  if (!uri.starts_with(app_origin)) return false;
  if (uri.size() == app_origin.size()) return true;
  const char next = uri[app_origin.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace orvex::platform::gtk

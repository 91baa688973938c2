// Origins of the pages the web view shows: which page may talk to the back end, and where the
// web view may go.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvex::platform::gtk {

// The origin of an absolute URI: the scheme in lower case, "://" and the authority as written
// (host and optional port). None for a URI without "scheme://", with an empty authority or with
// credentials in it ("user@host"), which no page of the program ever has.
std::optional<std::string> origin_of_uri(std::string_view uri);

// True when `uri` names a page of the program's own origin, `app_origin` ("orvex://localhost"):
// exactly that origin followed by nothing, '/', '?' or '#'.
bool is_app_uri(std::string_view uri, std::string_view app_origin);

}  // namespace orvex::platform::gtk

/*
 * Checks origin_of_uri and is_app_uri against tables of accepted and rejected URIs, printing the
 * URI with each mismatch.
 */
#include "platform/linux/page_origin.h"

#include <gtest/gtest.h>

namespace orvex::platform::gtk {
namespace {

TEST(PageOrigin, OriginOfUri) {
  struct Case {
    std::string_view uri;
    std::optional<std::string> origin;
  };
  // Rejected cases cover credentials before the host, an empty authority, no "://", an empty
  // scheme, a scheme starting with a digit and the empty string.
  const Case cases[] = {
      {"orvex://localhost/index.html", "orvex://localhost"},
      {"ORVEX://localhost/", "orvex://localhost"},
      {"orvex://localhost", "orvex://localhost"},
      {"orvex://localhost?x#y", "orvex://localhost"},
      {"https://example.com:8443/a/b", "https://example.com:8443"},
      {"orvex://localhost@evil.example/", std::nullopt},
      {"orvex:///index.html", std::nullopt},
      {"about:blank", std::nullopt},
      {"://localhost/", std::nullopt},
      {"1x://localhost/", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(origin_of_uri(c.uri), c.origin) << c.uri;
}

TEST(PageOrigin, OnlyTheProgramsOwnOriginIsAnAppUri) {
  constexpr std::string_view app = "orvex://localhost";
  for (std::string_view uri : {"orvex://localhost/index.html", "orvex://localhost",
                               "orvex://localhost/?q", "orvex://localhost#top"}) {
    EXPECT_TRUE(is_app_uri(uri, app)) << uri;
  }
  // Lookalike hosts, a port, credentials and other schemes or hosts must all be refused, even
  // where the text starts with the app origin.
  for (std::string_view uri :
       {"orvex://localhost.evil.example/", "orvex://localhost:8080/", "orvex://localhost@x/",
        "http://localhost/", "https://example.com/", "file:///etc/passwd", "about:blank",
        "data:text/html,x", "orvex://other/"}) {
    EXPECT_FALSE(is_app_uri(uri, app)) << uri;
  }
}

}  // namespace
}  // namespace orvex::platform::gtk

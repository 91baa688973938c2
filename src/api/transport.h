// The transport rules every HTTPS transfer of the program shares: the service API client and
// the updater's feed and package downloads. Kept in one place so that no transfer can end up
// with a weaker setting than another.
#pragma once

#include <curl/curl.h>

#include <string>

namespace orvex::api {

// libcurl's process-wide set-up, run once and never undone. False when it failed.
bool curl_ready() noexcept;

// Applies to one libcurl handle: HTTPS only (also for redirects, which are never followed),
// no proxy (not even one named by the environment), TLS 1.2 or newer with the peer's
// certificate and host name checked, `ca_file` as the only trusted authorities when it is not
// empty (the system's store otherwise), TLS secrets never handed to a key-log file, 5 s to
// connect and `total_timeout_ms` for the whole transfer, no signals, HTTP/1.1.
// Returns false when libcurl refused one of them (for instance a build without HTTPS).
bool apply_transport_options(CURL* easy, const std::string& ca_file, long total_timeout_ms);

}  // namespace orvex::api

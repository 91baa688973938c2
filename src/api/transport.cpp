#include "api/transport.h"

#include <openssl/ssl.h>

namespace orvex::api {
namespace {

constexpr long kConnectTimeoutMs = 5'000;

// libcurl writes every TLS session secret to the file named by SSLKEYLOGFILE when that
// variable is set; anyone holding that file and a capture of the traffic could read session
// tokens and access codes. The wallet never writes them: the logging hook is taken off every
// TLS context before a handshake starts.
CURLcode on_tls_context(CURL*, void* tls_context, void*) {
  SSL_CTX_set_keylog_callback(static_cast<SSL_CTX*>(tls_context), nullptr);
  return CURLE_OK;
}

}  // namespace

bool curl_ready() noexcept {
  // libcurl's global set-up runs once per process and is never undone: clients may come and
  // go, and tearing it down while another thread still uses libcurl would be unsafe.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

bool apply_transport_options(CURL* easy, const std::string& ca_file, long total_timeout_ms) {
  bool ok = true;
  const auto set = [&](CURLcode rc) { ok = ok && rc == CURLE_OK; };
  set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https"));
  set(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
  set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
  // An empty proxy switches off every proxy, also those named by environment variables.
  set(curl_easy_setopt(easy, CURLOPT_PROXY, ""));
  set(curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
  if (!ca_file.empty()) {
    set(curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file.c_str()));
  }
  set(curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &on_tls_context));
  set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs));
  set(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, total_timeout_ms));
  // Several threads use libcurl; signals are process-wide and must stay untouched.
  set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  // HTTP/1.1 has no header-compression table, so a bearer credential never enters one.
  set(curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
  return ok;
}

}  // namespace orvex::api

#include "updater/download.h"

#include <curl/curl.h>

#include <memory>

#include "api/transport.h"

namespace orvex::updater {
namespace {

struct Transfer {
  CURL* easy = nullptr;
  const FetchSettings* settings = nullptr;
  std::string body;
  std::uint64_t limit = 0;  // the cap, lowered to the announced length once it is known
  std::optional<std::uint64_t> announced;
  bool final_headers_seen = false;
  bool too_large = false;
  bool callback_failed = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer.final_headers_seen) return length;  // trailers of a chunked body
  const std::string_view line(data, length);
  if (line != "\r\n" && line != "\n") return length;
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return length;  // an interim answer; the real one follows
  transfer.final_headers_seen = true;
  curl_off_t length_header = -1;
  curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length_header);
  if (length_header >= 0) {
    const auto announced = static_cast<std::uint64_t>(length_header);
    if (announced > transfer.limit) {
      // Refused unread: a hostile answer cannot make the program reserve or read beyond the cap.
      transfer.too_large = true;
      return 0;
    }
    transfer.announced = announced;
    transfer.limit = announced;
    try {
      transfer.body.reserve(static_cast<std::size_t>(announced));
    } catch (...) {
      transfer.too_large = true;
      return 0;
    }
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Checked before the chunk is kept: the buffer never grows past the limit.
  if (length > transfer.limit - transfer.body.size()) {
    transfer.too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  try {
    transfer.body.append(data, length);
    if (transfer.settings->on_chunk) transfer.settings->on_chunk(length, transfer.announced);
  } catch (...) {
    transfer.callback_failed = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

struct EasyDeleter {
  void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};

}  // namespace

std::expected<FetchAnswer, FetchError> fetch_https(const FetchSettings& settings) {
  if (!settings.url.starts_with("https://") || settings.url.find('\0') != std::string::npos ||
      !api::curl_ready()) {
    return std::unexpected(FetchError::kBadUrl);
  }
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return std::unexpected(FetchError::kBadUrl);

  Transfer transfer;
  transfer.easy = easy.get();
  transfer.settings = &settings;
  transfer.limit = settings.max_bytes;

  bool ok = api::apply_transport_options(easy.get(), settings.ca_file,
                                         static_cast<long>(settings.timeout.count()));
  const auto set = [&](CURLcode rc) { ok = ok && rc == CURLE_OK; };
  set(curl_easy_setopt(easy.get(), CURLOPT_URL, settings.url.c_str()));
  set(curl_easy_setopt(easy.get(), CURLOPT_HTTPGET, 1L));
  set(curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, &on_header));
  set(curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &transfer));
  set(curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &on_body));
  set(curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &transfer));
  // No content decoding: a small compressed answer must not unpack past the cap unseen.
  set(curl_easy_setopt(easy.get(), CURLOPT_ACCEPT_ENCODING, nullptr));
  if (!ok) return std::unexpected(FetchError::kBadUrl);

  const CURLcode code = curl_easy_perform(easy.get());
  if (transfer.too_large) return std::unexpected(FetchError::kTooLarge);
  if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) {
    return std::unexpected(FetchError::kBadUrl);
  }
  if (code != CURLE_OK || transfer.callback_failed) return std::unexpected(FetchError::kTransport);

  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status == 204 && settings.allow_no_content) return FetchAnswer{status, {}};
  if (status != 200) return std::unexpected(FetchError::kStatus);
  // A body shorter than announced ends libcurl's transfer with an error above; checked here as
  // well so that a cut package can never pass as whole.
  if (transfer.announced.has_value() && transfer.body.size() != *transfer.announced) {
    return std::unexpected(FetchError::kTransport);
  }
  return FetchAnswer{status, std::move(transfer.body)};
}

}  // namespace orvex::updater

// The update feed and the signature material in it come from the network: whatever arrives,
// the feed reader and the minisign key and signature readers must answer without crashing,
// and what they accept must be what they claim to accept. The same bytes go to every reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "updater/feed.h"
#include "updater/minisign.h"

namespace {

using namespace orvex::updater;

void check_feed(std::string_view bytes) {
  const auto feed = parse_update_feed(bytes);
  if (!feed) return;
  if (feed->channel && !feed->channel_present) std::abort();
  // Repeated keys are refused, so each target names one entry, the one entry_for finds.
  std::set<std::string_view> targets;
  for (const auto& [target, entry] : feed->platforms) {
    if (!targets.insert(target).second) std::abort();
    if (feed->entry_for(target) != &entry) std::abort();
  }
}

// Strict base64 accepts a text only when it is exactly the encoding of what it decodes to.
void check_base64(std::string_view text) {
  const auto decoded = decode_base64_strict(text, SignatureError::kSignatureMalformed);
  if (decoded && encode_base64(*decoded) != text) std::abort();
}

void check_key(std::string_view text) {
  const auto from_file = parse_public_key_file(text);
  // The setting is the base64 of the file's text: both forms read the same key.
  const auto from_setting = parse_public_key_setting(encode_base64(text));
  if (from_file.has_value() != from_setting.has_value()) std::abort();
  if (from_file && (from_file->key != from_setting->key || from_file->key_id != from_setting->key_id)) std::abort();
  (void)parse_public_key_setting(text);
}

void check_signature(std::string_view text) {
  const auto from_file = parse_signature_file(text);
  const auto from_base64 = parse_signature_base64(encode_base64(text));
  if (from_file.has_value() != from_base64.has_value()) std::abort();
  if (from_file) {
    if (from_file->signature != from_base64->signature || from_file->key_id != from_base64->key_id ||
        from_file->global_signature != from_base64->global_signature ||
        from_file->trusted_comment != from_base64->trusted_comment || from_file->prehashed != from_base64->prehashed) {
      std::abort();
    }
    if (from_file->trusted_comment.find('\n') != std::string::npos) std::abort();
    (void)trusted_comment_names_version(from_file->trusted_comment, "0.4.0");
  }
  (void)parse_signature_base64(text);
}

// Input of the form <public key file> NUL <signature file> NUL <package>: a package signed by a
// key the input itself carries is checked end to end; the checks must refuse or accept without
// crashing whatever the parts hold.
void check_package(std::string_view bytes) {
  const std::size_t first = bytes.find('\0');
  if (first == std::string_view::npos) return;
  const std::size_t second = bytes.find('\0', first + 1);
  if (second == std::string_view::npos) return;
  const auto key = parse_public_key_file(bytes.substr(0, first));
  const auto signature = parse_signature_file(bytes.substr(first + 1, second - first - 1));
  if (!key || !signature) return;
  (void)verify_package(bytes.substr(second + 1), *signature, *key, "0.4.0");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_feed(bytes);
  check_base64(bytes);
  check_key(bytes);
  check_signature(bytes);
  check_package(bytes);
  return 0;
}

/*
 * Parses minisign public keys and signatures and verifies update packages with Crypto++. A setting
 * or feed entry arrives as base64 of the whole file text, which is strictly decoded and split into
 * an exact number of lines. The base64 key or signature lines are then decoded again into
 * fixed-size arrays once their length and algorithm tag are checked. verify_package checks, in
 * order, the key id, the Ed25519 signature over the package or its BLAKE2b digest, the global
 * signature over the signature bytes plus the trusted comment, and the version named in that
 * comment; the first failing check decides the error.
 */
#include "updater/minisign.h"

#include <cryptopp/base64.h>
#include <cryptopp/blake2.h>
#include <cryptopp/filters.h>
#include <cryptopp/xed25519.h>

#include <cstring>
#include <vector>

namespace orvex::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kPublicKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;
// A signature file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxFileText = 8192;

// Splits the file text into lines; a final line break is allowed, a carriage return before a
// line break is dropped (a file written on another system). Fails on more than `count` lines.
bool split_lines(std::string_view text, std::size_t count, std::vector<std::string_view>& out) {
  if (text.size() > kMaxFileText) return false;
  // Only one final line break is dropped: "a\nb\n" gives two lines, while "a\nb\n\n" gives three,
  // the last one empty, and so fails a count of two.
  if (text.ends_with('\n')) text.remove_suffix(1);
  out.clear();
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    // Stopping at count + 1 lines keeps the vector small for input with many line breaks.
    if (out.size() > count) return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Fewer lines than `count` also fail; empty text yields one empty line.
  return out.size() == count;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

const CryptoPP::byte* bytes_of(std::string_view text) {
  return reinterpret_cast<const CryptoPP::byte*>(text.data());
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& key, std::string_view message,
                    const std::array<std::uint8_t, 64>& signature) {
  // Any Crypto++ exception counts as a failed verification, so callers get a SignatureError rather
  // than an exception.
  try {
    CryptoPP::ed25519Verifier verifier(key.data());
    return verifier.VerifyMessage(bytes_of(message), message.size(), signature.data(),
                                  signature.size());
  } catch (const CryptoPP::Exception&) {
    return false;
  }
}

}  // namespace

std::string_view signature_error_text(SignatureError error) noexcept {
  switch (error) {
    case SignatureError::kKeyMalformed:
      return "the update public key is not a minisign public key";
    case SignatureError::kSignatureMalformed:
      return "the package signature is not a minisign signature";
    case SignatureError::kKeyIdMismatch:
      return "the package was signed with another key";
    case SignatureError::kPackageSignatureInvalid:
      return "the package signature does not verify";
    case SignatureError::kTrustedCommentInvalid:
      return "the signature's trusted comment does not verify";
    case SignatureError::kVersionMismatch:
      return "the signature was made for another version";
  }
  // Reached only for a value outside the enumerators, which falls back to the generic verification
  // message.
  return "the package signature does not verify";
}

std::expected<std::string, SignatureError> decode_base64_strict(std::string_view text,
                                                                SignatureError on_failure) {
  // Crypto++'s decoder skips characters outside the alphabet; re-encoding what it decoded and
  // comparing with the input refuses every text that is not the one canonical encoding.
  if (text.empty() || text.size() % 4 != 0) return std::unexpected(on_failure);
  std::string decoded;
  // Passing true pumps the whole input at once; the source owns the decoder and the sink attached
  // to it.
  try {
    CryptoPP::StringSource source(bytes_of(text), text.size(), true,
                                  new CryptoPP::Base64Decoder(new CryptoPP::StringSink(decoded)));
  } catch (const CryptoPP::Exception&) {
    return std::unexpected(on_failure);
  }
  // Example: "Zg==" and "Zh==" share the twelve bits that carry the byte 'f', but only "Zg==" has
  // zero spare bits, so "Zh==" cannot re-encode to itself and is refused.
  if (encode_base64(decoded) != text) return std::unexpected(on_failure);
  return decoded;
}

std::string encode_base64(std::string_view bytes) {
  std::string encoded;
  // No line breaks, so the output is one unbroken text, as decode_base64_strict's comparison
  // requires.
  CryptoPP::StringSource source(
      bytes_of(bytes), bytes.size(), true,
      new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), /*insertLineBreaks=*/false));
  return encoded;
}

std::expected<MinisignPublicKey, SignatureError> parse_public_key_file(std::string_view text) {
  constexpr auto kBad = SignatureError::kKeyMalformed;
  std::vector<std::string_view> lines;
  // Exactly two lines: the untrusted comment, whose text is ignored, and the base64 key.
  if (!split_lines(text, 2, lines) || !lines[0].starts_with(kUntrustedPrefix)) {
    return std::unexpected(kBad);
  }
  auto raw = decode_base64_strict(lines[1], kBad);
  // 42 bytes: "Ed", an 8-byte key id and a 32-byte key. Unlike signatures, only the "Ed" tag is
  // accepted here.
  if (!raw || raw->size() != kPublicKeyBytes || !raw->starts_with("Ed")) {
    return std::unexpected(kBad);
  }
  MinisignPublicKey key;
  copy_into(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

std::expected<MinisignPublicKey, SignatureError> parse_public_key_setting(std::string_view base64) {
  // This first base64 layer unwraps the file text, whose second line is the key's own base64.
  auto text = decode_base64_strict(base64, SignatureError::kKeyMalformed);
  if (!text) return std::unexpected(text.error());
  return parse_public_key_file(*text);
}

std::expected<MinisignSignature, SignatureError> parse_signature_file(std::string_view text) {
  constexpr auto kBad = SignatureError::kSignatureMalformed;
  std::vector<std::string_view> lines;
  // Four lines, the first and third carrying their prefixes; the second and fourth are checked by
  // decoding them.
  if (!split_lines(text, 4, lines) || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected(kBad);
  }
  auto raw = decode_base64_strict(lines[1], kBad);
  // 74 bytes: a two-byte algorithm tag, an 8-byte key id and a 64-byte signature.
  if (!raw || raw->size() != kSignatureBytes) return std::unexpected(kBad);
  MinisignSignature signature;
  if (raw->starts_with("ED")) {
    signature.prehashed = true;
  } else if (raw->starts_with("Ed")) {
    signature.prehashed = false;
  } else {
    return std::unexpected(kBad);
  }
  copy_into(signature.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(signature.signature, std::string_view(*raw).substr(10, 64));
  // The comment is kept without its prefix and without any trailing carriage return, which
  // split_lines already dropped; the global signature is checked over exactly this text.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_base64_strict(lines[3], kBad);
  // The global signature line holds the 64 signature bytes alone, with no tag or key id.
  if (!global || global->size() != 64) return std::unexpected(kBad);
  copy_into(signature.global_signature, *global);
  return signature;
}

std::expected<MinisignSignature, SignatureError> parse_signature_base64(std::string_view base64) {
  auto text = decode_base64_strict(base64, SignatureError::kSignatureMalformed);
  if (!text) return std::unexpected(text.error());
  return parse_signature_file(*text);
}

bool trusted_comment_names_version(std::string_view trusted_comment, std::string_view version) {
  std::string wanted = "version:";
  wanted += version;
  std::size_t start = 0;
  // Using <= lets an empty trailing field be tested. Consecutive separators give empty fields,
  // which never match because `wanted` always begins with "version:". Example: "timestamp:1
  // version:0.4.0" splits into "timestamp:1" and "version:0.4.0", and the second equals `wanted`
  // for version 0.4.0.
  while (start <= trusted_comment.size()) {
    std::size_t end = trusted_comment.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = trusted_comment.size();
    if (trusted_comment.substr(start, end - start) == wanted) return true;
    // After the last field, end equals the size, so start passes the size and the loop ends.
    start = end + 1;
  }
  return false;
}

std::expected<void, SignatureError> verify_package(std::string_view package,
                                                   const MinisignSignature& signature,
                                                   const MinisignPublicKey& key,
                                                   std::string_view version) {
  // The key id is compared first, so a package signed with another key reports kKeyIdMismatch
  // before any signature work is done.
  if (signature.key_id != key.key_id) return std::unexpected(SignatureError::kKeyIdMismatch);

  bool valid = false;
  if (signature.prehashed) {
    // BLAKE2b's default digest is 64 bytes, and for "ED" the Ed25519 signature is checked over
    // those 64 bytes rather than over the package.
    std::array<std::uint8_t, CryptoPP::BLAKE2b::DIGESTSIZE> digest{};
    CryptoPP::BLAKE2b hash;
    hash.CalculateDigest(digest.data(), bytes_of(package), package.size());
    valid = ed25519_verify(
        key.key, std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()),
        signature.signature);
  } else {
    valid = ed25519_verify(key.key, package, signature.signature);
  }
  if (!valid) return std::unexpected(SignatureError::kPackageSignatureInvalid);

  // The global signature covers the 64 signature bytes followed by the trusted comment, so a
  // changed comment, or a comment paired with another package's signature, fails here.
  std::string covered(reinterpret_cast<const char*>(signature.signature.data()),
                      signature.signature.size());
  covered += signature.trusted_comment;
  if (!ed25519_verify(key.key, covered, signature.global_signature)) {
    return std::unexpected(SignatureError::kTrustedCommentInvalid);
  }
  // The version is checked last, only after the comment is proven signed, so the version cannot
  // come from an unsigned comment.
  if (!trusted_comment_names_version(signature.trusted_comment, version)) {
    return std::unexpected(SignatureError::kVersionMismatch);
  }
  return {};
}

}  // namespace orvex::updater

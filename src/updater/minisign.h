// Update package signatures in the minisign format: the public key the program trusts, the
// signature file published with each package, and the check of a package against both.
//
// Public key file (two lines):  "untrusted comment: ..." and the base64 of
//   "Ed" | key id (8 bytes) | Ed25519 public key (32 bytes).
// Signature file (four lines):  "untrusted comment: ...", the base64 of
//   algorithm ("ED": signed over the BLAKE2b-512 digest of the package; "Ed": over the package
//   itself) | key id (8 bytes) | Ed25519 signature (64 bytes),
//   "trusted comment: <text>", and the base64 of the global signature: Ed25519 over the
//   signature bytes followed by the trusted comment's text.
// The program receives both as the base64 of the whole file text (the update setting "pubkey"
// and a feed entry's "signature").
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace orvex::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED"; false for "Ed"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

enum class SignatureError : std::uint8_t {
  kKeyMalformed,           // the public key is not a minisign Ed25519 public key file
  kSignatureMalformed,     // the signature is not a minisign signature file
  kKeyIdMismatch,          // signed by another key than the trusted one
  kPackageSignatureInvalid,
  kTrustedCommentInvalid,  // the global signature does not cover this trusted comment
  kVersionMismatch,        // the trusted comment does not name the offered version
};
std::string_view signature_error_text(SignatureError error) noexcept;

// Strict base64 (standard alphabet, '=' padding, no white space or line breaks): the text must
// be exactly the encoding of what it decodes to. No value when it is not.
std::expected<std::string, SignatureError> decode_base64_strict(std::string_view text,
                                                                SignatureError on_failure);
std::string encode_base64(std::string_view bytes);

// The text of a public key file, or the base64 of that text (the "pubkey" setting).
std::expected<MinisignPublicKey, SignatureError> parse_public_key_file(std::string_view text);
std::expected<MinisignPublicKey, SignatureError> parse_public_key_setting(std::string_view base64);

// The text of a signature file, or the base64 of that text (a feed entry's "signature").
std::expected<MinisignSignature, SignatureError> parse_signature_file(std::string_view text);
std::expected<MinisignSignature, SignatureError> parse_signature_base64(std::string_view base64);

// True when the trusted comment holds the field "version:<version>" exactly: one of its fields
// (separated by tabs or spaces) is that text byte for byte, so "version:0.4.0" does not match
// a comment naming "version:0.4.0-rc.1" and the other way round.
bool trusted_comment_names_version(std::string_view trusted_comment, std::string_view version);

// The whole test of a downloaded package, in this order: the key id is the trusted key's, the
// package signature verifies (over the BLAKE2b-512 digest for "ED", the bytes for "Ed"), the
// global signature covers the trusted comment, and the trusted comment names `version`.
std::expected<void, SignatureError> verify_package(std::string_view package,
                                                   const MinisignSignature& signature,
                                                   const MinisignPublicKey& key,
                                                   std::string_view version);

}  // namespace orvex::updater

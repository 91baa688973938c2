#include "updater/minisign.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "config/app_context.h"
#include "storage/files_test_support.h"
#include "updater/minisign_test_support.h"
#include "updater/test_process.h"

namespace orvex::updater {
namespace {

using storage::testing::ScratchFolder;
using storage::testing::read_file;
using storage::testing::write_file;
using testing::make_test_key;
using testing::run_program;
using testing::sign_file_text;

const std::string kPackage = std::string("\x7f" "ELF new program\0\x01\x02", 20);

TEST(Minisign, BuiltInKeyIsAMinisignPublicKey) {
  auto key = parse_public_key_setting(config::kReleaseUpdatePublicKey);
  ASSERT_TRUE(key.has_value());
  // The key id the file's comment names, as the tool prints it (little-endian).
  EXPECT_EQ(testing::key_id_hex(key->key_id), "0B8A9CE70B1DBD32");
  // The key this build trusts (a test build's own, or the release key) reads as well.
  EXPECT_TRUE(parse_public_key_setting(config::kUpdatePublicKey).has_value());
}

TEST(Minisign, OurSignaturesVerifyInBothForms) {
  const auto key = make_test_key();
  auto public_key = parse_public_key_setting(testing::public_key_setting(key));
  ASSERT_TRUE(public_key.has_value());
  for (const bool prehashed : {true, false}) {
    auto signature = parse_signature_base64(testing::sign_for_feed(key, kPackage, "0.4.0", prehashed));
    ASSERT_TRUE(signature.has_value());
    EXPECT_EQ(signature->prehashed, prehashed);
    EXPECT_TRUE(verify_package(kPackage, *signature, *public_key, "0.4.0").has_value());
  }
}

// Every way a package or its signature can be wrong is refused with its own reason.
TEST(Minisign, RefusesWhatDoesNotVerify) {
  const auto key = make_test_key();
  const auto other = make_test_key();
  const auto public_key = *parse_public_key_file(testing::public_key_file_text(key));
  const std::string trusted = "timestamp:1\tversion:0.4.0";

  const auto check = [&](std::string_view package, const std::string& file_text,
                         std::string_view version) {
    auto signature = parse_signature_file(file_text);
    if (!signature) return signature.error();
    auto verdict = verify_package(package, *signature, public_key, version);
    return verdict ? SignatureError{} : verdict.error();
  };
  const std::string good = sign_file_text(key, kPackage, trusted);
  ASSERT_TRUE(verify_package(kPackage, *parse_signature_file(good), public_key, "0.4.0"));

  // Another key with the same key id: the signature itself fails.
  auto impostor = other;
  impostor.key_id = key.key_id;
  EXPECT_EQ(check(kPackage, sign_file_text(impostor, kPackage, trusted), "0.4.0"),
            SignatureError::kPackageSignatureInvalid);
  // Another key id.
  EXPECT_EQ(check(kPackage, sign_file_text(other, kPackage, trusted), "0.4.0"),
            SignatureError::kKeyIdMismatch);
  // One byte of the package changed, in both forms.
  std::string changed = kPackage;
  changed[5] ^= 1;
  EXPECT_EQ(check(changed, good, "0.4.0"), SignatureError::kPackageSignatureInvalid);
  EXPECT_EQ(check(changed, sign_file_text(key, kPackage, trusted, false), "0.4.0"),
            SignatureError::kPackageSignatureInvalid);
  // The trusted comment edited after signing (naming another version).
  std::string tampered = good;
  tampered.replace(tampered.find("version:0.4.0"), 13, "version:0.5.0");
  EXPECT_EQ(check(kPackage, tampered, "0.5.0"), SignatureError::kTrustedCommentInvalid);
  // Signed for another version, or naming it only as part of a field.
  EXPECT_EQ(check(kPackage, good, "0.4.1"), SignatureError::kVersionMismatch);
  EXPECT_EQ(check(kPackage, good, "0.4"), SignatureError::kVersionMismatch);
  EXPECT_EQ(check(kPackage, sign_file_text(key, kPackage, "version:0.4.0-rc.1"), "0.4.0"),
            SignatureError::kVersionMismatch);
  EXPECT_EQ(check(kPackage, sign_file_text(key, kPackage, "timestamp:1 file:x"), "0.4.0"),
            SignatureError::kVersionMismatch);
}

TEST(Minisign, TrustedCommentFields) {
  EXPECT_TRUE(trusted_comment_names_version("version:1.2.3", "1.2.3"));
  EXPECT_TRUE(trusted_comment_names_version("timestamp:5\tfile:x version:1.2.3\tz", "1.2.3"));
  EXPECT_FALSE(trusted_comment_names_version("xversion:1.2.3", "1.2.3"));
  EXPECT_FALSE(trusted_comment_names_version("version:1.2.3x", "1.2.3"));
  EXPECT_FALSE(trusted_comment_names_version("Version:1.2.3", "1.2.3"));
  EXPECT_FALSE(trusted_comment_names_version("", "1.2.3"));
}

TEST(Minisign, MalformedFilesAreRefused) {
  const auto key = make_test_key();
  const std::string good = sign_file_text(key, kPackage, "version:1.0.0");
  ASSERT_TRUE(parse_signature_file(good).has_value());
  const auto line = [&](int n) {
    std::istringstream in(good);
    std::string text;
    for (int i = 0; i <= n; ++i) std::getline(in, text);
    return text;
  };
  const std::string bad_cases[] = {
      "",
      line(0) + "\n" + line(1) + "\n" + line(2) + "\n",                      // no global signature
      line(0) + "\n" + line(1) + "\n" + line(2) + "\n" + line(3) + "\nextra\n",
      "comment: x\n" + line(1) + "\n" + line(2) + "\n" + line(3) + "\n",      // no untrusted prefix
      line(0) + "\n" + line(1) + "\ncomment: x\n" + line(3) + "\n",           // no trusted prefix
      line(0) + "\n" + line(1) + " \n" + line(2) + "\n" + line(3) + "\n",     // stray blank
      line(0) + "\n" + line(1).substr(4) + "\n" + line(2) + "\n" + line(3) + "\n",  // short
      line(0) + "\n" + line(1) + "\n" + line(2) + "\n" + line(3).substr(0, 84) + "\n",
  };
  for (const std::string& text : bad_cases) {
    auto parsed = parse_signature_file(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error(), SignatureError::kSignatureMalformed) << text;
  }
  // An unknown algorithm.
  auto raw = *decode_base64_strict(line(1), SignatureError::kSignatureMalformed);
  raw[0] = 'X';
  EXPECT_FALSE(parse_signature_file(line(0) + "\n" + encode_base64(raw) + "\n" + line(2) + "\n" +
                                    line(3) + "\n"));
  // Base64 that only a lenient decoder would take: white space inside, missing padding.
  EXPECT_FALSE(decode_base64_strict("QUJD RA==", SignatureError::kKeyMalformed));
  EXPECT_FALSE(decode_base64_strict("QUJDRA", SignatureError::kKeyMalformed));
  EXPECT_FALSE(decode_base64_strict("QUJDRB==", SignatureError::kKeyMalformed));
  EXPECT_EQ(*decode_base64_strict("QUJDRA==", SignatureError::kKeyMalformed), "ABCD");
  // Public keys: a signature's line, a key of the wrong length, an empty setting.
  EXPECT_FALSE(parse_public_key_file(line(0) + "\n" + line(1) + "\n"));
  EXPECT_FALSE(parse_public_key_setting("   "));
  EXPECT_FALSE(parse_public_key_setting(""));
}

// The format is the tool's: what the tool signs verifies here, in both of its forms, and what
// our test signer writes verifies with the tool.
TEST(Minisign, AgreesWithTheMinisignTool) {
  ScratchFolder dir;
  const auto package = dir / "package";
  write_file(package, kPackage);
  ASSERT_EQ(run_program({"minisign", "-G", "-W", "-q", "-p", (dir / "tool.pub").string(), "-s",
                         (dir / "tool.key").string()}),
            0);
  auto tool_key = parse_public_key_file(read_file(dir / "tool.pub"));
  ASSERT_TRUE(tool_key.has_value());
  for (const bool legacy : {false, true}) {
    std::vector<std::string> argv{"minisign", "-S", "-q", "-s", (dir / "tool.key").string(),
                                  "-m", package.string(), "-x", (dir / "tool.sig").string(),
                                  "-t", "timestamp:1\tversion:2.0.0-beta.1"};
    if (legacy) argv.push_back("-l");
    ASSERT_EQ(run_program(argv), 0);
    auto signature = parse_signature_file(read_file(dir / "tool.sig"));
    ASSERT_TRUE(signature.has_value());
    EXPECT_EQ(signature->prehashed, !legacy);
    EXPECT_TRUE(verify_package(kPackage, *signature, *tool_key, "2.0.0-beta.1").has_value());
    EXPECT_EQ(verify_package(kPackage + "x", *signature, *tool_key, "2.0.0-beta.1").error(),
              SignatureError::kPackageSignatureInvalid);
  }

  const auto key = make_test_key();
  write_file(dir / "ours.pub", testing::public_key_file_text(key));
  for (const bool prehashed : {true, false}) {
    write_file(dir / "ours.sig", sign_file_text(key, kPackage, "version:3.0.0", prehashed));
    EXPECT_EQ(run_program({"minisign", "-V", "-q", "-p", (dir / "ours.pub").string(), "-m",
                           package.string(), "-x", (dir / "ours.sig").string()}),
              0);
  }
  // The tool refuses what it should, so the agreement above means something.
  write_file(dir / "ours.sig", sign_file_text(key, kPackage + "x", "version:3.0.0"));
  EXPECT_NE(run_program({"minisign", "-V", "-q", "-p", (dir / "ours.pub").string(), "-m",
                         package.string(), "-x", (dir / "ours.sig").string()}),
            0);
}

}  // namespace
}  // namespace orvex::updater

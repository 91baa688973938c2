/*
 * Builds a throwaway certificate set and runs a Python TLS server over it, shared by all tests in
 * the process through a lazily built singleton. The constructor makes two self-signed authorities
 * and four leaf certificates (good, signed by the unknown authority, for the wrong host, and
 * expired), writes them as PEM files in a private temporary folder, and spawns the Python script
 * with that folder, talking to it over pipes. Every exchange goes through call(): one JSON line
 * out, one JSON line back. The first answer, read without sending, gives each flavour's port and a
 * dead port. Failures print and abort the process rather than throw.
 */
#include "tls_test_server.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

// Read to build the child's environment without the key-log variable.
extern char** environ;

namespace orvex::testing {
namespace {

// Unlike the reference service, failures print to stderr and abort the whole process instead of
// throwing.
[[noreturn]] void fail(const std::string& what) {
  std::cerr << "tls test server: " << what << std::endl;
  std::abort();
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

// EVP_EC_gen returns null on failure, which aborts here.
Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) fail("key generation failed");
  return key;
}

// The context names issuer and subject so values such as "hash" and "keyid:always" can be
// computed; X509_add_ext stores a copy, so the original is freed.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr || X509_add_ext(cert, extension, -1) != 1) fail("extension failed");
  X509_EXTENSION_free(extension);
}

// A null subject_alt_name selects authority extensions instead of server ones.
struct CertSpec {
  const char* common_name;
  const char* subject_alt_name;  // nullptr for an authority
  long not_before_offset;        // seconds from now
  long not_after_offset;
};

// A certificate for `key`, signed by `issuer_key` (self-signed when issuer is null).
Cert make_cert(const CertSpec& spec, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key) {
  Cert cert(X509_new());
  // Version value 2 means X.509 v3, which extensions require.
  if (!cert || X509_set_version(cert.get(), 2) != 1) fail("certificate failed");
  unsigned char serial_bytes[16];
  if (RAND_bytes(serial_bytes, sizeof serial_bytes) != 1) fail("random failed");
  // Clearing the top bit keeps the 128-bit serial positive as a DER integer.
  serial_bytes[0] &= 0x7F;
  BIGNUM* serial = BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr);
  BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
  BN_free(serial);
  // Offsets are seconds from now; the expired leaf runs from three days ago to one day ago.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), spec.not_before_offset);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), spec.not_after_offset);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(spec.common_name), -1, -1, 0);
  // A self-signed certificate is its own signer, so its issuer name equals its subject.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  // Added first so an authority carries a key identifier before leaves refer to it with
  // "keyid:always", which needs one in the issuer.
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (spec.subject_alt_name == nullptr) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), signer, NID_subject_alt_name, spec.subject_alt_name);
  }
  // Signs with the issuer's key, or with the certificate's own key when self-signed.
  if (X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) == 0) {
    fail("signing failed");
  }
  return cert;
}

// Writes the certificate when given, otherwise the unencrypted private key; "wx" fails if the file
// already exists.
void write_pem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "wx");
  if (file == nullptr) fail("cannot write " + path);
  const bool ok = cert != nullptr ? PEM_write_X509(file, cert) == 1
                                  : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr,
                                                         nullptr) == 1;
  // fclose is checked because buffered write errors may surface only there.
  if (std::fclose(file) != 0 || !ok) fail("cannot write " + path);
}

constexpr long kDay = 24 * 60 * 60;

}  // namespace

// Turns pairs of hex digits into bytes, so "4142" gives "AB"; an odd last digit is ignored, and a
// pair starting with a non-hex character throws std::invalid_argument from stoi.
std::string from_hex(std::string_view hex) {
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// Repeats the alphabet, so size 28 gives "abc…zab".
std::string fill_pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

// Built on first use and destroyed at process exit, so every test shares one server and one set of
// ports.
TlsTestServer& TlsTestServer::instance() {
  static TlsTestServer server;
  return server;
}

TlsTestServer::TlsTestServer() {
  // A client hanging up must not end the test process through a write to the server's pipe.
  signal(SIGPIPE, SIG_IGN);

  std::string tmp = (std::filesystem::temp_directory_path() / "orvex-tls-XXXXXX").string();
  if (mkdtemp(tmp.data()) == nullptr) fail("mkdtemp failed");
  // dir_ is also passed to the script, which finds the PEM files there.
  dir_ = tmp;

  const Key ca_key = new_key();
  const Cert ca = make_cert({"Orvex Test Authority", nullptr, -kDay, 30 * kDay}, ca_key.get(),
                            nullptr, nullptr);
  const Key other_ca_key = new_key();
  const Cert other_ca = make_cert({"Unknown Test Authority", nullptr, -kDay, 30 * kDay},
                                  other_ca_key.get(), nullptr, nullptr);
  // Only the trusted authority is written out; the unknown one exists only to sign the "untrusted"
  // leaf.
  ca_file_ = dir_ + "/ca.pem";
  write_pem(ca_file_, ca.get(), nullptr);

  struct Leaf {
    const char* flavour;
    CertSpec spec;
    X509* issuer;
    EVP_PKEY* issuer_key;
  };
  const Leaf leaves[] = {
      {"good", {"127.0.0.1", "IP:127.0.0.1", -kDay, 30 * kDay}, ca.get(), ca_key.get()},
      {"untrusted", {"127.0.0.1", "IP:127.0.0.1", -kDay, 30 * kDay}, other_ca.get(),
       other_ca_key.get()},
      {"wrong_host", {"wrong-host.invalid", "DNS:wrong-host.invalid", -kDay, 30 * kDay}, ca.get(),
       ca_key.get()},
      {"expired", {"127.0.0.1", "IP:127.0.0.1", -3 * kDay, -kDay}, ca.get(), ca_key.get()},
  };
  for (const Leaf& leaf : leaves) {
    const Key key = new_key();
    const Cert cert = make_cert(leaf.spec, key.get(), leaf.issuer, leaf.issuer_key);
    write_pem(dir_ + "/" + leaf.flavour + ".pem", cert.get(), nullptr);
    write_pem(dir_ + "/" + leaf.flavour + ".key", nullptr, key.get());
  }

  int in_pipe[2];
  int out_pipe[2];
  // A pipe failure aborts, so no cleanup of the first pipe is needed.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) fail("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  const std::string script = std::string(ORVEX_SOURCE_DIR) + "/tests/support/tls_test_server.py";
  std::string python = ORVEX_PYTHON3;
  // execve-style argv needs mutable strings, hence the copy of the interpreter path.
  char* argv[] = {python.data(), const_cast<char*>(script.c_str()), dir_.data(), nullptr};
  // The server gets the test's environment without a TLS key-log file: tests that set one
  // inspect what the client alone wrote there.
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with("SSLKEYLOGFILE=")) continue;
    environment.push_back(*entry);
  }
  environment.push_back(nullptr);
  if (posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, environment.data()) != 0) {
    fail("cannot start " + python);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  to_server_ = in_pipe[1];
  from_server_ = out_pipe[0];

  // A null command sends nothing and just reads the server's first line.
  const nlohmann::json hello = call(nullptr);
  // Kept as a JSON object keyed by flavour for port().
  ports_ = hello.at("ports");
  dead_port_ = hello.at("dead_port").get<std::uint16_t>();
}

TlsTestServer::~TlsTestServer() {
  if (to_server_ >= 0) close(to_server_);  // the server exits when its input closes
  if (from_server_ >= 0) close(from_server_);
  if (pid_ > 0) {
    int status = 0;
    // Waits for the child to exit after its input closes, without retrying on EINTR.
    waitpid(pid_, &status, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

// pending_ keeps bytes after the first newline for the next call, so replies that arrive in one
// read are not lost.
nlohmann::json TlsTestServer::call(const nlohmann::json& command) {
  if (!command.is_null()) {
    const std::string line = command.dump() + "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
      const ssize_t n = write(to_server_, line.data() + sent, line.size() - sent);
      // With SIGPIPE ignored, writing to a server that has exited returns an error here instead of
      // killing the process.
      if (n <= 0) fail("the server's input closed");
      sent += static_cast<std::size_t>(n);
    }
  }
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      const std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return nlohmann::json::parse(line);
    }
    char buffer[65536];
    const ssize_t n = read(from_server_, buffer, sizeof buffer);
    // End of file or a read error aborts; a reply never ends early.
    if (n <= 0) fail("the server stopped");
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::uint16_t TlsTestServer::port(std::string_view flavour) const {
  // An unknown flavour throws nlohmann's out_of_range error from at().
  return ports_.at(std::string(flavour)).get<std::uint16_t>();
}

std::string TlsTestServer::url(std::string_view flavour) const {
  return "https://127.0.0.1:" + std::to_string(port(flavour));
}

void TlsTestServer::script(const nlohmann::json& responses) {
  call({{"op", "script"}, {"responses", responses}});
}

bool TlsTestServer::await_requests(std::size_t count) {
  // Returns the server's "ok" field, and throws if the reply lacks it.
  return call({{"op", "await_requests"}, {"count", count}}).at("ok").get<bool>();
}

nlohmann::json TlsTestServer::report() { return call({{"op", "report"}}); }

}  // namespace orvex::testing

// A loopback HTTPS server for tests, with a certificate authority made at test time.
//
// On first use it makes, in a fresh private temporary folder, a test authority and four server
// certificates ("good": 127.0.0.1 signed by the test authority; "untrusted": 127.0.0.1 signed
// by another authority; "wrong_host": another host name signed by the test authority;
// "expired": 127.0.0.1, signed by the test authority, expired a day ago), then starts
// tests/support/tls_test_server.py on 127.0.0.1 with one port per certificate. Nothing is
// committed: keys and certificates live only as long as the test process.
//
// The server answers requests from a script of answers and records every request; see the
// script's own description for the answer specs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace orvex::testing {

class TlsTestServer {
 public:
  // The process-wide server, started on first use and stopped at exit. Aborts the test
  // process with a message when it cannot be started.
  static TlsTestServer& instance();

  std::uint16_t port(std::string_view flavour) const;
  // A port on 127.0.0.1 where nothing listens: connections to it are refused.
  std::uint16_t dead_port() const { return dead_port_; }
  // "https://127.0.0.1:<port of flavour>".
  std::string url(std::string_view flavour = "good") const;
  // The PEM file of the test authority.
  const std::string& ca_file() const { return ca_file_; }

  // Queues answers for the next requests (a JSON array of answer specs).
  void script(const nlohmann::json& responses);
  // Waits until `count` requests arrived since the last report (10 s at most).
  bool await_requests(std::size_t count);
  // What arrived since the last report: {"connections": {...}, "requests": [...], "unused": n}.
  // Starts a fresh count.
  nlohmann::json report();

  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

 private:
  TlsTestServer();
  nlohmann::json call(const nlohmann::json& command);

  std::string dir_;
  std::string ca_file_;
  nlohmann::json ports_;
  std::uint16_t dead_port_ = 0;
  pid_t pid_ = -1;
  int to_server_ = -1;
  int from_server_ = -1;
  std::string pending_;  // bytes read from the server past the last line
};

// The bytes of a hex text ("body_hex" of a recorded request).
std::string from_hex(std::string_view hex);

// `size` bytes of "abc...z" repeated: what the server sends for {"fill": size}.
std::string fill_pattern(std::size_t size);

}  // namespace orvex::testing

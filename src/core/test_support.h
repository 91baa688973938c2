// Shared by the wallet core's tests: a private scratch folder, private files, a core opened
// with a fake clock, and a test key installed the way an unlock leaves it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/fake_clock.h"
#include "core/wallet_core.h"
#include "signer/canonical.h"
#include "signer/secret_key.h"
#include "signer/wallet_signer.h"
#include "storage/files_test_support.h"

namespace orvex::core::testing {

namespace fs = std::filesystem;

// The storage module's scratch folder (private, removed at the end of the test), file writer
// (owner-only unless told otherwise) and whole-file reader.
using storage::testing::read_file;
using storage::testing::ScratchFolder;
using storage::testing::write_file;

// A signing key of a valid scalar made from one repeated byte (1 to 255 all are).
inline signer::WalletSigner test_signer(std::uint8_t fill = 0x11) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  auto key = signer::WalletSigner::from_secret_key(signer::SecretKey(bytes));
  if (!key) throw std::logic_error("test key is not a valid scalar");
  return std::move(*key);
}

// The lowercase address text of test_signer(fill).
inline std::string test_address(std::uint8_t fill = 0x11) {
  return signer::address_text(test_signer(fill).address());
}

// Opens the core in `folder` with `clock`; a failure is a broken test fixture.
inline WalletCore open_test_core(const fs::path& folder, std::shared_ptr<const Clock> clock) {
  auto core = open_wallet_core_with_clock(folder, std::move(clock));
  if (!core) throw std::runtime_error("open failed: " + std::string(core.error().text()));
  return std::move(*core);
}

// Puts `key` into the core the way a successful unlock leaves it: the address is the key's
// own, the key is unlocked, and both activity stamps read now.
inline void install_test_key(WalletCore& core, signer::WalletSigner key) {
  core.wallet_address = signer::address_text(key.address());
  core.wallet_exists = true;
  core.key.emplace(std::move(key));
  core.last_activity_monotonic = core.clock->elapsed();
  core.last_activity_wall = core.clock->wall_millis();
}

// A session as an accepted log-in leaves it.
inline void start_test_session(WalletCore& core, std::int64_t expires_at) {
  core.session.emplace(Session{records::SecretString(std::string(43, 'a')), expires_at});
}

}  // namespace orvex::core::testing

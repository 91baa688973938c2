// Cost of unlocking: open_wallet_signer on a key file the wallet wrote, against a bare scrypt
// derivation with the same password, salt and cost in the same run. Unlocking should cost the
// key derivation and nothing else (no file round trip, no second derivation), so the printed
// ratio is expected close to 1.
#include <benchmark/benchmark.h>

#include "ratio.h"
#include <stdlib.h>

#include <cryptopp/scrypt.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "signer/keyfile.h"
#include "signer/keyfile_cipher.h"

namespace {

using namespace orvex::signer;

constexpr std::string_view kPassword = "a password for the benchmark";

struct Fixture {
  std::string text;
  std::array<std::uint8_t, kSaltSize> salt{};
};

// A key file made by create_keystore in a scratch folder, read back, and its salt.
const Fixture& fixture() {
  static const Fixture made = [] {
    std::string folder = "/tmp/orvex-keyfile-bench-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const std::filesystem::path path = std::filesystem::path(folder) / "wallet.json";
    Fixture fixture;
    const bool made_file = create_keystore(path, kPassword).has_value();
    const auto text = read_private_keystore_file(path);
    std::filesystem::remove_all(folder);
    if (!made_file || !text) throw std::runtime_error("cannot make the key file");
    fixture.text = *text;
    const auto fields = parse_web3_keystore_json(fixture.text);
    if (!fields || !hex_decode_exact(fields->crypto.kdfparams.salt, fixture.salt)) {
      throw std::runtime_error("cannot read the salt");
    }
    return fixture;
  }();
  return made;
}

void BM_OpenWalletSigner(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto signer = open_wallet_signer(f.text, kPassword);
    if (!signer) state.SkipWithError("the key file did not open");
    benchmark::DoNotOptimize(signer);
  }
}
BENCHMARK(BM_OpenWalletSigner)->Unit(benchmark::kMillisecond);

void BM_BareScrypt(benchmark::State& state) {
  const Fixture& f = fixture();
  std::array<CryptoPP::byte, kDerivedKeySize> derived{};
  for (auto _ : state) {
    CryptoPP::Scrypt scrypt;
    scrypt.DeriveKey(derived.data(), derived.size(),
                     reinterpret_cast<const CryptoPP::byte*>(kPassword.data()), kPassword.size(),
                     f.salt.data(), f.salt.size(), kKeyFileScryptCost.n, kKeyFileScryptCost.r,
                     kKeyFileScryptCost.p);
    benchmark::DoNotOptimize(derived);
  }
}
BENCHMARK(BM_BareScrypt)->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv) {
  return orvex::bench::run_with_ratio(argc, argv, "BM_OpenWalletSigner", "BM_BareScrypt",
                                      "open_wallet_signer time / bare scrypt time",
                                      orvex::bench::RatioKind::kTime);
}

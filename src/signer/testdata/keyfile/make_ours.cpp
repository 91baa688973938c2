// Writes one key file with create_keystore and prints the address it returned, so that
// make_keyfiles.mjs can check the file with an independent implementation.
//
//   g++ -std=c++23 -Isrc src/signer/testdata/keyfile/make_ours.cpp \
//     build/release/src/signer/liborvex_signer.a build/release/src/storage/liborvex_storage.a \
//     build/release/src/records/liborvex_records.a -lcryptopp -lsecp256k1 -o /tmp/make_ours
//   /tmp/make_ours <destination> <password>
#include <iostream>

#include "signer/canonical.h"
#include "signer/keyfile.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_ours <destination> <password>\n";
    return 2;
  }
  const auto address = orvex::signer::create_keystore(argv[1], argv[2]);
  if (!address) {
    std::cerr << address.error() << '\n';
    return 1;
  }
  std::cout << orvex::signer::address_text(*address) << '\n';
  return 0;
}

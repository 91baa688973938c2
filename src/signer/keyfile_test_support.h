// Shared by the key-file tests only: the key files made by an independent implementation
// (testdata/keyfile/make_keyfiles.mjs), and the storage module's scratch folder and file helpers.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "signer/bytes.h"
#include "signer/test_support.h"
#include "storage/files_test_support.h"

namespace orvex::signer::testing {

namespace fs = std::filesystem;

inline fs::path keyfile_dir() {
  return fs::path(ORVEX_SOURCE_DIR) / "src/signer/testdata/keyfile";
}

// The storage module's scratch folder, file writer and whole-file reader.
using storage::testing::read_file;
using storage::testing::ScratchFolder;
using storage::testing::write_file;

// One line of testdata/keyfile/keyfiles.txt.
struct KnownKeyFile {
  std::string name;      // file name in keyfile_dir()
  std::string password;  // UTF-8 bytes
  std::string address;   // 40 lowercase hexadecimal digits, as the other implementation read it
  bool accepted = false;
};

inline std::vector<KnownKeyFile> known_key_files() {
  std::ifstream in(keyfile_dir() / "keyfiles.txt");
  if (!in) throw std::runtime_error("cannot open keyfiles.txt");
  std::vector<KnownKeyFile> files;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    KnownKeyFile file;
    std::string password_hex, verdict;
    if (!(fields >> file.name >> password_hex >> file.address >> verdict)) continue;
    const auto password = hex_decode(password_hex);
    if (!password) throw std::runtime_error("bad password in keyfiles.txt");
    file.password.assign(password->begin(), password->end());
    file.accepted = verdict == "accepted";
    files.push_back(std::move(file));
  }
  if (files.empty()) throw std::runtime_error("keyfiles.txt lists no files");
  return files;
}

inline KnownKeyFile known_key_file(std::string_view name) {
  for (KnownKeyFile& file : known_key_files()) {
    if (file.name == name) return file;
  }
  throw std::runtime_error("keyfiles.txt does not list " + std::string(name));
}

}  // namespace orvex::signer::testing

// Shared by the key-file tests only: the key files made by an independent implementation
// (testdata/keyfile/make_keyfiles.mjs), a scratch folder and small file helpers.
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

namespace orvex::signer::testing {

namespace fs = std::filesystem;

inline fs::path keyfile_dir() {
  return fs::path(ORVEX_SOURCE_DIR) / "src/signer/testdata/keyfile";
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_text(const fs::path& path, std::string_view text, fs::perms mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  fs::permissions(path, mode);
}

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

// A fresh folder under /tmp, removed with everything in it when the test ends.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string name = "/tmp/orvex-keyfile-test-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) throw std::system_error(errno, std::generic_category());
    path_ = name;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& name) const { return path_ / name; }

  // The names directly inside the folder.
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename());
    return names;
  }

 private:
  fs::path path_;
};

}  // namespace orvex::signer::testing

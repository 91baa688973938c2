// For tests of the storage module and of the modules built on it: a private scratch folder and
// a plain file writer and reader. Nothing here reaches the storage module's internals, so any module's
// tests may include it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <system_error>
#include <vector>

namespace orvex::storage::testing {

// A fresh folder under /tmp that only this user can enter (mkdtemp makes it 0700), removed with
// everything in it at the end of the test.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string name = "/tmp/orvex-test-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) throw std::system_error(errno, std::generic_category());
    path_ = name;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

  // The names directly inside the folder, in directory order.
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename());
    }
    return names;
  }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `path` with plain stream I/O and gives it `mode` (owner-only by default,
// as the wallet's own files are).
inline void write_file(const std::filesystem::path& path, std::string_view content,
                       mode_t mode = 0600) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
}

// The whole content of the file at `path` (links followed), read with plain stream I/O; none
// when it cannot be opened.
[[nodiscard]] inline std::optional<std::string> try_read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The whole content of the file at `path`; throws when it cannot be opened.
[[nodiscard]] inline std::string read_file(const std::filesystem::path& path) {
  auto content = try_read_file(path);
  if (!content) throw std::runtime_error("cannot read " + path.string());
  return std::move(*content);
}

}  // namespace orvex::storage::testing

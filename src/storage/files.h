// The small file toolkit the wallet's modules share: an owned descriptor, whole writes and
// flushes, random names, the atomic replacement of a file and the move that never replaces
// anything. Every system call goes through the storage module's one table (posix_sys.h), so
// tests of any module make single calls fail in one place.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "storage/codes.h"

namespace orvex::storage {

// An owned descriptor, closed through the system-call table when dropped.
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) noexcept;
  // Closes now and reports whether the close succeeded (a delayed write error shows here).
  [[nodiscard]] bool close() noexcept;

 private:
  int fd_ = -1;
};

// Opens `path` like open(2); an invalid descriptor and errno on failure.
[[nodiscard]] UniqueFd open_file(const std::filesystem::path& path, int flags, mode_t mode);

// Writes all of `bytes` to `fd`, going on after short writes and interruptions.
[[nodiscard]] bool write_all(int fd, std::string_view bytes);

// Flushes the open file to the disk and closes it; false when either fails.
[[nodiscard]] bool flush_and_close(UniqueFd& file);

// Flushes the folder at `path` itself to the disk (its entries: a move or a new file in it).
[[nodiscard]] bool flush_folder(const std::filesystem::path& path);

// `length` characters drawn uniformly from A-Z, a-z and 0-9 with the system's random source;
// none when the source fails.
[[nodiscard]] std::optional<std::string> random_name_part(std::size_t length);

// Writes `content` to `target` so that a reader of `target` sees either the old file or the whole
// new one, never a part: a new temporary file ".tmp" + 6 random letters and digits in the
// target's folder, created owner-only and given `mode` before its first byte, flushed and moved
// over `target`; then the folder is flushed. Results as write_private_file_atomic with replace.
AtomicWriteResult replace_file_atomic(const std::filesystem::path& target,
                                      std::string_view content, mode_t mode);

// Moves the entry `from` (in the folder `from_dir`) to `to` (in `to_dir`) in one step that never
// replaces anything at `to`; AT_FDCWD for either folder names paths as they are. Where the file
// system has no such move, a file is linked under the new name (a link never replaces either)
// and its old name removed, and a folder, which cannot be linked, is moved after a check that
// nothing is at `to` (a narrow window only). Returns the system's error on failure.
[[nodiscard]] std::expected<void, std::error_code> move_without_replacing(int from_dir,
                                                                          const char* from,
                                                                          int to_dir,
                                                                          const char* to);

}  // namespace orvex::storage

// The Linux back end of the shared file toolkit.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "storage/backend.h"
#include "storage/files.h"
#include "storage/posix_sys.h"

namespace orvex::storage {

using posix::sys;

namespace {
constexpr std::string_view kNameAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
}  // namespace

// Closes any descriptor held so far before taking `fd`.
void UniqueFd::reset(int fd) noexcept {
  if (fd_ >= 0) {
    // A failed close (even EINTR) must not be retried on Linux: the descriptor is gone either way.
    sys().close(fd_);
  }
  fd_ = fd;
}

// Releases before closing so the descriptor is never closed twice; false when nothing was held or
// close fails.
bool UniqueFd::close() noexcept {
  const int fd = release();
  return fd >= 0 && sys().close(fd) == 0;
}

UniqueFd open_file(const std::filesystem::path& path, int flags, mode_t mode) {
  return UniqueFd(sys().open(path.c_str(), flags, mode));
}

// Repeats until every byte is written, since a write may take only part: 10 bytes with a first
// write of 4 leave 6 for the next call. A result of 0 counts as failure so the loop cannot spin.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = sys().write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// close runs even when fsync failed, so the descriptor is released either way; true only when both
// succeeded.
bool flush_and_close(UniqueFd& file) {
  const bool flushed = sys().fsync(file.get()) == 0;
  return file.close() && flushed;
}

bool flush_folder(const std::filesystem::path& path) {
  const UniqueFd dir = open_file(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  return dir.valid() && sys().fsync(dir.get()) == 0;
}

std::optional<std::string> random_name_part(std::size_t length) {
  std::string out;
  out.reserve(length);
  // Bytes from 248 up are drawn again so that each of the 62 characters is equally likely.
  constexpr unsigned kAccepted = 256 - 256 % kNameAlphabet.size();
  std::array<unsigned char, 32> pool{};
  while (out.size() < length) {
    if (sys().fill_random(pool.data(), pool.size()) != 0) return std::nullopt;
    for (const unsigned char byte : pool) {
      if (byte >= kAccepted) continue;
      out.push_back(kNameAlphabet[byte % kNameAlphabet.size()]);
      if (out.size() == length) break;
    }
  }
  return out;
}

// Tries the no-replace rename first and falls back only when the kernel or file system lacks it
// (EINVAL, ENOSYS, EOPNOTSUPP).
std::expected<void, std::error_code> move_without_replacing(int from_dir, const char* from,
                                                            int to_dir, const char* to) {
  const auto failed = [] { return std::unexpected(std::error_code(errno, std::generic_category())); };
  if (sys().renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return failed();
  struct stat st {};
  if (sys().fstatat(from_dir, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return failed();
  if (!S_ISDIR(st.st_mode)) {
    // linkat fails with EEXIST when `to` is taken, so for anything but a folder the link is the
    // no-replace step; the old name is then removed without checking the result.
    if (sys().linkat(from_dir, from, to_dir, to, 0) != 0) return failed();
    sys().unlinkat(from_dir, from, 0);
    return {};
  }
  // Folders cannot be hard-linked, so the name is checked first; only ENOENT from that check lets
  // the plain renameat run.
  if (sys().fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return std::unexpected(std::make_error_code(std::errc::file_exists));
  }
  if (errno != ENOENT || sys().renameat(from_dir, from, to_dir, to) != 0) return failed();
  return {};
}

}  // namespace orvex::storage

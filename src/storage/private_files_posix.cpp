// The Linux back end of the owner-only files and folders.
//
// Privacy here is the owner and the mode bits, always set and tested on an open descriptor so
// that what is checked is what is used. Names are opened with O_NOFOLLOW, so a link at the name
// is refused rather than followed, and with O_NONBLOCK, so a pipe planted at a file's name cannot
// hang the open; the type is then checked on the descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <system_error>

#include "storage/backend.h"
#include "storage/files.h"
#include "storage/posix_sys.h"
#include "storage/private_files.h"

namespace orvex::storage {

using posix::is_private;
using posix::sys;
using posix::UniqueFd;

namespace {

constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;
// A taken temporary name is drawn again; with 62^6 names a run of collisions this long means
// something else is wrong (a full folder, a hostile one), so the creation is given up.
constexpr int kNameDraws = 100;
constexpr std::uint64_t kReserveCap = 4 << 20;

// Opens `path` as a plain folder; a link, file or anything else at the name gives none.
UniqueFd open_directory_handle(const std::filesystem::path& path) {
  UniqueFd fd(sys().open(path.c_str(), O_RDONLY | O_DIRECTORY | kOpenFlags, 0));
  if (!fd.valid()) return {};
  struct stat st {};
  if (sys().fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return fd;
}

// True when the open folder holds no entry besides "." and "..". A listing that cannot be read
// counts as not empty.
[[nodiscard]] bool is_empty_directory(int dir_fd) {
  const int listing_fd = sys().openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (listing_fd < 0) return false;
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    sys().close(listing_fd);
    return false;
  }
  bool empty = true;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  if (errno != 0) empty = false;
  ::closedir(listing);
  return empty;
}

// Creates every missing folder on the way to `dir` with default protection.
[[nodiscard]] bool create_parents(const std::filesystem::path& dir) {
  std::filesystem::path current;
  for (const auto& part : dir) {
    current /= part;
    if (sys().mkdir(current.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return is_real_directory(dir);
}

}  // namespace

std::filesystem::path folder_of(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  char* resolved = sys().realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::filesystem::path result(resolved);
  ::free(resolved);  // NOLINT(cppcoreguidelines-no-malloc): realpath allocates with malloc
  return result;
}

bool is_real_directory(const std::filesystem::path& path) {
  struct stat st {};
  return sys().fstatat(AT_FDCWD, path.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

DirectoryState ensure_private_directory(const std::filesystem::path& path) {
  const std::filesystem::path parent = folder_of(path);
  if (parent != ".") {
    struct stat st {};
    if (sys().fstatat(AT_FDCWD, parent.c_str(), &st, 0) != 0 && !create_parents(parent)) {
      return DirectoryState::kCreateFailed;
    }
  }

  if (sys().mkdir(path.c_str(), kPrivateFolderMode) == 0) {
    // The umask can only remove bits, but the mode is set on the descriptor all the same so
    // that the folder is private whatever the process inherited.
    const UniqueFd fd = open_directory_handle(path);
    if (!fd.valid()) return DirectoryState::kInvalid;
    if (sys().fchmod(fd.get(), kPrivateFolderMode) != 0) return DirectoryState::kCreateFailed;
    if (!is_real_directory(parent)) return DirectoryState::kCreateFailed;
  } else if (errno != EEXIST) {
    return DirectoryState::kCreateFailed;
  }

  UniqueFd fd = open_directory_handle(path);
  if (!fd.valid()) return DirectoryState::kInvalid;
  struct stat st {};
  if (sys().fstat(fd.get(), &st) != 0) return DirectoryState::kInvalid;
  if (is_private(st)) return DirectoryState::kReady;

  // Tightening a folder that already holds files would leave those files as they were while
  // the folder looks private, and a folder of someone else is not ours to change.
  if (st.st_uid != ::geteuid() || !is_empty_directory(fd.get())) return DirectoryState::kInvalid;
  if (sys().fchmod(fd.get(), kPrivateFolderMode) != 0) return DirectoryState::kInvalid;
  fd.reset();

  const UniqueFd check = open_directory_handle(path);
  if (!check.valid() || sys().fstat(check.get(), &st) != 0) return DirectoryState::kInvalid;
  return is_private(st) ? DirectoryState::kReady : DirectoryState::kInvalid;
}

void create_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path prefix;
  for (const auto& part : folder) {
    prefix /= part;
    if (prefix == prefix.root_path()) continue;
    sys().mkdir(prefix.c_str(), kPrivateFolderMode);
  }
}

std::expected<std::filesystem::path, std::error_code> create_private_folder_in(
    const std::filesystem::path& parent, std::string_view prefix) {
  // mkdtemp draws the 6 letters and digits, creates the folder with mode 0700 and draws again
  // while a name is taken.
  std::string path_template = (parent / prefix).string() + "XXXXXX";
  if (sys().mkdtemp(path_template.data()) == nullptr) {
    return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  std::filesystem::path folder(path_template);
  // The mode is set on the descriptor as well, whatever umask the process inherited.
  const UniqueFd fd = open_directory_handle(folder);
  if (!fd.valid() || sys().fchmod(fd.get(), kPrivateFolderMode) != 0) {
    const std::error_code error(errno, std::generic_category());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return std::unexpected(error);
  }
  return folder;
}

PrivateTempDir::PrivateTempDir(PrivateTempDir&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

PrivateTempDir& PrivateTempDir::operator=(PrivateTempDir&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

PrivateTempDir::~PrivateTempDir() { remove(); }

void PrivateTempDir::remove() noexcept {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

std::expected<PrivateTempDir, std::string_view> create_private_keystore_dir(std::string_view prefix) {
  // Without a prefix the folder would be a bare random name, indistinguishable from any other
  // program's temporary folder.
  if (prefix.empty() || prefix.find('/') != std::string_view::npos ||
      prefix.find('\0') != std::string_view::npos) {
    return std::unexpected(kCannotCreatePrivateKeystoreDirectory);
  }
  // A relative $TMPDIR would put key material wherever the process happens to run.
  const char* env = ::getenv("TMPDIR");
  std::filesystem::path base = (env != nullptr && env[0] == '/') ? env : "/tmp";

  auto folder = create_private_folder_in(base, prefix);
  if (!folder) return std::unexpected(kCannotCreatePrivateKeystoreDirectory);
  return PrivateTempDir{std::move(*folder)};
}

std::expected<std::string, PrivateReadError> read_private_file(const std::filesystem::path& path,
                                                               bool require_private,
                                                               std::uint64_t max_length) {
  const UniqueFd fd(sys().open(path.c_str(), O_RDONLY | kOpenFlags, 0));
  if (!fd.valid()) {
    switch (errno) {
      case ENOENT:
      case ENOTDIR: return std::unexpected(PrivateReadError::kNotFound);
      case ELOOP:   // a link at the name: refused, never followed
      case ENXIO:   // a socket at the name
        return std::unexpected(PrivateReadError::kInvalid);
      default: return std::unexpected(PrivateReadError::kOpenFailed);
    }
  }
  struct stat st {};
  if (sys().fstat(fd.get(), &st) != 0) return std::unexpected(PrivateReadError::kInspectFailed);
  if (S_ISDIR(st.st_mode)) return std::unexpected(PrivateReadError::kOpenFailed);
  if (!S_ISREG(st.st_mode)) return std::unexpected(PrivateReadError::kInvalid);
  if (require_private && !is_private(st)) return std::unexpected(PrivateReadError::kInvalid);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (st.st_size < 0 || size > max_length) return std::unexpected(PrivateReadError::kInvalid);

  // One byte past the maximum tells a file that grew since its size was read.
  const std::uint64_t limit =
      max_length == std::numeric_limits<std::uint64_t>::max() ? max_length : max_length + 1;
  std::string content;
  // The reservation is capped so that a caller passing no real maximum cannot be made to
  // allocate a huge file's size up front; the content still grows as it is read.
  content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, kReserveCap)) + 1);
  std::array<char, 65536> buffer;
  std::uint64_t total = 0;
  while (total < limit) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - total));
    const ssize_t got = sys().read(fd.get(), buffer.data(), want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(PrivateReadError::kReadFailed);
    }
    if (got == 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(got));
    total += static_cast<std::uint64_t>(got);
  }
  if (total > max_length) return std::unexpected(PrivateReadError::kTooLarge);
  return content;
}

namespace {

// The atomic write of write_private_file_atomic and replace_file_atomic: with a `mode`, the
// temporary file is created owner-only and given `mode` before its first byte; without one it is
// created with the default protection.
AtomicWriteResult write_atomic(const std::filesystem::path& target, std::string_view content,
                               bool replace, std::optional<mode_t> mode) {
  // Every later step names files relative to this one descriptor, so the temporary file, the
  // move and the flush all happen in the same folder even if the path is changed meanwhile.
  const UniqueFd dir(sys().open(folder_of(target).c_str(),
                                O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK, 0));
  if (!dir.valid()) return AtomicWriteResult::kTempFileFailed;
  const std::string target_name = target.filename().string();

  std::string temp_name;
  UniqueFd file;
  for (int draw = 0; draw < kNameDraws && !file.valid(); ++draw) {
    const std::optional<std::string> suffix = random_name_part(6);
    if (!suffix) return AtomicWriteResult::kTempFileFailed;
    temp_name = ".tmp" + *suffix;
    file.reset(sys().openat(dir.get(), temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags,
                            mode ? kPrivateFileMode : 0666));
    if (!file.valid() && errno != EEXIST) return AtomicWriteResult::kTempFileFailed;
  }
  if (!file.valid()) return AtomicWriteResult::kTempFileFailed;

  const auto fail = [&](AtomicWriteResult result) {
    file.reset();
    sys().unlinkat(dir.get(), temp_name.c_str(), 0);
    return result;
  };

  if (mode && sys().fchmod(file.get(), *mode) != 0) {
    return fail(AtomicWriteResult::kProtectFailed);
  }
  if (!write_all(file.get(), content)) return fail(AtomicWriteResult::kWriteFailed);
  // Without this flush a crash soon after the move can leave the new name with no content.
  if (sys().fsync(file.get()) != 0) return fail(AtomicWriteResult::kFlushFailed);
  file.reset();

  if (replace) {
    if (sys().renameat(dir.get(), temp_name.c_str(), dir.get(), target_name.c_str()) != 0) {
      return fail(AtomicWriteResult::kMoveFailed);
    }
  } else if (!move_without_replacing(dir.get(), temp_name.c_str(), dir.get(), target_name.c_str())) {
    return fail(AtomicWriteResult::kMoveFailed);
  }

  // The move is only durable once the folder itself is on disk.
  if (sys().fsync(dir.get()) != 0 || !is_real_directory(folder_of(target))) {
    return AtomicWriteResult::kFolderCheckFailed;
  }
  return AtomicWriteResult::kWritten;
}

}  // namespace

AtomicWriteResult write_private_file_atomic(const std::filesystem::path& target,
                                            std::string_view content, bool replace,
                                            bool make_private) {
  return write_atomic(target, content, replace,
                      make_private ? std::optional<mode_t>(kPrivateFileMode) : std::nullopt);
}

AtomicWriteResult replace_file_atomic(const std::filesystem::path& target,
                                      std::string_view content, mode_t mode) {
  return write_atomic(target, content, /*replace=*/true, mode);
}

}  // namespace orvex::storage

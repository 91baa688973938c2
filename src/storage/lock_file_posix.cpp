// The Linux back end of the lock file: an flock on a private plain file.
//
// flock locks belong to the open file, so the descriptor is opened O_CLOEXEC: a program this
// process starts must not inherit it and keep the folder locked after the wallet has ended.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "storage/app_data.h"
#include "storage/backend.h"
#include "storage/posix_sys.h"
#include "storage/private_files.h"

namespace orvex::storage {

using posix::is_private;
using posix::sys;
using posix::UniqueFd;

namespace {

constexpr int kLockOpenFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

// Opens the lock file, creating it when missing; `created` tells which happened, because only a
// file made here may be given its protection.
UniqueFd open_or_create(const std::filesystem::path& path, bool& created) {
  // Two rounds cover a file removed between the failed exclusive create and the plain open.
  for (int round = 0; round < 2; ++round) {
    UniqueFd fd(sys().open(path.c_str(), kLockOpenFlags | O_CREAT | O_EXCL, 0600));
    if (fd.valid()) {
      created = true;
      return fd;
    }
    if (errno != EEXIST) return {};
    fd.reset(sys().open(path.c_str(), kLockOpenFlags, 0));
    if (fd.valid()) {
      created = false;
      return fd;
    }
    if (errno != ENOENT) return {};
  }
  return {};
}

}  // namespace

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    release_lock_file(*this);
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

LockFile::~LockFile() { release_lock_file(*this); }

std::expected<LockFile, LockError> acquire_lock_file(const std::filesystem::path& path) {
  bool created = false;
  UniqueFd fd = open_or_create(path, created);
  if (!fd.valid()) return std::unexpected(LockError::kFailed);

  struct stat st {};
  if (sys().fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::unexpected(LockError::kFailed);
  }
  // A lock file found in place is checked, never re-protected: tightening it would hide that
  // someone else could reach the folder.
  if (created && (sys().fchmod(fd.get(), 0600) != 0 || sys().fstat(fd.get(), &st) != 0)) {
    return std::unexpected(LockError::kFailed);
  }
  if (!is_private(st)) return std::unexpected(LockError::kFailed);

  int locked = -1;
  do {
    locked = sys().flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    return std::unexpected(errno == EWOULDBLOCK ? LockError::kBusy : LockError::kFailed);
  }

  // A lock on a file that was renamed or removed meanwhile guards nothing: another instance
  // would create a fresh "wallet.lock" and lock that one. The locked file must still be the one
  // at the name.
  struct stat at_path {};
  if (sys().fstatat(AT_FDCWD, path.c_str(), &at_path, AT_SYMLINK_NOFOLLOW) != 0 ||
      at_path.st_dev != st.st_dev || at_path.st_ino != st.st_ino) {
    return std::unexpected(LockError::kFailed);
  }
  if (!is_real_directory(folder_of(path))) return std::unexpected(LockError::kFailed);
  return LockFile(static_cast<std::intptr_t>(fd.release()));
}

void release_lock_file(LockFile& lock) noexcept {
  if (!lock.held()) return;
  const int fd = static_cast<int>(lock.handle_);
  lock.handle_ = LockFile::kNoHandle;
  sys().flock(fd, LOCK_UN);
  sys().close(fd);
}

}  // namespace orvex::storage

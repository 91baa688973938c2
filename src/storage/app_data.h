// The application-data folder: its lock, which keeps a second running instance away, and the
// three operations on its storage files (read, create-new write, replace).
//
// Every failure is one StorageError code (codes.h); none carries a path or a system error.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage/codes.h"

namespace orvex::storage {

// The largest storage file that is read, and the largest content that is written.
inline constexpr std::uint64_t kStorageMaxBytes = 4'194'304;

// The lock file inside the application-data folder. It stays empty.
inline constexpr std::string_view kLockFileName = "wallet.lock";

// An open lock file holding an exclusive lock over the whole file. Destroying it releases the
// lock (release_lock_file). Move-only; a moved-from or default LockFile holds nothing.
class LockFile {
 public:
  LockFile() noexcept = default;
  LockFile(LockFile&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile();

  [[nodiscard]] bool held() const noexcept { return handle_ != kNoHandle; }

 private:
  friend std::expected<LockFile, LockError> acquire_lock_file(const std::filesystem::path& path);
  friend void release_lock_file(LockFile& lock) noexcept;

  static constexpr std::intptr_t kNoHandle = -1;
  explicit LockFile(std::intptr_t handle) noexcept : handle_(handle) {}

  std::intptr_t handle_ = kNoHandle;  // the platform's descriptor or handle
};

// Opens the lock file at `path` (creating it private when missing), checks that it is a plain
// private file, and takes an exclusive lock on it without waiting.
//
// Returns the held lock; LockError::kBusy when another process holds it; LockError::kFailed when
// the file could not be opened or created, is not a plain file (a folder, a link, a pipe), is not
// private (an existing lock file is never re-protected), was replaced at `path` while it was
// being locked, or its folder is gone.
[[nodiscard]]
std::expected<LockFile, LockError> acquire_lock_file(const std::filesystem::path& path);

// Unlocks and closes `lock`, which then holds nothing. A failure to unlock is ignored (closing
// ends the lock anyway). Does nothing for a LockFile that holds nothing.
void release_lock_file(LockFile& lock) noexcept;

// The application-data folder held by this process: its canonical path and the lock on its
// "wallet.lock". Dropping it releases the lock. Move-only.
class AppDataLock {
 public:
  // The absolute path of the folder with every link resolved. Every storage file is this
  // joined with its name.
  const std::filesystem::path& root() const noexcept { return root_; }

 private:
  friend std::expected<AppDataLock, StorageError> acquire_app_data_lock(
      const std::filesystem::path& folder);
  AppDataLock(std::filesystem::path root, LockFile lock) noexcept
      : root_(std::move(root)), lock_(std::move(lock)) {}

  std::filesystem::path root_;
  LockFile lock_;
};

// Makes sure `folder` is a private folder of the current user (creating it and missing parents
// when absent), resolves its canonical path and locks "wallet.lock" inside it.
//
// Errors: kAppDataCreateFailed (the folder or a parent could not be made, or the new folder not
// protected); kAppDataInvalid (something other than a private folder is there and may not be made
// one, or the canonical path cannot be resolved); kAppDataBusy (another process holds the lock);
// kProcessLockFailed (the lock file could not be opened, checked, protected or locked).
// A failure leaves no lock behind; the folder may have been created.
[[nodiscard]]
std::expected<AppDataLock, StorageError> acquire_app_data_lock(const std::filesystem::path& folder);

// The storage operations take the folder (AppDataLock::root) and the name of a file directly in
// it; a name that is empty, "." or "..", or holds '/' or a NUL byte gives kStorageInvalid and
// touches nothing. They always require the file to be private, use kStorageMaxBytes, and never
// retry.

// Reads the whole file. Returns its content; none when it does not exist; or kStorageInvalid
// (not a plain private file of at most kStorageMaxBytes), kStorageReadFailed (could not be opened,
// inspected or read), kStorageLimit (it grew past the limit while being read).
[[nodiscard]]
std::expected<std::optional<std::string>, StorageError> read_storage_file(
    const std::filesystem::path& root, std::string_view name);

// Writes a file that must not exist yet; never replaces anything.
// Errors: kStorageLimit (content over kStorageMaxBytes; nothing touched); kStorageWriteFailed
// (temporary file not created, protected or written); kStorageSyncFailed (not flushed; or the
// folder check after the move failed, the file may then be in place);
// kDestinationExistsOrWriteFailed (something is at the name already, or the move failed).
[[nodiscard]]
std::expected<void, StorageError> write_new_storage_file(const std::filesystem::path& root,
                                                         std::string_view name,
                                                         std::string_view content);

// Replaces a file atomically, only when what is at the name now is a valid private storage file
// or nothing; a missing file is created.
// Errors: kStorageLimit (content over kStorageMaxBytes, or the present file grew past it while
// checked); kStorageInvalid / kStorageReadFailed (the present file fails the check of
// read_storage_file; nothing is written); kStorageWriteFailed (temporary file not created,
// protected or written, or not moved); kStorageSyncFailed (not flushed; or the folder check after
// the move failed, the new content may then be in place).
[[nodiscard]]
std::expected<void, StorageError> replace_storage_file(const std::filesystem::path& root,
                                                       std::string_view name,
                                                       std::string_view content);

}  // namespace orvex::storage

// The application-data folder and its storage files, built on the owner-only primitives; nothing
// here is specific to one platform.
#include "storage/app_data.h"

#include "storage/backend.h"
#include "storage/private_files.h"

namespace orvex::storage {
namespace {

// The storage names are the wallet's own fixed file names; anything that could lead out of the
// folder or name the folder itself is a caller's mistake and is refused before any file is touched.
[[nodiscard]] bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

StorageError read_error_code(PrivateReadError error) {
  switch (error) {
    case PrivateReadError::kInvalid: return StorageError::kStorageInvalid;
    case PrivateReadError::kTooLarge: return StorageError::kStorageLimit;
    case PrivateReadError::kNotFound:  // callers treat a missing file before asking
    case PrivateReadError::kOpenFailed:
    case PrivateReadError::kInspectFailed:
    case PrivateReadError::kReadFailed: break;
  }
  return StorageError::kStorageReadFailed;
}

[[nodiscard]]
std::expected<void, StorageError> write_result(AtomicWriteResult result,
                                               StorageError move_failed) {
  switch (result) {
    case AtomicWriteResult::kWritten: return {};
    case AtomicWriteResult::kTempFileFailed:
    case AtomicWriteResult::kProtectFailed:
    case AtomicWriteResult::kWriteFailed: return std::unexpected(StorageError::kStorageWriteFailed);
    case AtomicWriteResult::kFlushFailed:
    case AtomicWriteResult::kFolderCheckFailed:
      return std::unexpected(StorageError::kStorageSyncFailed);
    case AtomicWriteResult::kMoveFailed: return std::unexpected(move_failed);
  }
  return std::unexpected(StorageError::kStorageWriteFailed);
}

}  // namespace

std::expected<AppDataLock, StorageError> acquire_app_data_lock(const std::filesystem::path& folder) {
  switch (ensure_private_directory(folder)) {
    case DirectoryState::kReady: break;
    case DirectoryState::kCreateFailed: return std::unexpected(StorageError::kAppDataCreateFailed);
    case DirectoryState::kInvalid: return std::unexpected(StorageError::kAppDataInvalid);
  }
  std::optional<std::filesystem::path> root = canonical_path(folder);
  if (!root) return std::unexpected(StorageError::kAppDataInvalid);

  std::expected<LockFile, LockError> lock = acquire_lock_file(*root / kLockFileName);
  if (!lock) {
    return std::unexpected(lock.error() == LockError::kBusy ? StorageError::kAppDataBusy
                                                            : StorageError::kProcessLockFailed);
  }
  return AppDataLock(std::move(*root), std::move(*lock));
}

std::expected<std::optional<std::string>, StorageError> read_storage_file(
    const std::filesystem::path& root, std::string_view name) {
  if (!is_plain_name(name)) return std::unexpected(StorageError::kStorageInvalid);
  std::expected<std::string, PrivateReadError> content =
      read_private_file(root / name, /*require_private=*/true, kStorageMaxBytes);
  if (content) return std::optional<std::string>(std::move(*content));
  if (content.error() == PrivateReadError::kNotFound) return std::optional<std::string>();
  return std::unexpected(read_error_code(content.error()));
}

std::expected<void, StorageError> write_new_storage_file(const std::filesystem::path& root,
                                                         std::string_view name,
                                                         std::string_view content) {
  if (!is_plain_name(name)) return std::unexpected(StorageError::kStorageInvalid);
  if (content.size() > kStorageMaxBytes) return std::unexpected(StorageError::kStorageLimit);
  return write_result(write_private_file_atomic(root / name, content, /*replace=*/false,
                                                /*make_private=*/true),
                      StorageError::kDestinationExistsOrWriteFailed);
}

std::expected<void, StorageError> replace_storage_file(const std::filesystem::path& root,
                                                       std::string_view name,
                                                       std::string_view content) {
  if (!is_plain_name(name)) return std::unexpected(StorageError::kStorageInvalid);
  if (content.size() > kStorageMaxBytes) return std::unexpected(StorageError::kStorageLimit);
  // Only a valid private storage file, or nothing, may be replaced: a folder, a link or a file
  // that someone else can reach at the name is reported rather than silently swapped away.
  const std::filesystem::path path = root / name;
  const std::expected<std::string, PrivateReadError> present =
      read_private_file(path, /*require_private=*/true, kStorageMaxBytes);
  if (!present && present.error() != PrivateReadError::kNotFound) {
    return std::unexpected(read_error_code(present.error()));
  }
  return write_result(write_private_file_atomic(path, content, /*replace=*/true,
                                                /*make_private=*/true),
                      StorageError::kStorageWriteFailed);
}

}  // namespace orvex::storage

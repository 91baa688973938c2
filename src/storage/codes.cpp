/*
 * Gives each StorageError its fixed upper-snake text, as shown in the user interface.
 */
#include "storage/codes.h"

#include <cstdlib>

namespace orvex::storage {

std::string_view storage_error_code(StorageError error) noexcept {
  // There is no default case, so every enumerator needs its own case here. A value outside the
  // enum falls through to the abort below.
  switch (error) {
    case StorageError::kAppDataCreateFailed: return "APP_DATA_CREATE_FAILED";
    case StorageError::kAppDataInvalid: return "APP_DATA_INVALID";
    case StorageError::kAppDataBusy: return "APP_DATA_BUSY";
    case StorageError::kProcessLockFailed: return "PROCESS_LOCK_FAILED";
    case StorageError::kStorageInvalid: return "STORAGE_INVALID";
    case StorageError::kStorageReadFailed: return "STORAGE_READ_FAILED";
    case StorageError::kStorageLimit: return "STORAGE_LIMIT";
    case StorageError::kStorageWriteFailed: return "STORAGE_WRITE_FAILED";
    case StorageError::kStorageSyncFailed: return "STORAGE_SYNC_FAILED";
    case StorageError::kDestinationExistsOrWriteFailed: return "DESTINATION_EXISTS_OR_WRITE_FAILED";
  }
  // Only a cast can produce another value: a broken invariant, not a storage outcome.
  std::abort();
}

}  // namespace orvex::storage

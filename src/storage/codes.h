// Every result kind and error code of the private storage, in one place.
//
// The small result kinds (PrivateReadError, DirectoryState, AtomicWriteResult, LockError) are
// what the file primitives return; each caller maps them to its own codes or messages, and
// callers' tables are indexed by the numbers given here, so the numbers never change.
// StorageError holds the data-folder and storage-file codes that reach the user interface as
// texts of the wallet core's error set.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvex::storage {

// Why a bounded read of a file failed.
enum class [[nodiscard]] PrivateReadError : std::uint8_t {
  kNotFound = 0,       // the file, or a folder on its path, does not exist
  kOpenFailed = 1,     // it exists but could not be opened (also when the path names a folder)
  kInspectFailed = 2,  // its type and size could not be read
  kInvalid = 3,        // not a plain file, not private when required, or larger than the maximum
  kTooLarge = 4,       // more than the maximum was read (the file grew after its size was read)
  kReadFailed = 5,     // reading the content failed
};

// The outcome of making sure a private folder exists.
enum class [[nodiscard]] DirectoryState : std::uint8_t {
  kCreateFailed = 0,  // the folder or a missing parent could not be made, or not protected
  kInvalid = 1,       // something is there that is not, and could not be made, a private folder
  kReady = 2,         // a plain folder that only the current user can reach
};

// The outcome of an atomic private write: the step that failed, or kWritten.
enum class [[nodiscard]] AtomicWriteResult : std::uint8_t {
  kTempFileFailed = 0,     // the temporary file could not be created
  kProtectFailed = 1,      // the temporary file could not be made owner-only
  kWriteFailed = 2,        // writing the content failed
  kFlushFailed = 3,        // flushing the temporary file to disk failed
  kMoveFailed = 4,         // the move onto the target failed (without replace: the target exists)
  kFolderCheckFailed = 5,  // the move happened, but the folder is gone or could not be flushed;
                           // the target may already hold the new content
  kWritten = 255,          // the new content is in place and on disk
};

// Why the lock file could not be locked.
enum class [[nodiscard]] LockError : std::uint8_t {
  kBusy,    // another process holds the lock
  kFailed,  // anything else: open, type, protection, lock or identity check failed
};

// The codes of the application-data folder and its storage files.
enum class [[nodiscard]] StorageError : std::uint8_t {
  kAppDataCreateFailed,             // the folder or a missing parent could not be made or protected
  kAppDataInvalid,                  // the folder is not a private plain folder, or has no canonical path
  kAppDataBusy,                     // another process holds "wallet.lock"
  kProcessLockFailed,               // "wallet.lock" could not be opened, checked, protected or locked
  kStorageInvalid,                  // the storage file is not a plain private file of at most 4 MiB
  kStorageReadFailed,               // the storage file could not be opened, inspected or read
  kStorageLimit,                    // content over 4 MiB to write, or more than 4 MiB read
  kStorageWriteFailed,              // temporary file not created, protected or written, or not moved
  kStorageSyncFailed,               // flush failed, or the folder check after the move failed
  kDestinationExistsOrWriteFailed,  // create-new: the file exists already, or the move failed
};

// The upper-snake text of a code, e.g. "APP_DATA_BUSY". Never empty.
std::string_view storage_error_code(StorageError error) noexcept;

// The one message of the private temporary folder.
inline constexpr std::string_view kCannotCreatePrivateKeystoreDirectory =
    "cannot create private keystore directory";

}  // namespace orvex::storage

// Owner-only files and folders: every file that holds wallet data lives in a folder and a file
// that only the current user can reach.
//
// "Private" means: owned by the current user and granting nobody else any access. A file or
// folder is always opened as itself, never through a link at its own name, and anything that is
// not a plain file (a folder, link, pipe or device) is refused where a file is expected.
//
// Every operation is self-contained: it opens what it needs, closes everything it opened on
// every path and keeps no state, so calls may run on any thread at once.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "storage/codes.h"

namespace orvex::storage {

// True when `path`, links followed, leads to an existing folder. Any failure gives false.
[[nodiscard]] bool is_real_directory(const std::filesystem::path& path);

// Makes sure `path` is a plain folder that only the current user can reach.
//
// A missing folder is created (one level, private from the start); missing parents are created
// first with default protection. An existing folder that is not private is made private only
// when it is empty and owned by the current user; a folder that holds anything, or belongs to
// someone else, is never changed.
//
// Returns kReady for a private plain folder; kCreateFailed when the folder or a parent could
// not be created or the new folder not protected; kInvalid when something else is at the path
// (a file, a link, a pipe) or an existing folder is not private and may not be re-secured.
DirectoryState ensure_private_directory(const std::filesystem::path& path);

// Creates `folder` and each missing parent, every new one owner-only; folders that exist are left
// as they are. Failures are ignored: whatever is opened in the folder next finds out.
void create_private_folders(const std::filesystem::path& folder);

// Creates a new private folder in `parent` named `prefix` followed by 6 random letters and digits
// (drawn again while a name is taken). Returns its path, or the system's error (a folder made
// before the failure is removed).
[[nodiscard]]
std::expected<std::filesystem::path, std::error_code> create_private_folder_in(
    const std::filesystem::path& parent, std::string_view prefix);

// An owned private temporary folder. Destroying it removes the folder and everything in it;
// a failure to remove is ignored. Move-only.
class PrivateTempDir {
 public:
  PrivateTempDir(PrivateTempDir&& other) noexcept;
  PrivateTempDir& operator=(PrivateTempDir&& other) noexcept;
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;
  ~PrivateTempDir();

  // The absolute path of the folder; empty after the object was moved from.
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  friend std::expected<PrivateTempDir, std::string_view> create_private_keystore_dir(
      std::string_view prefix);
  explicit PrivateTempDir(std::filesystem::path path) noexcept : path_(std::move(path)) {}
  void remove() noexcept;

  std::filesystem::path path_;
};

// Creates a new private folder in the system's temporary folder ($TMPDIR when it is an absolute
// path, else /tmp) named `prefix` followed by 6 random letters and digits.
//
// `prefix` must be a plain name part: not empty, without '/' or a NUL byte.
// Returns the folder, or kCannotCreatePrivateKeystoreDirectory when the prefix is not a plain
// name part or the folder could not be made private (a folder made before the failure is
// removed).
[[nodiscard]]
std::expected<PrivateTempDir, std::string_view> create_private_keystore_dir(std::string_view prefix);

// Reads the whole content of the plain file at `path`, at most `max_length` bytes, and only when
// it is private if `require_private` is set.
//
// Errors, in the order they are checked:
//   kNotFound       nothing at `path`, or a folder on its way is missing;
//   kOpenFailed     it could not be opened, or `path` names a folder;
//   kInspectFailed  its type and size could not be read;
//   kInvalid        a link, pipe, device or other non-plain file; not private when required;
//                   or larger than `max_length` before reading;
//   kReadFailed     reading failed;
//   kTooLarge       more than `max_length` bytes were read (the file grew meanwhile).
// At most `max_length` + 1 bytes are ever read into memory.
[[nodiscard]]
std::expected<std::string, PrivateReadError> read_private_file(const std::filesystem::path& path,
                                                               bool require_private,
                                                               std::uint64_t max_length);

// Writes `content` to `target` so that a reader of `target` sees either what was there before or
// the whole new content, never a part, and the new content is on disk when kWritten returns.
//
// The content goes to a new temporary file ".tmp" + 6 random letters and digits in the target's
// folder (private before its first byte when `make_private` is set), is flushed, and is then moved
// onto `target`: over an existing file when `replace` is set, and never over anything when it is
// not. The folder is flushed after the move.
//
// Returns kWritten, or the step that failed (see AtomicWriteResult). On every failure except
// kFolderCheckFailed the temporary file is removed and `target` is untouched; after
// kFolderCheckFailed the target may already hold the new content.
AtomicWriteResult write_private_file_atomic(const std::filesystem::path& target,
                                            std::string_view content, bool replace,
                                            bool make_private);

}  // namespace orvex::storage

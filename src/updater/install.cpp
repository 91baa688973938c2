/*
 * Replaces the running program with a downloaded package and puts the old one back if the new one
 * cannot start. check_install_location resolves and vets the executable path and proves its folder
 * is writable; swap_program then makes a backup folder beside it and atomically writes the package
 * over the executable; restart_or_roll_back execs the new program with the current arguments and,
 * only if exec returns, restores the backup copy. Throughout, a recovery JSON file in the backup
 * folder records the phase ("backupReady", "installed", "installFailed") together with the path
 * and both versions.
 */
#include "updater/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "records/json.h"
#include "records/utf8.h"
#include "storage/files.h"
#include "storage/posix_sys.h"
#include "storage/private_files.h"

namespace orvex::updater {
namespace fs = std::filesystem;
using storage::posix::sys;


namespace {

// 64 KiB per read in copy_program.
constexpr std::size_t kCopyChunk = 1 << 16;

const auto kLocationInvalid = std::unexpected(UpdateErrorCode::kLocationInvalid);

// Only A–Z are changed, so any other byte, including non-ASCII, must match exactly.
char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

[[nodiscard]] bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Copies `from` to the new file `to` with `from`'s permission bits, flushed to the disk.
[[nodiscard]] bool copy_program(const fs::path& from, const fs::path& to) {
  const storage::UniqueFd in = storage::open_file(from, O_RDONLY | O_CLOEXEC, 0);
  struct stat st {};
  // The mode comes from fstat on the opened descriptor, so the checked file is the one being read;
  // only a regular file is copied.
  if (!in.valid() || sys().fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  storage::UniqueFd out =
      storage::open_file(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (!out.valid()) return false;
  std::array<char, kCopyChunk> buffer{};
  for (;;) {
    const ssize_t n = sys().read(in.get(), buffer.data(), buffer.size());
    // A read interrupted by a signal is retried instead of failing the copy.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    if (!storage::write_all(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      return false;
    }
  }
  // Only the permission bits are copied (mode & 0777), and a failed fchmod or flush counts as a
  // failed copy; make_backup then removes the whole folder.
  return sys().fchmod(out.get(), st.st_mode & 0777) == 0 && storage::flush_and_close(out);
}

}  // namespace

// Matches whole components only: "/home/u/Downloads/app" is refused, while "/home/u/mytemp/app" is
// not.
bool has_temp_or_downloads_component(const fs::path& path) {
  for (const fs::path& component : path) {
    const std::string text = component.string();
    if (equal_ignoring_ascii_case(text, "temp") || equal_ignoring_ascii_case(text, "downloads")) {
      return true;
    }
  }
  return false;
}

std::expected<fs::path, UpdateErrorCode> validate_exe_path(const fs::path& exe,
                                                        const fs::path& temp_folder) {
  if (!exe.is_absolute()) return kLocationInvalid;
  // In place of a file-name extension: the file that will be replaced is a regular file of
  // this user, so the update never writes over something another account owns.
  struct stat st {};
  // The file to be replaced must be a regular file owned by the effective user; lstat refuses a
  // symlink at this path.
  if (::lstat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    return kLocationInvalid;
  }
  if (!exe.has_parent_path() || exe.parent_path() == exe || !exe.has_filename()) {
    return kLocationInvalid;
  }

  // Walks the temporary folder's components against the start of exe. With temp "/tmp": exe
  // "/tmp/x/app" matches "/" and "tmp" and is refused, while "/opt/app" breaks at "opt" and passes
  // this test.
  auto exe_part = exe.begin();
  bool inside_temp = true;
  for (const fs::path& temp_component : temp_folder) {
    if (exe_part == exe.end() ||
        !equal_ignoring_ascii_case(exe_part->string(), temp_component.string())) {
      inside_temp = false;
      break;
    }
    ++exe_part;
  }
  // An empty temporary folder matches everything: refused as well.
  if (inside_temp) return kLocationInvalid;
  if (has_temp_or_downloads_component(exe)) return kLocationInvalid;
  return exe;
}

std::expected<fs::path, std::error_code> running_executable() {
  std::error_code error;
  // The /proc/self/exe link gives the path of the running executable file.
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(error);
  return exe;
}

fs::path reported_temp_folder() {
  std::error_code error;
  fs::path temp = fs::temp_directory_path(error);
  // Falls back to "/tmp" when the system reports no temporary folder.
  return error ? fs::path("/tmp") : temp;
}

std::expected<fs::path, UpdateErrorCode> check_install_location(const fs::path& exe,
                                                             const fs::path& temp_folder) {
  std::error_code error;
  // Canonical resolution first, so every later check applies to the real file and not to a symlink
  // leading to it.
  const fs::path canonical_exe = fs::canonical(exe, error);
  if (error) return kLocationInvalid;
  fs::path canonical_temp = fs::canonical(temp_folder, error);
  // A temporary folder that cannot be resolved is compared as given instead of failing the whole
  // check.
  if (error) canonical_temp = temp_folder;
  auto valid = validate_exe_path(canonical_exe, canonical_temp);
  if (!valid) return valid;

  // Creating a private folder beside the executable proves the folder can be written, which both
  // the backup and the atomic replace need.
  auto probe = storage::create_private_folder_in(canonical_exe.parent_path(), kProbePrefix);
  if (!probe) return kLocationInvalid;
  fs::remove_all(*probe, error);  // a probe that stays behind harms nothing
  return canonical_exe;
}

std::expected<std::string, std::string> recovery_file_text(const fs::path& exe,
                                                           std::string_view previous_version,
                                                           std::string_view offered_version,
                                                           std::string_view phase) {
  const std::string& bundle = exe.native();
  // The path is written into JSON, so bytes that are not UTF-8 are refused instead of being
  // escaped.
  if (!records::is_valid_utf8(bundle)) {
    return std::unexpected(std::string("path contains invalid UTF-8 characters"));
  }
  std::string out;
  out.reserve(128);
  // Writes one `"key": "value"` line, with a comma unless it is the last member; write_string
  // escapes both parts.
  const auto member = [&out](std::string_view key, std::string_view value, bool last) {
    out += "  ";
    records::write_string(out, key);
    out += ": ";
    records::write_string(out, value);
    out += last ? "\n" : ",\n";
  };
  out += "{\n";
  member("bundle", bundle, false);
  member("offeredVersion", offered_version, false);
  member("phase", phase, false);
  member("previousVersion", previous_version, true);
  out += "}";
  return out;
}

std::expected<void, std::string> write_recovery_file(const fs::path& backup_folder,
                                                     const fs::path& exe,
                                                     std::string_view previous_version,
                                                     std::string_view offered_version,
                                                     std::string_view phase) {
  auto text = recovery_file_text(exe, previous_version, offered_version, phase);
  if (!text) return std::unexpected(text.error());
  storage::UniqueFd file = storage::open_file(
      backup_folder / kRecoveryFileName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (!file.valid()) return std::unexpected(std::generic_category().message(errno));
  if (!storage::write_all(file.get(), *text) || !storage::flush_and_close(file)) {
    return std::unexpected(std::generic_category().message(errno));
  }
  return {};
}

std::expected<fs::path, UpdateErrorCode> make_backup(const fs::path& exe,
                                                  std::string_view previous_version,
                                                  std::string_view offered_version) {
  auto folder = storage::create_private_folder_in(exe.parent_path(), kBackupPrefix);
  if (!folder) return std::unexpected(UpdateErrorCode::kBackupFailed);
  // Order matters: program copy, then "backupReady", then flushing the backup folder and its
  // parent so the folder's entry survives a crash. Any failure stops the chain.
  const bool done = copy_program(exe, *folder / exe.filename()) &&
                    write_recovery_file(*folder, exe, previous_version, offered_version,
                                        "backupReady")
                        .has_value() &&
                    storage::flush_folder(*folder) && storage::flush_folder(exe.parent_path());
  if (!done) {
    std::error_code ignored;
    // A partial backup is never left behind: the folder is removed and the error reported.
    fs::remove_all(*folder, ignored);
    return std::unexpected(UpdateErrorCode::kBackupFailed);
  }
  return *folder;
}

std::expected<void, UpdateErrorCode> replace_executable(const fs::path& exe, std::string_view content) {
  struct stat old {};
  // The current file's permission bits are carried over to the replacement.
  if (::stat(exe.c_str(), &old) != 0) return std::unexpected(UpdateErrorCode::kInstallFailed);
  switch (storage::replace_file_atomic(exe, content, old.st_mode & 0777)) {
    case storage::AtomicWriteResult::kWritten:
    // The move is done; a failed flush of the folder cannot undo it and is not a failure.
    case storage::AtomicWriteResult::kFolderCheckFailed:
      return {};
    default:
      return std::unexpected(UpdateErrorCode::kInstallFailed);
  }
}

// /proc/self/cmdline holds the arguments separated by NUL bytes; "a\0b\0" gives {"a", "b"} because
// the loop ends when start reaches the size, so the final NUL adds no empty argument, while
// "a\0\0b" keeps an empty one between them.
std::expected<std::vector<std::string>, std::error_code> running_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in) return std::unexpected(std::make_error_code(std::errc::io_error));
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.emplace_back(all, start, end - start);
    start = end + 1;
  }
  if (arguments.empty()) return std::unexpected(std::make_error_code(std::errc::io_error));
  return arguments;
}

std::error_code exec_program(const fs::path& exe, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  // execv takes non-const pointers; the strings in `arguments` must outlive the call.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // execv returns only on failure, so errno is read straight after it.
  sys().execv(exe.c_str(), argv.data());
  return std::error_code(errno, std::generic_category());
}

}  // namespace orvex::updater

namespace orvex::updater {
namespace {

[[nodiscard]]
std::expected<std::string, std::error_code> read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::make_error_code(std::errc::io_error));
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(std::make_error_code(std::errc::io_error));
  return content;
}

}  // namespace

std::expected<fs::path, UpdateErrorCode> swap_program(const fs::path& exe, std::string_view package,
                                                      const InstallVersions& versions) {
  // When the backup fails nothing on disk has changed yet.
  auto backup = make_backup(exe, versions.previous, versions.offered);
  if (!backup) return std::unexpected(backup.error());
  // From here on the backup folder stays, whatever happens.
  if (!replace_executable(exe, package)) {
    (void)write_recovery_file(*backup, exe, versions.previous, versions.offered, "installFailed");
    return std::unexpected(UpdateErrorCode::kInstallFailed);
  }
  (void)write_recovery_file(*backup, exe, versions.previous, versions.offered, "installed");
  // The backup folder is returned because restart_or_roll_back needs it to restore the old
  // program.
  return *backup;
}

UpdateErrorCode restart_or_roll_back(const fs::path& exe, const fs::path& backup,
                                     const std::vector<std::string>& arguments,
                                     const InstallVersions& versions) {
  // Returns only when the new program could not be started; why does not change what follows.
  (void)exec_program(exe, arguments);

  // The old program goes back in place from the backup.
  auto previous = read_whole_file(backup / exe.filename());
  // A successful restore still reports kInstallFailed: the old program is back and the update did
  // not happen.
  if (previous && replace_executable(exe, *previous)) {
    (void)write_recovery_file(backup, exe, versions.previous, versions.offered, "installFailed");
    return UpdateErrorCode::kInstallFailed;
  }
  // The old program could not be put back either. The disk holds the new program under the old
  // name and the old one in the backup folder, which is what "installed" says (written again in
  // case the first write failed).
  (void)write_recovery_file(backup, exe, versions.previous, versions.offered, "installed");
  return UpdateErrorCode::kRollbackFailed;
}

}  // namespace orvex::updater

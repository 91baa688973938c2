// Replacing the running program with an update on Linux: where the program may replace itself,
// the backup next to it with its recovery file, the atomic replacement and the restart.
//
// The package is the new program file. It is written beside the old one under an owner-only
// temporary name with the old file's mode, flushed, and moved over the old name in one step,
// so that the folder always holds either the whole old program or the whole new one. The
// restart replaces the process image with the new file and the same arguments; the data-folder
// lock is close-on-exec, so it passes to the new program with no moment of two instances.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "updater/errors.h"

namespace orvex::updater {

inline constexpr std::string_view kProbePrefix = ".orvex-update-check-";
inline constexpr std::string_view kBackupPrefix = ".orvex-update-backup-";
inline constexpr std::string_view kRecoveryFileName = "recovery.json";

// True when a component of `path` reads "temp" or "downloads", ignoring the case of ASCII
// letters (whole components only: "Temporary" and "MyDownloads" do not count).
[[nodiscard]] bool has_temp_or_downloads_component(const std::filesystem::path& path);

// The rules for a program that may replace itself, given its canonical path and the canonical
// temporary folder: an absolute path; a regular file owned by this user (it is the file that
// will be replaced); a parent folder; not inside the temporary folder (components compared
// ignoring ASCII case; a temporary folder without components fails); no "temp" or "downloads"
// component. Returns the path, or kLocationInvalid.
[[nodiscard]]
std::expected<std::filesystem::path, UpdateErrorCode> validate_exe_path(
    const std::filesystem::path& exe, const std::filesystem::path& temp_folder);

// The running program's path (/proc/self/exe) and the temporary folder as the system reports it.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> running_executable();
[[nodiscard]] std::filesystem::path reported_temp_folder();

// Canonicalises both (a temporary folder that cannot be canonicalised is used as reported),
// applies validate_exe_path and proves the folder writable by creating and removing a probe
// folder in it. Returns the canonical executable path, or kLocationInvalid.
[[nodiscard]]
std::expected<std::filesystem::path, UpdateErrorCode> check_install_location(
    const std::filesystem::path& exe, const std::filesystem::path& temp_folder);

// The recovery file's text: the four keys in alphabetical order, one per line indented by two
// spaces, no line break after the closing brace. None when the path is not valid UTF-8.
[[nodiscard]]
std::expected<std::string, std::string> recovery_file_text(const std::filesystem::path& exe,
                                                           std::string_view previous_version,
                                                           std::string_view offered_version,
                                                           std::string_view phase);

// Creates or truncates "recovery.json" in `backup_folder`, writes it whole, flushes it to the
// disk and closes it.
[[nodiscard]]
std::expected<void, std::string> write_recovery_file(const std::filesystem::path& backup_folder,
                                                     const std::filesystem::path& exe,
                                                     std::string_view previous_version,
                                                     std::string_view offered_version,
                                                     std::string_view phase);

// Creates the backup folder next to `exe` (owner-only, a fresh random name), copies the
// program into it under its own name (with its mode, flushed) and writes the recovery file with
// phase "backupReady". On any failure the folder is removed again and kBackupFailed returned.
[[nodiscard]]
std::expected<std::filesystem::path, UpdateErrorCode> make_backup(const std::filesystem::path& exe,
                                                               std::string_view previous_version,
                                                               std::string_view offered_version);

// Writes `content` beside `exe` under an owner-only temporary name, gives it the old file's
// permission bits, flushes it, moves it over `exe` and flushes the folder. On failure nothing
// is left behind and `exe` is untouched; returns kInstallFailed.
[[nodiscard]]
std::expected<void, UpdateErrorCode> replace_executable(const std::filesystem::path& exe,
                                                     std::string_view content);

// The versions the recovery file names.
struct InstallVersions {
  std::string_view previous;  // the running version
  std::string_view offered;   // the version being installed
};

// The swap, given the canonical path of the checked program: make_backup, replace_executable,
// then the recovery file's phase "installed". Returns the backup folder. Errors: kBackupFailed
// (no backup folder is left); kInstallFailed (the old program is still in place, the backup
// folder stays with phase "installFailed").
[[nodiscard]]
std::expected<std::filesystem::path, UpdateErrorCode> swap_program(const std::filesystem::path& exe,
                                                                   std::string_view package,
                                                                   const InstallVersions& versions);

// After the swap: restarts into the new program (exec_program; nothing after it runs when that
// works), and when the restart fails puts the old program back from `backup`. Returns
// kInstallFailed when the old program is back in place (phase "installFailed"), or
// kRollbackFailed when it could not be put back: the new program stays under the old name and
// the old one in the backup folder, which phase "installed" says.
[[nodiscard]]
UpdateErrorCode restart_or_roll_back(const std::filesystem::path& exe,
                                     const std::filesystem::path& backup,
                                     const std::vector<std::string>& arguments,
                                     const InstallVersions& versions);

// The arguments this process was started with (/proc/self/cmdline), argv[0] included.
[[nodiscard]] std::expected<std::vector<std::string>, std::error_code> running_arguments();

// Replaces the process image with `exe` and `arguments`. Returns only when that failed.
[[nodiscard]] std::error_code exec_program(const std::filesystem::path& exe,
                             const std::vector<std::string>& arguments);

}  // namespace orvex::updater

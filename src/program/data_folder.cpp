/*
 * Resolves where the wallet's files live. Every function takes an EnvLookup, so tests can supply
 * their own environment; process_env is the real one. The XDG base folders fall back to the home
 * folder, and the home folder falls back to the password database. choose_app_data_folder picks
 * the folder for each identifier. For the stable identifier without overrides it runs
 * move_legacy_folder, which probes and renames the legacy sibling only when nothing exists at the
 * new name. Failures are returned as FolderFailure values.
 */
#include "program/data_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config/app_context.h"
#include "program/startup_report.h"
#include "storage/files.h"

namespace orvex::program {

// A variable that is set but empty yields an empty string rather than none.
std::optional<std::string> process_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

namespace {

std::optional<std::filesystem::path> home_folder(const EnvLookup& env) {
  // HOME counts only when it is absolute; an empty or relative value falls through to the password
  // lookup for the effective user.
  if (auto home = env("HOME"); home && !home->empty() && (*home)[0] == '/') {
    return std::filesystem::path(*home);
  }
  // No usable HOME: the password database still knows the user's home.
  struct passwd entry {};
  struct passwd* found = nullptr;
  // Fixed room for the entry's strings. If it is too small, getpwuid_r reports an error and no
  // home folder is returned.
  char buffer[4096];
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

// The XDG base folder named by `variable`, or home joined with `fallback`. A relative value is
// invalid by the XDG rules and ignored like an unset one.
std::optional<std::filesystem::path> xdg_base(const EnvLookup& env, std::string_view variable,
                                              std::string_view fallback) {
  if (auto value = env(variable); value && !value->empty() && (*value)[0] == '/') {
    return std::filesystem::path(*value);
  }
  auto home = home_folder(env);
  if (!home) return std::nullopt;
  // For example, with no usable XDG_DATA_HOME and HOME=/h, this gives /h/.local/share.
  return *home / fallback;
}

// lstat does not follow links, so a dangling symlink still counts as an existing entry.
bool entry_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

FolderFailure storage_failure(std::string detail) {
  // Every failure built here is reported at the storage stage.
  return FolderFailure{FolderFailure::Kind::kReport, kStageStorage, std::move(detail)};
}

}  // namespace

std::optional<std::filesystem::path> platform_data_folder(std::string_view identifier,
                                                          const EnvLookup& env) {
  auto base = xdg_base(env, "XDG_DATA_HOME", ".local/share");
  if (!base) return std::nullopt;
  return *base / identifier;
}

std::optional<std::filesystem::path> platform_state_folder(std::string_view identifier,
                                                           const EnvLookup& env) {
  auto base = xdg_base(env, "XDG_STATE_HOME", ".local/state");
  if (!base) return std::nullopt;
  return *base / identifier;
}

std::filesystem::path webview_data_folder(const std::filesystem::path& state_folder,
                                          bool elevated) {
  // For example "/s/id" with elevated set gives "/s/id/webview-elevated".
  return state_folder / (elevated ? "webview-elevated" : "webview");
}

std::expected<std::filesystem::path, FolderFailure> move_legacy_folder(
    const std::filesystem::path& platform_folder, const ProbeWallet& probe) {
  const std::filesystem::path& target = platform_folder;
  // Any entry at the new name wins, a dangling link included, so the move is attempted only while
  // the new name is free.
  if (entry_exists(target)) return target;
  const std::filesystem::path legacy = target.parent_path() / kLegacyFolderName;
  struct stat key {};
  // stat follows links here, and the key file must be a regular file for the legacy folder to
  // count.
  if (::stat((legacy / kLegacyKeyFileName).c_str(), &key) != 0 || !S_ISREG(key.st_mode)) {
    return target;
  }
  const std::optional<std::string> probe_error = probe(legacy);
  // Another start may have finished the move while we probed.
  if (entry_exists(target)) return target;
  if (probe_error) return std::unexpected(storage_failure(*probe_error));
  // Never over anything: rename() would silently replace an empty folder that appeared at N.
  if (auto moved = storage::move_without_replacing(AT_FDCWD, legacy.c_str(), AT_FDCWD, target.c_str());
      !moved) {
    // The system's error text becomes the failure's detail.
    return std::unexpected(storage_failure(moved.error().message()));
  }
  return target;
}

std::expected<std::filesystem::path, FolderFailure> choose_app_data_folder(
    std::string_view identifier, const EnvLookup& env, const ProbeWallet& probe) {
  // This one failure value is returned by every branch whose platform folder cannot be resolved.
  const FolderFailure no_platform{FolderFailure::Kind::kNoPlatformFolder, {}, {}};
  std::filesystem::path chosen;
  if (identifier == config::kBetaIdentifier) {
    const auto value = env(kBetaAppDataVar);
    // The platform folder is resolved even when the beta variable is set, so an unknown home
    // folder fails despite the override.
    const auto platform = platform_data_folder(identifier, env);
    if (!platform) return std::unexpected(no_platform);
    chosen = value ? std::filesystem::path(*value) : *platform;
  } else if (identifier == config::kStableIdentifier) {
    // ORVEX_APP_DATA wins whenever it is present, even with an invalid value: "rel" with
    // PELMORA_APP_DATA=/p fails instead of falling back to /p.
    if (auto value = env(kOrvexAppDataVar)) {
      chosen = *value;
    } else if (auto legacy_value = env(kPelmoraAppDataVar)) {
      chosen = *legacy_value;
    } else {
      const auto platform = platform_data_folder(identifier, env);
      if (!platform) return std::unexpected(no_platform);
      auto moved = move_legacy_folder(*platform, probe);
      if (!moved) return std::unexpected(moved.error());
      chosen = *moved;
    }
  } else {
    const auto platform = platform_data_folder(identifier, env);
    if (!platform) return std::unexpected(no_platform);
    chosen = *platform;
  }
  // An empty path is not absolute, so a variable set to an empty value ends here with
  // APP_DATA_MUST_BE_ABSOLUTE.
  if (!chosen.is_absolute()) {
    return std::unexpected(storage_failure(std::string(kAppDataMustBeAbsolute)));
  }
  return chosen;
}

}  // namespace orvex::program

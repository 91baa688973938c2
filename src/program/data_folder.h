// Where the wallet keeps its files: the application-data folder (with its per-edition override
// variables and the one-time move of the legacy folder), the report folder of the start-up
// report and the web view's own data folder.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvex::program {

// Override variables, read by their exact names. A variable counts as set when it is present,
// whatever its value, the empty value included.
inline constexpr std::string_view kOrvexAppDataVar = "ORVEX_APP_DATA";
inline constexpr std::string_view kPelmoraAppDataVar = "PELMORA_APP_DATA";
inline constexpr std::string_view kBetaAppDataVar = "ORVEX_BETA_APP_DATA";
// The folder an earlier edition kept its wallet in, a sibling of the data folder.
inline constexpr std::string_view kLegacyFolderName = "org.pelmora.demo";
inline constexpr std::string_view kLegacyKeyFileName = "wallet.json";

inline constexpr std::string_view kAppDataMustBeAbsolute = "APP_DATA_MUST_BE_ABSOLUTE";

// Reads one environment variable; none when it is not present.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
std::optional<std::string> process_env(std::string_view name);

// $XDG_DATA_HOME, or ~/.local/share when it is unset, empty or relative; none when no home
// folder is known. Joined with `identifier`: the platform's application-data folder.
std::optional<std::filesystem::path> platform_data_folder(std::string_view identifier,
                                                          const EnvLookup& env);

// $XDG_STATE_HOME, or ~/.local/state (same rules), joined with `identifier`: the folder of the
// start-up report and of the web view's data.
std::optional<std::filesystem::path> platform_state_folder(std::string_view identifier,
                                                           const EnvLookup& env);

// The web view's data folder: the state folder joined with "webview", or "webview-elevated"
// for a root process, so that root's web data never mixes with the user's.
std::filesystem::path webview_data_folder(const std::filesystem::path& state_folder,
                                          bool elevated);

// Why no data folder was chosen.
struct FolderFailure {
  enum class Kind {
    kReport,         // report `stage` with `detail` and exit 1
    kNoPlatformFolder,  // the platform folder cannot be resolved: the shell ends the program
  };
  Kind kind = Kind::kReport;
  std::string_view stage;
  std::string detail;
};

// Opens the wallet in a folder and closes it again at once (releasing its lock). Returns none
// on success, or the wallet core's error code.
using ProbeWallet = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// Chooses the application-data folder for `identifier`:
//   beta identifier    ORVEX_BETA_APP_DATA when set, else the platform folder (which must be
//                      resolvable either way);
//   stable identifier  ORVEX_APP_DATA when set, else PELMORA_APP_DATA when set, else the
//                      platform folder after the legacy move (move_legacy_folder);
//   other identifiers  the platform folder.
// Errors: kNoPlatformFolder; kReport "storage"/APP_DATA_MUST_BE_ABSOLUTE when the chosen path is
// not absolute (an empty value included); the legacy move's errors.
std::expected<std::filesystem::path, FolderFailure> choose_app_data_folder(
    std::string_view identifier, const EnvLookup& env, const ProbeWallet& probe);

// The one-time move of the legacy folder L (sibling "org.pelmora.demo") to the platform folder
// N. N is used as it is when an entry named N exists (links not followed) or L holds no
// "wallet.json" (links followed). Otherwise L is opened once through `probe` (an older program
// still running there keeps it busy); if N appeared meanwhile it is used and L left alone; a
// failed probe is reported with its code; else L is renamed to N in one move that never
// replaces anything, a failure reported with the system's error text.
std::expected<std::filesystem::path, FolderFailure> move_legacy_folder(
    const std::filesystem::path& platform_folder, const ProbeWallet& probe);

}  // namespace orvex::program

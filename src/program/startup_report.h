// The start-up failure report: the program's only log. When the program cannot start it
// appends one key=value line to "startup-error.log" in the report folder (or, failing that, to
// "orvex-startup-error.log" in the temporary folder) and shows the user a message that names
// the failed stage, the cause, a hint and the log file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvex::program {

// Stages of start-up that can fail with a report.
inline constexpr std::string_view kStageStorage = "storage";
inline constexpr std::string_view kStageBusy = "busy";
inline constexpr std::string_view kStageHttp = "http";
inline constexpr std::string_view kStageWebview = "webview";
inline constexpr std::string_view kStageRuntime = "runtime";

inline constexpr std::string_view kReportFileName = "startup-error.log";
inline constexpr std::string_view kFallbackReportFileName = "orvex-startup-error.log";
// The web-view runtime value when its version cannot be learnt.
inline constexpr std::string_view kWebviewNotFound = "not-found";

struct StartupFailure {
  std::optional<std::filesystem::path> report_folder;  // none when it was not determined
  std::string product_name;
  std::string identifier;
  std::string version;
  std::string_view stage;  // one of the kStage* values
  std::string detail;      // error code or error text of the failure
};

// What a report is made of besides the failure itself, gathered from the system.
struct ReportEnvironment {
  std::int64_t timestamp_unix = 0;  // whole seconds since the epoch, never negative
  bool elevated = false;            // running as root
  std::string webview_version;      // e.g. "2.50.6", or kWebviewNotFound
  std::filesystem::path temp_folder;
};

// The message shown to the user.
struct ReportMessage {
  std::string caption;
  std::string text;
};

// Copies `text` with every line feed and every carriage return replaced by one space; nothing
// else changes (a CR LF pair becomes two spaces).
std::string flatten_line_breaks(std::string_view text);

// The one log line, ending in "\n": timestamp_unix, version, identifier, elevated, webview2,
// stage and the flattened detail, each as key=value separated by one space, unquoted.
std::string startup_log_line(const StartupFailure& failure, const ReportEnvironment& env);

// The hint for a stage (matched exactly); stages other than "storage", "busy" and "webview"
// share one general hint.
std::string_view startup_hint(std::string_view stage) noexcept;

// Caption and text of the message, naming `log_path` as the diagnostic log.
ReportMessage startup_message(const StartupFailure& failure, const ReportEnvironment& env,
                              const std::filesystem::path& log_path);

// Appends `line` to the file `path` with one write. The file is opened without following a
// link, for appending only, created owner-only (0600) when missing; an existing file is used
// only when it is a plain file with one name, owned by the current user, and is then made
// owner-only. Returns false when any of that fails or the write is short.
bool append_report_line(const std::filesystem::path& path, std::string_view line) noexcept;

// Writes the line: to report_folder/"startup-error.log" when a folder is given (the folder and
// its missing parents are created owner-only first), otherwise, or when that fails, to
// temp_folder/"orvex-startup-error.log". Returns the path of the file the message names: the
// fallback path whenever the first file was not written, whether or not the fallback write
// succeeded. Never fails.
std::filesystem::path write_startup_log(const StartupFailure& failure,
                                        const ReportEnvironment& env, std::string_view line);

// The environment of the running process: the wall clock, geteuid() == 0, the web view's
// runtime version as given, and $TMPDIR (when absolute) or "/tmp".
ReportEnvironment current_report_environment(std::string webview_version);

// Shows a message and returns once the user has dismissed it.
using ShowMessage = std::function<void(const ReportMessage&)>;

// Writes the log line and shows the message through `show`. Never fails: every error on the
// way degrades as write_startup_log describes. The caller ends the process afterwards.
void report_startup_failure(const StartupFailure& failure, const ReportEnvironment& env,
                            const ShowMessage& show);

}  // namespace orvex::program

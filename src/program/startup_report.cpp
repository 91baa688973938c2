/*
 * Builds and records a start-up failure report. startup_log_line formats the single log line,
 * write_startup_log appends it through append_report_line to the report folder or else the
 * temporary folder, and startup_message builds the user's text around the path that was chosen.
 * report_startup_failure runs these steps in that order, so the message can name the file actually
 * attempted. current_report_environment gathers the clock, the effective user, the web view
 * version and the temporary folder the other steps read.
 */
#include "program/startup_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "storage/private_files.h"

namespace orvex::program {

// Keeps a multi-line detail from splitting the log line or the message: "a\r\nb" becomes "a  b",
// one space per break character.
std::string flatten_line_breaks(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

// Keys come in a fixed order and values are neither quoted nor escaped; only the detail is
// flattened, so it is the one field that cannot add a line break.
std::string startup_log_line(const StartupFailure& failure, const ReportEnvironment& env) {
  std::string line;
  line.append("timestamp_unix=").append(std::to_string(env.timestamp_unix));
  line.append(" version=").append(failure.version);
  line.append(" identifier=").append(failure.identifier);
  line.append(" elevated=").append(env.elevated ? "true" : "false");
  // The key keeps its historical name so that collected logs from every platform read alike;
  // its value here is the WebKitGTK version.
  line.append(" webview2=").append(env.webview_version);
  line.append(" stage=").append(failure.stage);
  line.append(" detail=").append(flatten_line_breaks(failure.detail));
  line.push_back('\n');
  return line;
}

// Whole-string comparison: "busy " or "Storage" get the general hint, as do "http" and "runtime".
std::string_view startup_hint(std::string_view stage) noexcept {
  if (stage == kStageStorage) {
    return "Не удалось открыть локальный профиль кошелька. Не запускайте приложение от имени "
           "другого пользователя.";
  }
  if (stage == kStageBusy) {
    return "Похоже, копия приложения уже запущена или осталась в фоне. Завершите процесс Orvex "
           "в системном мониторе (или командой kill) и попробуйте снова.";
  }
  if (stage == kStageWebview) {
    return "Проверьте или переустановите WebKitGTK (пакет libwebkit2gtk-4.1-0). Если окно сразу "
           "закрывается из-за видеодрайвера, запустите с переменной среды ORVEX_DISABLE_GPU=1.";
  }
  return "Не удалось инициализировать приложение.";
}

// The caption is the product name plus a fixed suffix; the text names product, version, stage,
// flattened detail, WebKitGTK version, hint and finally the log path.
ReportMessage startup_message(const StartupFailure& failure, const ReportEnvironment& env,
                              const std::filesystem::path& log_path) {
  ReportMessage message;
  message.caption = failure.product_name + " — ошибка запуска";
  std::string& text = message.text;
  text.append(failure.product_name).append(" (").append(failure.version);
  text.append(") не смог запуститься на этапе [").append(failure.stage).append("].\n\nПричина: ");
  text.append(flatten_line_breaks(failure.detail));
  text.append("\nWebKitGTK: ").append(env.webview_version).append("\n\n");
  text.append(startup_hint(failure.stage));
  text.append("\n\nДиагностический журнал:\n").append(log_path.string());
  return message;
}

bool append_report_line(const std::filesystem::path& path, std::string_view line) noexcept {
  // The temporary folder is shared with every user: a name there may be a link planted to make
  // us write elsewhere, or a file another user owns and reads. Neither is followed or used.
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  // Fails for a symbolic link (O_NOFOLLOW), for a folder of that name (it cannot be opened for
  // writing) or without permission; O_NONBLOCK keeps a FIFO planted under the name from blocking
  // the open, and the S_ISREG check then refuses it.
  if (fd < 0) return false;
  bool ok = false;
  struct stat st {};
  // The checks run on the opened descriptor, so the file inspected is the one written. One name
  // only refuses a hard link to a file elsewhere, and fchmod tightens an existing 0644 file of
  // ours to 0600.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      st.st_nlink == 1 && ::fchmod(fd, 0600) == 0) {
    // One write per line, so that two failing starts appending at once never interleave.
    ssize_t written;
    // Only EINTR is retried; a short write is not continued but reported as false, so a line is
    // never split over two writes.
    do {
      written = ::write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    ok = written >= 0 && static_cast<std::size_t>(written) == line.size();
  }
  ::close(fd);
  return ok;
}

std::filesystem::path write_startup_log(const StartupFailure& failure,
                                        const ReportEnvironment& env, std::string_view line) {
  // An absent or relative folder goes straight to the fallback; the return of
  // create_private_folders is not consulted, because the append that follows decides.
  if (failure.report_folder && failure.report_folder->is_absolute()) {
    storage::create_private_folders(*failure.report_folder);
    const std::filesystem::path path = *failure.report_folder / kReportFileName;
    if (append_report_line(path, line)) return path;
  }
  // Returned even when this write fails as well, so the message still names a file.
  const std::filesystem::path fallback = env.temp_folder / kFallbackReportFileName;
  (void)append_report_line(fallback, line);
  return fallback;
}

ReportEnvironment current_report_environment(std::string webview_version) {
  ReportEnvironment env;
  struct timespec now {};
  // A failed clock or a non-positive reading leaves the timestamp at 0, which keeps it
  // non-negative.
  if (::clock_gettime(CLOCK_REALTIME, &now) == 0 && now.tv_sec > 0) env.timestamp_unix = now.tv_sec;
  env.elevated = ::geteuid() == 0;
  env.webview_version = std::move(webview_version);
  const char* tmpdir = std::getenv("TMPDIR");
  // A relative or empty TMPDIR is ignored in favour of "/tmp".
  env.temp_folder = (tmpdir != nullptr && tmpdir[0] == '/') ? std::filesystem::path(tmpdir)
                                                            : std::filesystem::path("/tmp");
  return env;
}

void report_startup_failure(const StartupFailure& failure, const ReportEnvironment& env,
                            const ShowMessage& show) {
  // The line is written before `show` runs, because the message names the path write_startup_log
  // returns and `show` blocks until dismissed; with an empty `show` only the log is written.
  const std::string line = startup_log_line(failure, env);
  const std::filesystem::path log_path = write_startup_log(failure, env, line);
  if (show) show(startup_message(failure, env, log_path));
}

}  // namespace orvex::program

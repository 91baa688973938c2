/*
 * Answers file dialogs from a one-line script file when a test has written one, and otherwise
 * passes the request to the real dialogs. show reads the script under the mutex, removes it so it
 * serves one dialog and writes what was asked next to it, then parses the answer outside the lock
 * and calls done; set_script only names the file.
 */
#include "platform/linux/scripted_dialogs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

namespace orvex::platform::gtk {

namespace {

constexpr std::size_t kMaxScriptBytes = 4096;

// The whole file, or none when it does not exist (or is no regular file the test wrote).
std::optional<std::string> read_script(const std::filesystem::path& path) {
  // O_NOFOLLOW refuses a symbolic link as the script, and O_NONBLOCK keeps the open from waiting
  // on a FIFO, which the regular-file check then rejects.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  std::array<char, 512> chunk{};
  // Reading stops once the text exceeds kMaxScriptBytes, so at most 4096 + 512 = 4608 bytes are
  // kept; a read interrupted by a signal is retried.
  while (text.size() <= kMaxScriptBytes) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

void write_record(const std::filesystem::path& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  ::close(fd);
}

}  // namespace

FileDialogAnswer parse_dialog_answer(std::string_view text) {
  // Only one trailing line feed is dropped: "cancelled\n\n" keeps a line feed and fails below.
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.find('\n') != std::string_view::npos) return {FileDialogOutcome::kFailed, {}};
  if (text == "cancelled") return {FileDialogOutcome::kCancelled, {}};
  constexpr std::string_view kChosen = "chosen ";
  if (text.starts_with(kChosen)) {
    const std::filesystem::path path(text.substr(kChosen.size()));
    if (path.is_absolute()) return {FileDialogOutcome::kChosen, path};
  }
  return {FileDialogOutcome::kFailed, {}};
}

void ScriptedFileDialogs::set_script(std::filesystem::path script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

void ScriptedFileDialogs::show(FileDialogRequest request, std::function<void(FileDialogAnswer)> done) {
  std::optional<std::string> text;
  {
    std::lock_guard lock(mutex_);
    if (script_) {
      text = read_script(*script_);
      if (text) {
        ::unlink(script_->c_str());
        const bool save = request.kind == FileDialogKind::kSaveFile;
        write_record(std::filesystem::path(script_->string() + ".asked"),
                     std::string(save ? "save" : "open") + "\t" + request.proposed_name + "\t" +
                         request.extension + "\n");
      }
    }
  }
  if (!text) {
    fallback_.show(std::move(request), std::move(done));
    return;
  }
  // done runs with the mutex released.
  done(parse_dialog_answer(*text));
}

}  // namespace orvex::platform::gtk

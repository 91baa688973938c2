// The desktop as the back end sees it: a few narrow interfaces, with no toolkit type in them.
//
// The program implements them on the window toolkit; tests use the recording fakes of
// platform/fakes.h. Every interface says from which thread it may be called, because the
// back end runs commands on the toolkit's main thread and tasks on runtime threads.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace orvex::platform {

// Delivers an event to every open web view of the program.
// Callable from any thread; the implementation hands the delivery to the main thread itself.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Takes: the event name ("wallet-state", "updater-state") and its payload as compact JSON
  //   text, passed to the page as data, never as script source.
  // Returns: false when the delivery could not even be started (the caller ignores it).
  [[nodiscard]] virtual bool emit(std::string_view event, std::string_view payload_json) = 0;
  // Makes every open web view let go of the text of the text field that last had the keyboard
  // focus. The web engine keeps that text in this process for input methods until another
  // focused field reports different text, which may never happen; a typed secret (an access
  // code) would stay there. Called once such a secret has served: a log-in answered, the wallet
  // locked. Takes effect after the events emitted before it.
  virtual void release_typed_text() = 0;
};

// The system clipboard. Called on the main thread only.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Takes: UTF-8 text. Returns: true when the clipboard now holds exactly that text.
  [[nodiscard]] virtual bool set_text(std::string_view utf8_text) = 0;
};

// Opens a link in the user's web browser. Called on the main thread only.
class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  // Takes: an absolute https (or http) URL the caller has already checked.
  // Returns: true when the system accepted the request to open it.
  [[nodiscard]] virtual bool open_url(std::string_view url) = 0;
};

// The native file dialogs.
enum class FileDialogKind {
  kOpenFile,  // pick one existing file
  kSaveFile,  // name one file to write
};

// What a dialog shows. Only these settings are set; the rest is the toolkit's default.
struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::kOpenFile;
  std::string title;
  std::string proposed_name;  // kSaveFile only; empty for none
  std::string filter_name;    // one filter with this name...
  std::string extension;      // ...matching this single extension (without the dot)
};

enum class FileDialogOutcome {
  kChosen,     // the user picked something (see the path)
  kCancelled,  // the user closed the dialog without choosing
  kFailed,     // the dialog could not be shown or answered nothing
};

struct FileDialogAnswer {
  FileDialogOutcome outcome = FileDialogOutcome::kFailed;
  // kChosen only: the chosen file's local path, or empty when the choice names no local file
  // (a location on another machine).
  std::filesystem::path path;
};

// Shows one dialog and answers once.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Called from a runtime thread (a command task waits for the answer); the implementation
  // shows the dialog on the main thread itself.
  // Takes: the request and the completion, which the implementation calls at most once, from
  //   any thread. Dropping the completion without calling it counts as kFailed.
  virtual void show(FileDialogRequest request, std::function<void(FileDialogAnswer)> done) = 0;
};

}  // namespace orvex::platform

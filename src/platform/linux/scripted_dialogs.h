// Test builds only (CMake option ORVEX_TEST_DIALOGS): file dialogs that a test answers without a
// person. Before it makes the program ask, the test writes the answer, one line, into the script
// file (the program's data folder holds it as "test-dialog-answer"):
//   chosen <absolute path>   the file the "user" picks or names
//   cancelled                the "user" closes the dialog
// Each answer serves one dialog: the program reads it, removes the file and records what it was
// asked in "<script>.asked" ("open" or "save", a tab, the proposed name, a tab, the extension), so
// the test can check that too. With no script file, the real dialog is shown. A build without the
// option has none of this compiled in.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/desktop.h"

namespace orvex::platform::gtk {

inline constexpr std::string_view kDialogScriptName = "test-dialog-answer";

// Reads one scripted answer. Returns: kChosen with the path for "chosen <absolute path>",
// kCancelled for "cancelled", kFailed for anything else (a relative path, an unknown word, text
// after the line). One trailing line feed is allowed.
[[nodiscard]] FileDialogAnswer parse_dialog_answer(std::string_view text);

class ScriptedFileDialogs final : public FileDialogs {
 public:
  // `fallback` shows the real dialog when no answer is scripted; it outlives this object.
  explicit ScriptedFileDialogs(FileDialogs& fallback) : fallback_(fallback) {}

  // Names the script file (main thread, before the page can ask for a dialog).
  void set_script(std::filesystem::path script);
  // Any thread. Answers from the script when its file exists, else asks the fallback.
  void show(FileDialogRequest request, std::function<void(FileDialogAnswer)> done) override;

 private:
  FileDialogs& fallback_;
  std::mutex mutex_;
  std::optional<std::filesystem::path> script_;
};

}  // namespace orvex::platform::gtk

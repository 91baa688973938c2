#include "platform/linux/desktop_gtk.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

namespace orvex::platform::gtk {
namespace {

// A chooser's answer, as the file it held (none, a path or a URI) and its response.
TEST(ChooserAnswer, MapsEveryResponseAndChoiceToWhatTheCommandNeeds) {
  struct Case {
    const char* what;
    int response;
    const char* path;  // the chosen file by its path...
    const char* uri;   // ...or by its URI; neither: nothing chosen
    FileDialogOutcome outcome;
    const char* local;
  };
  const Case cases[] = {
      {"a local file", GTK_RESPONSE_ACCEPT, "/home/u/Orvex-wallet.json", nullptr,
       FileDialogOutcome::kChosen, "/home/u/Orvex-wallet.json"},
      {"a local file by URI", GTK_RESPONSE_ACCEPT, nullptr, "file:///tmp/with%20space/key.json",
       FileDialogOutcome::kChosen, "/tmp/with space/key.json"},
      // Chosen, but no file of this machine: the command answers that the path is unusable,
      // never that the dialog failed.
      {"a file on another machine", GTK_RESPONSE_ACCEPT, nullptr, "sftp://host/backup.json",
       FileDialogOutcome::kChosen, ""},
      {"a web address", GTK_RESPONSE_ACCEPT, nullptr, "https://example.org/backup.json",
       FileDialogOutcome::kChosen, ""},
      {"accepted with no file", GTK_RESPONSE_ACCEPT, nullptr, nullptr, FileDialogOutcome::kChosen, ""},
      {"cancelled with a file selected", GTK_RESPONSE_CANCEL, "/tmp/key.json", nullptr,
       FileDialogOutcome::kCancelled, ""},
      {"the window closed", GTK_RESPONSE_DELETE_EVENT, nullptr, nullptr,
       FileDialogOutcome::kCancelled, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GFile* file = c.path != nullptr ? g_file_new_for_path(c.path)
                  : c.uri != nullptr ? g_file_new_for_uri(c.uri)
                                     : nullptr;
    const FileDialogAnswer answer = chooser_answer(c.response, file);
    EXPECT_EQ(answer.outcome, c.outcome);
    EXPECT_EQ(answer.path.string(), std::string(c.local));
    if (file != nullptr) g_object_unref(file);
  }
}

}  // namespace
}  // namespace orvex::platform::gtk

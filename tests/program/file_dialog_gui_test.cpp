// The GTK file dialogs (platform/linux/desktop_gtk.h) under a virtual display: the save dialog
// shows what the export asks for and nothing it would not keep.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/desktop_gtk.h"
#include "main_loop_support.h"

namespace orvex::platform::gtk {
namespace {

using orvex::testing::run_until;

GtkWidget* open_chooser() {
  GtkWidget* found = nullptr;
  run_until([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
        found = GTK_WIDGET(item->data);
      }
    }
    g_list_free(windows);
    return found != nullptr;
  });
  return found;
}

// The folder the chooser shows, once it has loaded it (it does so after it is shown); none when
// it never does.
std::optional<std::string> chooser_folder(GtkWidget* chooser) {
  char* folder = nullptr;
  run_until([&] {
    folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    return folder != nullptr;
  });
  if (folder == nullptr) return std::nullopt;
  std::string path(folder);
  g_free(folder);
  return path;
}

TEST(GtkFileDialogs, SaveDialogNeverPromisesToReplaceAnExistingFile) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkFileDialogs dialogs;
  auto answer = std::make_shared<std::optional<FileDialogAnswer>>();
  dialogs.show({FileDialogKind::kSaveFile, "Сохранить зашифрованную копию", "Orvex-wallet.json",
                "Копия кошелька", "json"},
               [answer](FileDialogAnswer a) { *answer = std::move(a); });
  GtkWidget* chooser = open_chooser();
  ASSERT_NE(chooser, nullptr) << "no file chooser was shown";
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Сохранить зашифрованную копию");
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SAVE);
  char* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
  EXPECT_STREQ(name, "Orvex-wallet.json");
  g_free(name);
  // The export never replaces a file: a dialog that asked "Replace it?" would promise what the
  // wallet then refuses.
  EXPECT_FALSE(gtk_file_chooser_get_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser)));

  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(run_until([&] { return answer->has_value(); }));
  EXPECT_EQ((*answer)->outcome, FileDialogOutcome::kCancelled);
}

// Both dialogs open in the user's home whatever folder the program was started from.
TEST(GtkFileDialogs, BothDialogsOpenInTheHomeFolderNotTheWorkingFolder) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  char scratch[] = "/tmp/orvex-dialog-cwd-XXXXXX";
  ASSERT_NE(mkdtemp(scratch), nullptr);
  ASSERT_EQ(chdir(scratch), 0);
  char* home = g_canonicalize_filename(g_get_home_dir(), nullptr);
  ASSERT_STRNE(home, scratch);
  for (const auto kind : {FileDialogKind::kSaveFile, FileDialogKind::kOpenFile}) {
    SCOPED_TRACE(kind == FileDialogKind::kSaveFile ? "save" : "open");
    GtkFileDialogs dialogs;
    auto answer = std::make_shared<std::optional<FileDialogAnswer>>();
    dialogs.show({kind, "Файл", "Orvex-wallet.json", "Копия кошелька", "json"},
                 [answer](FileDialogAnswer a) { *answer = std::move(a); });
    GtkWidget* chooser = open_chooser();
    ASSERT_NE(chooser, nullptr) << "no file chooser was shown";
    EXPECT_EQ(chooser_folder(chooser), std::string(home));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(run_until([&] { return answer->has_value(); }));
  }
  g_free(home);
  EXPECT_EQ(rmdir(scratch), 0);
}

// Accepting answers the file the chooser names, by its local path. (A choice without a local
// path cannot be made in this chooser, which shows local files only; chooser_answer's own test
// covers it.)
TEST(GtkFileDialogs, AcceptedSaveDialogAnswersTheNamedFileByItsLocalPath) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkFileDialogs dialogs;
  auto answer = std::make_shared<std::optional<FileDialogAnswer>>();
  dialogs.show({FileDialogKind::kSaveFile, "Файл", "Orvex-wallet.json", "Копия кошелька", "json"},
               [answer](FileDialogAnswer a) { *answer = std::move(a); });
  GtkWidget* chooser = open_chooser();
  ASSERT_NE(chooser, nullptr) << "no file chooser was shown";
  const std::optional<std::string> folder = chooser_folder(chooser);
  ASSERT_TRUE(folder.has_value());
  const std::string expected = *folder + "/Orvex-wallet.json";
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(run_until([&] { return answer->has_value(); }));
  EXPECT_EQ((*answer)->outcome, FileDialogOutcome::kChosen);
  EXPECT_EQ((*answer)->path.string(), expected);
}

}  // namespace
}  // namespace orvex::platform::gtk

#include "platform/linux/desktop_gtk.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "platform/linux/app_window.h"
#include "platform/linux/page_origin.h"

namespace orvex::platform::gtk {

namespace {

// Runs `work` on the main thread: at once when called there, otherwise queued to the main loop.
void on_main_thread(std::function<void()> work) {
  auto* job = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

using FileDialogCompletion = std::function<void(FileDialogAnswer)>;

// The chooser answers once through "response"; the completion travels with the signal.
void on_file_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* finish = static_cast<FileDialogCompletion*>(data);
  GFile* chosen =
      response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)) : nullptr;
  FileDialogAnswer answer = chooser_answer(response, chosen);
  if (chosen != nullptr) g_object_unref(chosen);
  if (*finish) {
    auto call = std::move(*finish);
    *finish = nullptr;
    call(std::move(answer));
  }
  g_object_unref(dialog);
}

}  // namespace

FileDialogAnswer chooser_answer(int response, GFile* chosen) {
  if (response != GTK_RESPONSE_ACCEPT) return {FileDialogOutcome::kCancelled, {}};
  // The dialog ran and the user chose: whatever the choice is, it is an answer, never a failure
  // of the dialog. Only a file of this machine has a path.
  char* local = chosen != nullptr ? g_file_get_path(chosen) : nullptr;
  if (local == nullptr) return {FileDialogOutcome::kChosen, {}};
  FileDialogAnswer answer{FileDialogOutcome::kChosen, std::filesystem::path(local)};
  g_free(local);
  return answer;
}

bool GtkEventSink::emit(std::string_view event, std::string_view payload_json) {
  on_main_thread([shared = shared_, name = std::string(event),
                  payload = std::string(payload_json)] {
    for (AppWindow* window : shared->windows) window->emit(name, payload);
  });
  return true;
}

void GtkEventSink::release_typed_text() {
  on_main_thread([shared = shared_] {
    for (AppWindow* window : shared->windows) window->release_typed_text();
  });
}

void GtkEventSink::add_window(AppWindow* window) { shared_->windows.push_back(window); }

void GtkEventSink::remove_window(AppWindow* window) {
  std::erase(shared_->windows, window);
}

bool GtkClipboardSeam::set_text(std::string_view utf8_text) {
  if (!g_utf8_validate(utf8_text.data(), static_cast<gssize>(utf8_text.size()), nullptr)) {
    return false;
  }
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return false;
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) return false;
  gtk_clipboard_set_text(clipboard, utf8_text.data(), static_cast<gint>(utf8_text.size()));
  // Hand the text to a clipboard manager, where one runs, so it outlives the program too.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return true;
}

bool GtkLinkOpener::open_url(std::string_view url) {
  const auto origin = origin_of_uri(url);
  if (!origin || !(origin->starts_with("https://") || origin->starts_with("http://"))) {
    return false;
  }
  const std::string link(url);
  GError* error = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(link.c_str(), nullptr, &error);
  g_clear_error(&error);
  return launched != FALSE;
}

void GtkFileDialogs::set_parent(GtkWindow* parent) { *parent_ = parent; }

void GtkFileDialogs::show(FileDialogRequest request, std::function<void(FileDialogAnswer)> done) {
  on_main_thread([parent = parent_, request = std::move(request), done = std::move(done)]() mutable {
    const bool save = request.kind == FileDialogKind::kSaveFile;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        request.title.c_str(), *parent,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    if (chooser == nullptr) {
      done(FileDialogAnswer{FileDialogOutcome::kFailed, {}});
      return;
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_local_only(files, TRUE);
    gtk_file_chooser_set_select_multiple(files, FALSE);
    // The user's home, not the program's working folder: started from a checkout or a system
    // folder, the save dialog would otherwise offer to drop the wallet's backup right there.
    gtk_file_chooser_set_current_folder(files, g_get_home_dir());
    if (save) {
      // No "Replace it?" question: the export never replaces an existing file (it answers that
      // the name is taken), so the dialog must not promise to.
      if (!request.proposed_name.empty()) {
        gtk_file_chooser_set_current_name(files, request.proposed_name.c_str());
      }
    }
    if (!request.extension.empty()) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, request.filter_name.c_str());
      const std::string pattern = "*." + request.extension;
      gtk_file_filter_add_pattern(filter, pattern.c_str());
      gtk_file_chooser_add_filter(files, filter);  // takes the floating reference
    }
    auto* completion = new FileDialogCompletion(std::move(done));
    g_signal_connect_data(
        chooser, "response",
        G_CALLBACK(on_file_dialog_response),
        completion,
        [](gpointer data, GClosure*) {
          delete static_cast<FileDialogCompletion*>(data);
        },
        G_CONNECT_DEFAULT);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
}

}  // namespace orvex::platform::gtk

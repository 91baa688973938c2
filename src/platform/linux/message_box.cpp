/*
 * Shows a start-up error as a modal GTK dialog, falling back to the standard error when GTK cannot
 * initialise a display.
 */
#include "platform/linux/message_box.h"

#include <gtk/gtk.h>

#include <iostream>
#include <string>

namespace orvex::platform::gtk {

void show_error_message(std::string_view caption, std::string_view text) {
  // gtk_init_check is safe to repeat; it fails when no display can be opened.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << caption << "\n" << text << std::endl;
    return;
  }
  const std::string title(caption);
  const std::string message(text);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_present(GTK_WINDOW(dialog));
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace orvex::platform::gtk

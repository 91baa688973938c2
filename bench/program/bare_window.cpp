// The baseline of the start-up benchmark: a bare GTK window of the wallet's size with one
// WebKitGTK view loading a one-line page from a custom scheme. It writes "ready" to the file
// descriptor in ORVEX_TEST_HOOK_FD when the page has loaded, and exits when that closes.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>

namespace {

int hook_fd = -1;

void serve(WebKitURISchemeRequest* request, gpointer) {
  static const char kPage[] = "<!doctype html><p>bare</p>";
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || hook_fd < 0) return;
  static const char kReady[] = "ready\n";
  (void)!write(hook_fd, kReady, sizeof kReady - 1);
}

gboolean on_hook_closed(GIOChannel*, GIOCondition, gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (const char* fd = std::getenv("ORVEX_TEST_HOOK_FD")) hook_fd = std::atoi(fd);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1040, 760);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  if (hook_fd >= 0) {
    GIOChannel* channel = g_io_channel_unix_new(hook_fd);
    g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_HUP | G_IO_ERR | G_IO_IN), on_hook_closed,
                   nullptr);
    g_io_channel_unref(channel);
  }
  gtk_main();
  return 0;
}

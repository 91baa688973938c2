// The baselines of the start-up benchmark: a bare GTK window of the wallet's size with one
// WebKitGTK view. Without arguments it loads a one-line page from a custom scheme and writes
// "ready" to the file descriptor in ORVEX_TEST_HOOK_FD when the page has loaded. With
//
//   bare-window --interface DIST --screen starting|onboarding|workspace [options]
//
// it serves the built interface from DIST under the same content-security policy the program
// sends, and answers the page's script messages with a fixed wallet that shows the named screen
// (the starting screen: wallet_state is never answered). It writes "ready" when it answers the
// first wallet_state (when it receives it, for the starting screen). Options, to take the
// page's memory apart:
//   --acceleration never   no compositing (the web view's hardware-acceleration policy NEVER)
//   --flat                 a user style sheet that removes shadows, filters and blurs
//   --static               once the screen has painted, its markup is loaded again as a page
//                          without script; "ready" follows that load
// It exits when the descriptor closes.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int hook_fd = -1;

struct Options {
  std::string dist;  // empty: the one-line page
  std::string screen = "onboarding";
  bool never = false;
  bool flat = false;
  bool static_copy = false;
  std::string policy;  // the content-security policy sent with every file
};
Options options;
WebKitWebView* view = nullptr;
bool ready_sent = false;

void ready() {
  if (ready_sent || hook_fd < 0) return;
  ready_sent = true;
  static const char kReady[] = "ready\n";
  (void)!write(hook_fd, kReady, sizeof kReady - 1);
}

void serve_line(WebKitURISchemeRequest* request, gpointer) {
  static const char kPage[] = "<!doctype html><p>bare</p>";
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

const char* mime_of(const std::string& path) {
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  return nullptr;
}

// The interface's files, each with the policy header, as the program serves them.
void serve_dist(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/" || path.empty()) path = "/index.html";
  const char* mime = mime_of(path);
  gchar* body = nullptr;
  gsize size = 0;
  if (mime == nullptr || path.find("..") != std::string::npos ||
      !g_file_get_contents((options.dist + path).c_str(), &body, &size, nullptr)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = g_bytes_new_take(body, size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", options.policy.c_str());
  soup_message_headers_append(headers, "Content-Type", mime);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The program's policy: its directives, with the digest of the one script module.
std::string policy_for(const std::string& dist) {
  gchar* page = nullptr;
  if (!g_file_get_contents((dist + "/index.html").c_str(), &page, nullptr, nullptr)) return {};
  const std::string text = page;
  g_free(page);
  const std::string marker = "<script type=\"module\" crossorigin src=\"";
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t start = at + marker.size();
  const std::string module = text.substr(start, text.find('"', start) - start);
  gchar* script = nullptr;
  gsize size = 0;
  if (!g_file_get_contents((dist + module).c_str(), &script, &size, nullptr)) return {};
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(script), size);
  guint8 digest[32];
  gsize digest_size = sizeof digest;
  g_checksum_get_digest(checksum, digest, &digest_size);
  g_checksum_free(checksum);
  g_free(script);
  gchar* base64 = g_base64_encode(digest, digest_size);
  std::string policy = "default-src 'self'; script-src 'self' 'sha256-" + std::string(base64) +
                       "'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self'; "
                       "object-src 'none'; base-uri 'none'; form-action 'none'";
  g_free(base64);
  return policy;
}

const char kOnboarding[] =
    R"({"revision":1,"wallet":{"hasWallet":false,"backupRequired":false,"address":null,"locked":false,)"
    R"("authenticated":false,"network":{"name":"Orvex Testnet","nativeSymbol":"ORX"},"storageBlocked":false,)"
    R"("orvex":{"ready":false,"balance":null,"legacyPending":false,"operations":[]}},)"
    R"("lastSyncAt":1797159900000,"syncError":null})";

std::string operation(int n, const char* direction, const char* status) {
  return R"({"operationId":"op-)" + std::to_string(n) + R"(","direction":")" + direction +
         R"(","from":"0x8ba1f109551bD432803012645Ac136ddd64DBA72","recipient":"0x52908400098527886E0F7030069857D2E4169EE7",)"
         R"("amount":")" + std::to_string(1250000 + n) + R"(","status":")" + status +
         R"(","createdAt":"2026-12-12T09:30:00Z","transactionHash":"0x9f2c8a41d0b7e6f5a4c3b2a1908f7e6d5c4b3a2918f7e6d5c4b3a29180f7e6d5","failureCode":null})";
}

std::string workspace() {
  std::string operations;
  for (int n = 1; n <= 20; ++n) {
    if (!operations.empty()) operations += ",";
    operations += operation(n, n % 3 == 0 ? "outgoing" : "incoming", n == 1 ? "submitted" : "confirmed");
  }
  return R"({"revision":1,"wallet":{"hasWallet":true,"backupRequired":false,)"
         R"("address":"0x52908400098527886E0F7030069857D2E4169EE7","locked":false,"authenticated":true,)"
         R"("network":{"name":"Orvex Testnet","nativeSymbol":"ORX"},"storageBlocked":false,)"
         R"("orvex":{"ready":true,"balance":"1875000","legacyPending":false,"operations":[)" +
         operations + R"(]}},"lastSyncAt":1797159900000,"syncError":null})";
}

void copy_as_static_page() {
  static const char kBody[] =
      "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
      "return document.documentElement.outerHTML;";
  webkit_web_view_call_async_javascript_function(
      view, kBody, -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer) {
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value == nullptr) return;
        gchar* markup = jsc_value_to_string(value);
        g_object_unref(value);
        std::string html = "<!doctype html>" + std::string(markup);
        g_free(markup);
        // The copy's own script element would load the module again: it goes, with all script.
        webkit_settings_set_enable_javascript(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(source)), FALSE);
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(source), html.c_str(), "bare://localhost/index.html");
      },
      nullptr);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  gchar* text = jsc_value_to_string(value);
  const std::string message = text != nullptr ? text : "";
  g_free(text);
  std::string answer = R"({"ok":true,"value":null})";
  if (message.find(R"("command":"wallet_state")") != std::string::npos) {
    if (options.screen == "starting") {
      if (!options.static_copy) ready();
      return TRUE;  // never answered: the reply object is dropped unanswered
    }
    answer = R"({"ok":true,"value":)" + (options.screen == "workspace" ? workspace() : std::string(kOnboarding)) + "}";
  } else if (message.find(R"("command":"updater_state")") != std::string::npos) {
    answer = R"({"ok":true,"value":{"status":"idle","currentVersion":"0.3.0","channel":"stable"}})";
  }
  JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), answer.c_str());
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
  if (message.find(R"("command":"wallet_state")") != std::string::npos) {
    if (options.static_copy) {
      copy_as_static_page();
    } else {
      ready();
    }
  }
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  // The one-line page is ready when loaded; the interface when it has its first answer, or
  // its static copy when that has loaded.
  if (options.dist.empty()) ready();
  if (options.static_copy && !webkit_settings_get_enable_javascript(webkit_web_view_get_settings(view))) ready();
}

gboolean on_hook_closed(GIOChannel*, GIOCondition, gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--interface" && i + 1 < argc) {
      options.dist = argv[++i];
    } else if (arg == "--screen" && i + 1 < argc) {
      options.screen = argv[++i];
    } else if (arg == "--acceleration" && i + 1 < argc) {
      options.never = std::strcmp(argv[++i], "never") == 0;
    } else if (arg == "--flat") {
      options.flat = true;
    } else if (arg == "--static") {
      options.static_copy = true;
    } else {
      g_printerr("bare-window: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  if (const char* fd = std::getenv("ORVEX_TEST_HOOK_FD")) hook_fd = std::atoi(fd);
  WebKitWebContext* context = webkit_web_context_new();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  if (options.never) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  if (options.dist.empty()) {
    webkit_web_context_register_uri_scheme(context, "bare", serve_line, nullptr, nullptr);
  } else {
    options.policy = policy_for(options.dist);
    if (options.policy.empty()) {
      g_printerr("bare-window: %s holds no built interface\n", options.dist.c_str());
      return 2;
    }
    webkit_web_context_register_uri_scheme(context, "bare", serve_dist, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "orvex", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::orvex", G_CALLBACK(on_message), nullptr);
  }
  if (options.flat) {
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
        "*, *::before, *::after { box-shadow: none !important; text-shadow: none !important; "
        "filter: none !important; backdrop-filter: none !important; }",
        WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);
  }
  GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, "settings", settings, nullptr));
  view = WEBKIT_WEB_VIEW(widget);
  g_signal_connect(widget, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1040, 760);
  gtk_container_add(GTK_CONTAINER(window), widget);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "bare://localhost/index.html");
  if (hook_fd >= 0) {
    GIOChannel* channel = g_io_channel_unix_new(hook_fd);
    g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_HUP | G_IO_ERR | G_IO_IN), on_hook_closed,
                   nullptr);
    g_io_channel_unref(channel);
  }
  gtk_main();
  return 0;
}

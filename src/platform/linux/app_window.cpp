#include "platform/linux/app_window.h"

#include <algorithm>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>

#include "config/asset_server.h"
#include "platform/linux/page_event.h"
#include "platform/linux/page_origin.h"
#include "storage/private_files.h"

namespace orvex::platform::gtk {

struct AppWindow::State {
  WindowOptions options;
  MessageHandler on_message;
  std::function<void()> on_destroyed;
  WindowObserver observer;
  std::function<void(PageEnd)> on_page_ended;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
#if defined(ORVEX_TEST_HOOKS)
  // The one non-program URI a test build may load next (let_one_navigation_through).
  std::string test_allowed_uri;
#endif
};

namespace {

constexpr std::string_view kAppOrigin = config::kPageOrigin;

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Serves "orvex://localhost/<path>" from the embedded assets, each file with the policy header.
// Paths are matched exactly against the table, so nothing outside it can ever be named.
void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<AppWindow::State*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (uri == nullptr || path == nullptr || !is_app_uri(uri, kAppOrigin)) {
    finish_not_found(request);
    return;
  }
  auto served = config::serve_asset(*state->options.context, path);
  if (!served) {
    finish_not_found(request);
    return;
  }
  GBytes* bytes = g_bytes_new(served->body.data(), served->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(served->body.size()));
  const std::string content_type(served->mime_type);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", served->policy.c_str());
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* state = static_cast<AppWindow::State*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = webkit_uri_request_get_uri(request);
      const std::string_view target = uri != nullptr ? uri : "";
      if (is_app_uri(target, kAppOrigin)) {
        webkit_policy_decision_use(decision);
        return TRUE;
      }
#if defined(ORVEX_TEST_HOOKS)
      if (!state->test_allowed_uri.empty() && target == state->test_allowed_uri) {
        state->test_allowed_uri.clear();
        webkit_policy_decision_use(decision);
        return TRUE;
      }
#endif
      webkit_policy_decision_ignore(decision);
      if (state->observer.navigation_refused) state->observer.navigation_refused(target);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // Something the view cannot show would become a download: the program downloads nothing.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    default:
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
}

// No page gets a second window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto* state = static_cast<AppWindow::State*>(data);
  webkit_permission_request_deny(request);
  if (state->observer.permission_denied) state->observer.permission_denied();
  return TRUE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer data) {
  auto* state = static_cast<AppWindow::State*>(data);
  return state->options.developer_tools ? FALSE : TRUE;  // TRUE: handled, no menu
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<AppWindow::State*>(data);
  if (event != WEBKIT_LOAD_FINISHED || !state->observer.load_finished) return;
  const char* uri = webkit_web_view_get_uri(view);
  state->observer.load_finished(uri != nullptr ? uri : "");
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* state = static_cast<AppWindow::State*>(data);
  // A window on its way out takes its view and the view's process with it: nothing to show.
  if (state->view == nullptr) return;
  PageEnd end = PageEnd::kCrashed;
  if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) end = PageEnd::kMemoryLimit;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) end = PageEnd::kEndedByProgram;
  if (state->observer.page_ended) state->observer.page_ended(end);
  if (state->on_page_ended) state->on_page_ended(end);
}

// The reply of one script message. The WebKit object may only be touched on the main thread,
// while the back end may answer from a runtime thread: whoever holds the last reference hands
// the object to the main thread, with the text when there is one.
class PendingReply {
 public:
  explicit PendingReply(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    // Never answered (the back end always answers; this is the belt): WebKit then answers
    // undefined when the last reference goes.
    if (WebKitScriptMessageReply* reply = reply_.exchange(nullptr)) hand_over(reply, std::nullopt);
  }

  void send(std::string text) {
    if (WebKitScriptMessageReply* reply = reply_.exchange(nullptr)) {
      hand_over(reply, std::move(text));
    }
  }

 private:
  struct Job {
    WebKitScriptMessageReply* reply;
    std::optional<std::string> text;
  };

  static void hand_over(WebKitScriptMessageReply* reply, std::optional<std::string> text) {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* job = static_cast<Job*>(data);
          if (job->text) {
            static JSCContext* context = jsc_context_new();  // main thread only
            JSCValue* value = jsc_value_new_string(context, job->text->c_str());
            webkit_script_message_reply_return_value(job->reply, value);
            g_object_unref(value);
          }
          return G_SOURCE_REMOVE;
        },
        new Job{reply, std::move(text)},
        [](gpointer data) {
          auto* job = static_cast<Job*>(data);
          webkit_script_message_reply_unref(job->reply);
          delete job;
        });
  }

  std::atomic<WebKitScriptMessageReply*> reply_;
};

// The message reaches this process as a string of the web engine's JavaScript heap, which the
// engine frees only when that heap is next collected; in a process that runs almost no script
// that can take minutes, and the text (a password, an access code) stays in memory meanwhile.
// Once the handler has returned and the engine has let go of the value, the heap that held it is
// collected. The engine offers this only through an exported entry point outside its public
// headers; without it, the text stays until the engine collects by itself.
using CollectHeap = void (*)(JSCContext*, bool);

CollectHeap heap_collector() {
  static const auto collect =
      reinterpret_cast<CollectHeap>(::dlsym(RTLD_DEFAULT, "_Z24jscContextGarbageCollectP11_JSCContextb"));
  return collect;
}

void collect_message_heap(JSCValue* value) {
  if (heap_collector() == nullptr) return;
  JSCContext* context = jsc_value_get_context(value);  // transfer none
  if (context == nullptr) return;
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        heap_collector()(static_cast<JSCContext*>(data), false);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(context), g_object_unref);
}

// The web process's message reaches this process through the connection's receive buffer, a
// live buffer that each later message overwrites only as far as it reaches. After a long message
// (one carrying a password or an access code) only short ones usually follow, so its tail, secret
// and all, would stay there. A reply longer than the message, asked of the page's process in a
// world of its own (the page's script sees nothing), overwrites it. Replies past the buffer's
// size travel outside it, hence the bound.
constexpr std::size_t kReceiveBufferReach = 3584;
constexpr std::size_t kMessageFrameAllowance = 512;

void overwrite_receive_buffer(WebKitWebView* view, std::size_t message_length) {
  if (view == nullptr) return;
  const std::size_t length = std::min(message_length + kMessageFrameAllowance, kReceiveBufferReach);
  const std::string body = "return ' '.repeat(" + std::to_string(length) + ");";
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), static_cast<gssize>(body.size()), nullptr, "orvex-receive-buffer", nullptr,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value != nullptr) g_object_unref(value);
      },
      nullptr);
}

// The web engine hands the text of the focused text field, and where its caret is, to the input
// method, and keeps both (the text twice, once as UTF-8) until a focused, enabled, editable
// element reports other text. Once the focus has moved on to something that is no text field
// (a button clicked), a field emptied or removed afterwards reports nothing, and its last text
// stays for the life of the view unless the user edits another field. An empty field that
// takes the focus for one painted frame reports empty text and replaces both; a second frame
// lets the engine hand the report over before the field goes. The field is out of the user's
// way: not painted, not hit by the pointer, no tab stop, hidden from assistive technology,
// outside the page's root element. The focus goes back to where it was, unless the page moved
// it meanwhile or that element is gone or disabled.
constexpr std::string_view kTypedTextWorld = "orvex-typed-text";
constexpr std::string_view kReleaseTypedText = R"((() => {
  const doc = document;
  const before = doc.activeElement;
  const sink = doc.createElement('input');
  sink.type = 'text';
  sink.tabIndex = -1;
  sink.autocomplete = 'off';
  sink.spellcheck = false;
  sink.setAttribute('aria-hidden', 'true');
  Object.assign(sink.style, {
    position: 'fixed', left: '0', top: '0', width: '1px', height: '1px', margin: '0', padding: '0',
    border: '0', opacity: '0', pointerEvents: 'none', clipPath: 'inset(50%)', zIndex: '-1',
  });
  (doc.body || doc.documentElement).append(sink);
  sink.focus({ preventScroll: true });
  requestAnimationFrame(() => requestAnimationFrame(() => {
    if (doc.activeElement === sink && before instanceof HTMLElement && before !== doc.body &&
        before.isConnected && !before.disabled) {
      before.focus({ preventScroll: true });
    }
    sink.remove();
  }));
})();)";

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* state = static_cast<AppWindow::State*>(data);
  IncomingMessage message;
  message.window_label = state->options.window->label;
  const char* uri = state->view != nullptr ? webkit_web_view_get_uri(state->view) : nullptr;
  message.origin = origin_of_uri(uri != nullptr ? uri : "").value_or("");
  // WebKitGTK does not say which frame posted a message. Frames other than the main one can
  // only hold the program's own pages: the policy's default-src 'self' refuses any other
  // frame source and the navigation refusal keeps every frame on the program's origin.
  message.main_frame = true;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    if (text != nullptr) {
      message.text = records::SecretString(text);
      records::wipe_bytes(text, std::strlen(text));
      g_free(text);
    }
  }
  const std::size_t length = message.text.view().size();
  auto pending = std::make_shared<PendingReply>(reply);
  state->on_message(std::move(message),
                    [pending](std::string reply_text) { pending->send(std::move(reply_text)); });
  collect_message_heap(value);
  overwrite_receive_buffer(state->view, length);
  return TRUE;
}

#if defined(ORVEX_TEST_AUTOMATION)
// A test build answers WebDriver's request for a browsing context with the one view the program
// has: the test drives the real window, never a second one made for it.
WebKitWebView* on_automation_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<AppWindow::State*>(data)->view;  // transfer none
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "orvex-wallet");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_web_view), data);
}
#endif

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* state = static_cast<AppWindow::State*>(data);
  state->window = nullptr;
  state->view = nullptr;
  if (state->on_destroyed) state->on_destroyed();
}

GdkPixbuf* icon_pixbuf(const config::Icon& icon) {
  GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                config::Icon::kWidth, config::Icon::kHeight,
                                                config::Icon::kWidth * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

AppWindow::AppWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

AppWindow::~AppWindow() {
  if (state_->window != nullptr) {
    state_->on_destroyed = nullptr;
    gtk_widget_destroy(state_->window);
  }
  if (state_->web_context != nullptr) g_object_unref(state_->web_context);
}

std::expected<std::unique_ptr<AppWindow>, std::string> AppWindow::create(
    WindowOptions options, MessageHandler on_message, std::function<void()> on_destroyed) {
  if (options.context == nullptr || options.window == nullptr) {
    return std::unexpected(std::string("no window entry"));
  }
  auto state = std::make_unique<State>();
  state->options = std::move(options);
  state->on_message = std::move(on_message);
  state->on_destroyed = std::move(on_destroyed);
  const config::WindowConfig& entry = *state->options.window;

  // The web view keeps the theme and its caches here, which are this user's business alone.
  storage::create_private_folders(state->options.webview_data_folder);
  const std::string data_dir = state->options.webview_data_folder.string();
  const std::string cache_dir = (state->options.webview_data_folder / "cache").string();
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  if (data_manager == nullptr) return std::unexpected(std::string("web-view data folder"));
  state->web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  if (state->web_context == nullptr) return std::unexpected(std::string("web context"));

#if defined(ORVEX_TEST_AUTOMATION)
  webkit_web_context_set_automation_allowed(state->web_context, TRUE);
  g_signal_connect(state->web_context, "automation-started", G_CALLBACK(on_automation_started),
                   state.get());
  constexpr gboolean kControlledByAutomation = TRUE;
#else
  constexpr gboolean kControlledByAutomation = FALSE;
#endif

  const std::string scheme(config::kAppScheme);
  webkit_web_context_register_uri_scheme(state->web_context, scheme.c_str(), serve_request,
                                         state.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(state->web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string handler(kMessageHandlerName);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content, handler.c_str(), nullptr)) {
    g_object_unref(content);
    return std::unexpected(std::string("script message handler"));
  }
  const std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), state.get());

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, entry.javascript_enabled);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, state->options.developer_tools);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  if (state->options.disable_gpu) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  GtkWidget* view_widget = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", state->web_context, "user-content-manager", content,
      "settings", settings, "is-controlled-by-automation", kControlledByAutomation, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  if (view_widget == nullptr) return std::unexpected(std::string("web view"));
  state->view = WEBKIT_WEB_VIEW(view_widget);

  g_signal_connect(view_widget, "decide-policy", G_CALLBACK(on_decide_policy), state.get());
  g_signal_connect(view_widget, "create", G_CALLBACK(on_create), state.get());
  g_signal_connect(view_widget, "permission-request", G_CALLBACK(on_permission_request),
                   state.get());
  g_signal_connect(view_widget, "context-menu", G_CALLBACK(on_context_menu), state.get());
  g_signal_connect(view_widget, "load-changed", G_CALLBACK(on_load_changed), state.get());
  g_signal_connect(view_widget, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   state.get());
  // Files and links dropped onto the page would make it navigate or read them: the view is
  // simply no drop target.
  gtk_drag_dest_unset(view_widget);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  state->window = window;
  GtkWindow* gtk_win = GTK_WINDOW(window);
  gtk_window_set_title(gtk_win, entry.title.c_str());
  gtk_window_set_default_size(gtk_win, static_cast<gint>(entry.size.width),
                              static_cast<gint>(entry.size.height));
  GdkGeometry hints{};
  hints.min_width = static_cast<gint>(entry.min_size.width);
  hints.min_height = static_cast<gint>(entry.min_size.height);
  gtk_window_set_geometry_hints(gtk_win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (entry.center) gtk_window_set_position(gtk_win, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(gtk_win, entry.resizable);
  gtk_window_set_decorated(gtk_win, entry.decorations);
  gtk_window_set_deletable(gtk_win, entry.closable);
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
               entry.theme == config::WindowTheme::kDark ? TRUE : FALSE, nullptr);
  if (GdkPixbuf* icon = icon_pixbuf(state->options.context->default_icon)) {
    gtk_window_set_icon(gtk_win, icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(window), view_widget);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), state.get());

  return std::unique_ptr<AppWindow>(new AppWindow(std::move(state)));
}

void AppWindow::show_and_load() {
  if (state_->window == nullptr) return;
  gtk_widget_show_all(state_->window);
  load_page();
}

void AppWindow::load_page() {
  if (state_->view == nullptr) return;
  const std::string uri = std::string(kAppOrigin) + "/" + state_->options.window->url;
  webkit_web_view_load_uri(state_->view, uri.c_str());
}

void AppWindow::set_page_ended_handler(std::function<void(PageEnd)> handler) {
  state_->on_page_ended = std::move(handler);
}

void AppWindow::present() {
  if (state_->window == nullptr) return;
  GtkWindow* window = GTK_WINDOW(state_->window);
  gtk_window_deiconify(window);
  gtk_window_present(window);
  if (state_->observer.presented) state_->observer.presented();
}

void AppWindow::emit(std::string_view event, std::string_view payload_json) {
  if (state_->view == nullptr) return;
  // The script is UTF-8 text; the back end's JSON always is, and anything else is dropped rather
  // than handed to the page half-decoded.
  if (!g_utf8_validate(event.data(), static_cast<gssize>(event.size()), nullptr) ||
      !g_utf8_validate(payload_json.data(), static_cast<gssize>(payload_json.size()), nullptr)) {
    return;
  }
  const std::string script = page_event_script(kEmitFunctionName, event, payload_json);
  webkit_web_view_evaluate_javascript(state_->view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void AppWindow::release_typed_text() {
  if (state_->view == nullptr) return;
  const std::string world(kTypedTextWorld);
  webkit_web_view_evaluate_javascript(state_->view, kReleaseTypedText.data(),
                                      static_cast<gssize>(kReleaseTypedText.size()), world.c_str(),
                                      nullptr, nullptr, nullptr, nullptr);
}

void AppWindow::set_observer(WindowObserver observer) { state_->observer = std::move(observer); }

const std::string& AppWindow::label() const noexcept { return state_->options.window->label; }

GtkWindow* AppWindow::gtk_window() const noexcept {
  return state_->window != nullptr ? GTK_WINDOW(state_->window) : nullptr;
}

WebKitWebView* AppWindow::web_view() const noexcept { return state_->view; }

#if defined(ORVEX_TEST_HOOKS)
void AppWindow::let_one_navigation_through(std::string uri) {
  state_->test_allowed_uri = std::move(uri);
}
#endif

std::string_view page_end_text(PageEnd end) noexcept {
  switch (end) {
    case PageEnd::kCrashed: return "crashed";
    case PageEnd::kMemoryLimit: return "memory-limit";
    case PageEnd::kEndedByProgram: return "ended-by-program";
  }
  return "crashed";
}

std::string webkit_version_text() {
  return std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

}  // namespace orvex::platform::gtk
